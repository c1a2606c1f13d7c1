// Loading presets into the engine: the readers of every file kind the lists take, the browser's
// roads for a file and for a row, and the current preset name read back from the engine.
#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "controls/AM_View_ModalMessageBox.h"
#include "engine/objects/ParamInfo.h"
#include "engine/presets/AM_TuningText.h"
#include "foundation/AM_Log.h"
#include "gui/AM_Undo.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_File.h"
#include "presetdb/AM_PresetFileKinds.h"
#include "presetdb/AM_PresetFileReader.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace {

// Needs four readable bytes at offset and leaves that check to the caller. The unsigned cast keeps
// a byte of 0x80 or above from being sign-extended into the higher bits. The bytes 00 00 01 2C
// give 300.
uint32_t bigEndianWord(std::string_view bytes, size_t offset) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + offset);
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Starts at the last byte, so that each shift moves it further up and the first byte ends lowest:
// 14 00 00 00 with a count of 4 gives 20. The range is the caller's to check, and a count above 8
// would push bytes out of the value.
uint64_t littleEndian(std::string_view bytes, size_t offset, size_t count) {
    uint64_t value = 0;
    for (size_t i = count; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The whole file, or none after a log line in the reader's words: a file that cannot be read,
// or is not of the kind its name claims.
std::optional<std::string> readWhole(const fs::path& path, int format, const char* failure) {
    AM_Presets::PresetFileBytes file = AM_Presets::readPresetFile(path);
    std::optional<std::string> problem = file.problem;
    // kFormatNone skips the check of the kind: the tfx reader tests its header itself, and the
    // tuning reader looks for its sections in any text.
    if (!problem && format != AM_Presets::kFormatNone)
        problem = AM_Presets::presetKindProblem(format, file.bytes);
    if (problem) {
        // The failure text is a format with a single %s, which receives the path and the problem
        // together.
        AM_STD::log(failure, (path.string() + ": " + *problem).c_str());
        return std::nullopt;
    }
    // A member of a local object is not moved by a plain return, so without the move the whole
    // file would be copied.
    return std::move(file.bytes);
}

}  // namespace

// The common end of the readers that carry a sound; tunings go another way. A false result here
// makes the whole load count as failed, and a true one proves that owner_ and its view exist.
bool ModulePresetList::handStateToEngine(const char* text, size_t size) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    // The engine takes the size as a signed 32-bit number, so a larger one is refused before the
    // cast could turn it into a wrong or negative length.
    if (view == nullptr || size == 0 || size > size_t(INT32_MAX))
        return false;
    return view->setStateInfo(text, static_cast<int32_t>(size), moduleLongName_.c_str(), 0);
}

// Uses the error_code forms of the filesystem calls, so a path that cannot be examined gives false
// instead of an exception.
bool ModulePresetList::checkPathExists(const fs::path& path, bool showMessage) {
    std::error_code error;
    if (fs::exists(path, error))
        return true;
    // exists() follows a link while symlink_status() looks at the link itself. This case is a link
    // whose target cannot be reached: the load fails, but the entry is still in its folder, so
    // neither message nor refresh follows.
    if (fs::is_symlink(fs::symlink_status(path, error)))
        return false;
    if (showMessage) {
        const std::string message = "File at " + path.string() + " could not be found. Will refresh now.";
        if (owner_ != nullptr)
            owner_->queueModalBox(new AM_View_SimpleMessageBox(owner_, "Files/Folder Changed Error", message.c_str()));
        else
            AM_STD::log("Files/Folder Changed Error: %s", message.c_str());
    }
    // Sets a flag and does no refresh here, so the rows are not replaced underneath the load that
    // is still returning.
    refreshPending_ = true;
    return false;
}

// ---- the readers ---------------------------------------------------------------------------------------

bool ModulePresetList::loadH2pFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    const std::optional<std::string> bytes = readWhole(path, AM_Presets::kFormatH2p, "exception while trying to load h2p file: %s");
    // The whole file is the state text and goes to the engine unchanged; an unreadable file stops
    // at the first operand.
    return bytes && handStateToEngine(bytes->data(), bytes->size());
}

bool ModulePresetList::loadFxpFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    // The program header (60 bytes, magic words checked) comes before the state text.
    const std::optional<std::string> bytes = readWhole(path, AM_Presets::kFormatFxp, "exception while trying to load VST2/fxp file: %s");
    if (!bytes)
        return false;
    // At least one byte must follow the header. The test also keeps the subtraction below from
    // wrapping round: a file of 61 bytes hands over one byte, one of 60 is refused.
    if (bytes->size() <= 60) {
        AM_STD::log("exception while trying to load VST2/fxp file: %s: it holds no state", path.string().c_str());
        return false;
    }
    return handStateToEngine(bytes->data() + 60, bytes->size() - 60);
}

bool ModulePresetList::loadTfxFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    const std::optional<std::string> bytes = readWhole(path, AM_Presets::kFormatNone, "exception while trying to load ProTools/tfx file: %s");
    if (!bytes)
        return false;
    const std::string name = path.string();
    // This length test covers every header read below, the furthest of which ends at byte 23, as
    // well as the subtraction of 56 at the end.
    if (bytes->size() <= 56) {
        AM_STD::log("Error reading %s: the file is too short (%u bytes) for its header.", name.c_str(), unsigned(bytes->size()));
        return false;
    }
    // The expected maker and plug-in IDs come from the definition of this product, so without one
    // the header cannot be compared and the file is refused.
    const PlugInDefinition* definition = findPlugInDefinitionByName(productName_.c_str());
    if (definition == nullptr) {
        AM_STD::log("Error reading %s: no plug-in definition for %s.", name.c_str(), productName_.c_str());
        return false;
    }
    // The first word counts the whole file, header included, so a truncated or padded file is
    // turned away. A file of 1056 bytes must begin with 00 00 04 20 and then hands 1000 bytes to
    // the engine.
    const uint32_t size = bigEndianWord(*bytes, 0);
    if (size != bytes->size()) {
        AM_STD::log("Error reading %s: filesize mismatch. file: %u header: %u.", name.c_str(), unsigned(bytes->size()), size);
        return false;
    }
    struct Check {
        const char* what;
        size_t offset;
        uint32_t expected;
    };
    // The words lie one after another from offset 4 to offset 20. A further entry must end within
    // the 56 bytes already known to be there.
    const Check checks[] = {{"version", 4, 1},
                            {"manufacturer", 8, uint32_t(definition->makerCode)},
                            {"product", 12, uint32_t(VexaKTIds::kPlugInId)},
                            {"pluginID", 16, uint32_t(definition->plugInId)},
                            {"chunk ID", 20, uint32_t(VexaKTIds::kChunkId)}};
    // The first mismatch ends the load before the engine has received anything, so its sound stays
    // as it was.
    for (const Check& c : checks) {
        const uint32_t found = bigEndianWord(*bytes, c.offset);
        if (found != c.expected) {
            AM_STD::log("Error reading %s: %s mismatch. expected: %u header: %u.", name.c_str(), c.what, c.expected, found);
            return false;
        }
    }
    return handStateToEngine(bytes->data() + 56, bytes->size() - 56);
}

// Finds the chunk list, notes where the component and controller chunks lie, and passes the state
// text inside the component chunk to the engine. The chunk positions are checked before use, since
// they come from the file.
bool ModulePresetList::loadVstPresetFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    AM_STD::logString("loading .vstpreset...");
    const std::optional<std::string> read = readWhole(path, AM_Presets::kFormatVstPreset, "exception while trying to load VST3/vstpreset file: %s");
    if (!read) {
        AM_STD::logString("loading failed obviously.");
        return false;
    }
    // A view into the string held by read. The chunk and the pointer given to the engine refer to
    // the same memory, so read has to outlive them.
    const std::string_view bytes = *read;
    // Header: "VST3", version, class ID (32 characters), offset of the chunk list (64 bits); the
    // list: "List", a count, then per chunk its ID, offset and size (little-endian).
    struct Entry {
        uint64_t offset = 0, size = 0;
        bool found = false;
    } component, controller;
    // Returns null when the list is sound, otherwise the words for the log. On the way it fills
    // component and controller.
    auto listProblem = [&]() -> const char* {
        const uint64_t listOffset = littleEndian(bytes, 40, 8);
        // The offset is compared with the size first, because the subtraction after it would wrap
        // round for an offset past the end. The 8 bytes are the list's ID and its count.
        if (listOffset > bytes.size() || bytes.size() - listOffset < 8 || bytes.substr(size_t(listOffset), 4) != "List")
            return "no chunk list";
        const uint64_t count = littleEndian(bytes, size_t(listOffset) + 4, 4);
        // An entry takes 20 bytes: 4 of ID, 8 of offset, 8 of size. Dividing the space avoids
        // multiplying an unchecked count. With 60 bytes after the list's head three entries fit,
        // and a count of 4 is refused.
        if (count > 128 || (bytes.size() - listOffset - 8) / 20 < count)
            return "a chunk list that does not fit";
        for (uint64_t i = 0; i < count; ++i) {
            const size_t at = size_t(listOffset + 8 + 20 * i);
            Entry entry{littleEndian(bytes, at + 4, 8), littleEndian(bytes, at + 12, 8), true};
            // Written as a subtraction because offset plus size could overflow 64 bits. In a file
            // of 1000 bytes, offset 900 with size 100 passes and with size 101 fails. Chunks of
            // other kinds are held to this too.
            if (entry.offset > bytes.size() || entry.size > bytes.size() - entry.offset)
                return "a chunk outside the file";
            const std::string_view id = bytes.substr(at, 4);
            // Of several chunks with the same ID the first one counts. Other IDs are passed over.
            if (id == "Comp" && !component.found)
                component = entry;
            else if (id == "Cont" && !controller.found)
                controller = entry;
        }
        return nullptr;
    };
    if (const char* problem = listProblem()) {
        AM_STD::log("exception while trying to load VST3/vstpreset file: %s: %s", path.string().c_str(), problem);
        AM_STD::logString("loading failed obviously.");
        return false;
    }
    // The controller state is reported in the log and goes no further.
    if (controller.found) {
        AM_STD::logString("loading Steinberg::Vst::kControllerState...");
        AM_STD::log("size: %d", int(std::min<uint64_t>(controller.size, INT32_MAX)));
    }
    // A preset without a component chunk is not treated as a failure: the engine keeps its sound
    // and the caller goes on as after a load.
    if (!component.found)
        return true;
    AM_STD::logString("loading Steinberg::Vst::kComponentState...");
    AM_STD::log("size: %d", int(std::min<uint64_t>(component.size, INT32_MAX)));
    // listProblem has proved that this range lies inside the file, so substr neither throws nor
    // shortens it.
    const std::string_view chunk = bytes.substr(size_t(component.offset), size_t(component.size));
    // A wrapped VST 2 bank carries its state text 176 bytes in; the plug-in's own state after
    // its byte count.
    const size_t skip = chunk.starts_with("VstW") ? 176 : 4;
    // Something must remain after the skipped part, and the subtraction below must not wrap. A
    // wrapped chunk of 200 bytes leaves 24 for the engine; a plain one of 200 leaves 196.
    if (chunk.size() <= skip) {
        AM_STD::log("exception while trying to load VST3/vstpreset file: %s: the component state is too short", path.string().c_str());
        return false;
    }
    return handStateToEngine(chunk.data() + skip, chunk.size() - skip);
}

bool ModulePresetList::loadNksFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    // Read directly and not through readWhole: the container is taken apart by
    // NKS_readPluginState, whose own error text goes to the log.
    AM_Presets::PresetFileBytes file = AM_Presets::readPresetFile(path);
    if (file.problem) {
        AM_STD::log("exception while trying to load nksf: %s", file.problem->c_str());
        return false;
    }
    // A missing definition does not end the load as it does for tfx files; the built-in plug-in ID
    // takes its place.
    const PlugInDefinition* definition = findPlugInDefinitionByName(productName_.c_str());
    std::string state, error;
    if (!NKS_readPluginState(path.string().c_str(), file.bytes, definition != nullptr ? definition->plugInId : VexaKTIds::kPlugInId, state, error)) {
        AM_STD::log("exception while trying to load nksf: %s", error.c_str());
        return false;
    }
    return handStateToEngine(state.data(), state.size());
}

bool ModulePresetList::loadModulePresetFile(const fs::path& path) {
    if (!checkPathExists(path, true))
        return false;
    const std::optional<std::string> bytes = readWhole(path, AM_Presets::kFormatH2p, ("Error while loading '" + path.string() + "': %s").c_str());
    if (!bytes || !handStateToEngine(bytes->data(), bytes->size()))
        return false;
    // No null test is needed for owner_ or the view, since handStateToEngine succeeds only when
    // both are there.
    AM_View_Interface* view = owner_->getViewInterface();
    // The controls are refreshed by index while the lookup by name gives a pointer, so the index
    // is found by comparing pointers. A module that is not found leaves the load successful, with
    // no controls refreshed.
    if (const AM_ModuleEntry* module = view->findModuleByName(moduleLongName_.c_str())) {
        for (int32_t index = 0, n = view->getNumModules(); index < n; ++index)
            if (view->getModule(index) == module) {
                view->refreshModuleControls(index);
                break;
            }
    }
    return true;
}

bool ModulePresetList::loadTuningFile(const fs::path& path) {
    // Tested before the path, so a list without a tune parameter neither touches the file nor asks
    // for a refresh.
    if (!tuneParameter_) {
        AM_STD::logString("Error can't load tuning: Tune Parameter ID not set.");
        return false;
    }
    if (!checkPathExists(path, true))
        return false;
    const std::optional<std::string> bytes = readWhole(path, AM_Presets::kFormatNone, ("Error while loading '" + path.string() + "': %s").c_str());
    if (!bytes)
        return false;
    // The table starts as the standard tuning. A file with neither section therefore still loads
    // and sends that tuning.
    std::array<float, kTuningTableSize> table{};
    initStandardTuning(table);
    const std::string_view text = *bytes;
    // "[Exact Tuning]" is read after "[Tuning]", so that its notes win.
    for (const char* section : {"[Tuning]", "[Exact Tuning]"})
        if (const std::optional<size_t> at = findSubstring(text, section))
            parseTuningSection(table, text.substr(*at));
    // Limits pitches from above only: 163.2 becomes 150, while 60 stays as it is.
    for (float& pitch : table)
        pitch = std::min(pitch, 150.0f);
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view == nullptr)
        return false;
    // The table is a local array, so the pointer passed here is good only until this method
    // returns.
    view->view_setParameter(*tuneParameter_, table.data());
    return true;
}

// ---- choosing the reader ----------------------------------------------------------------------------

bool ModulePresetList::openPresetByExtension(const fs::path& path) {
    // The extension keeps its dot and is compared exactly, case included. An extension without a
    // reader is logged and counts as a failed load.
    const std::string extension = path.extension().string();
    bool loaded = false;
    if (extension == ".h2p")
        loaded = loadH2pFile(path);
    else if (extension == ".fxp")
        loaded = loadFxpFile(path);
    else if (extension == ".vstpreset")
        loaded = loadVstPresetFile(path);
    else if (extension == ".nksf" || extension == ".nksfx")
        loaded = loadNksFile(path);
    else if (extension == ".tfx")
        loaded = loadTfxFile(path);
    else
        AM_STD::log("Error: could not load path %s: no reader for its kind", path.string().c_str());
    // The engine's name of its preset changes with its sound only.
    if (!loaded)
        return false;
    // The engine is told the name of the file just loaded by way of the current-preset members,
    // which are then put back. The conversion in exportNKS depends on this: loading "Lead.h2p"
    // while "Pad" is current tells the engine "Lead" and leaves "Pad" current in the list.
    const std::string name = currentName_, ext = currentExtension_;
    currentName_ = path.stem().string();
    currentExtension_ = extension;
    sendPresetNameToAudioMan();
    currentName_ = name;
    currentExtension_ = ext;
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    // The folder is sent only if the engine has a parameter for it and a folder is selected;
    // otherwise the load still succeeds.
    if (view != nullptr && view->findParameter("PCore", "PFold") != nullptr && getSelectedFolder() != nullptr)
        sendPresetFolderToAudioMan();
    return true;
}

// Holds the list's lock for the whole load. The mutex is recursive, so calls made from here may
// take it again on the same thread. Standard exceptions from the readers end as a logged false,
// which lets the callers put the current preset back.
bool ModulePresetList::loadPresetOfType(const fs::path& path) {
    std::lock_guard<std::recursive_mutex> guard(listMutex_);
    bool loaded = false;
    try {
        switch (kind_) {
        case kInstrumentPresets:
        case kInstrumentPresetsListed: loaded = openPresetByExtension(path); break;
        case kModulePresets: loaded = loadModulePresetFile(path); break;
        case kTunings: loaded = loadTuningFile(path); break;
        default: return false;
        }
    } catch (const std::exception& e) {
        AM_STD::log("Error: could not load path %s\n", path.string().c_str());
        AM_STD::log("%s", e.what());
        return false;
    }
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (loaded && view != nullptr) {
        // The engine raises this flag itself once it has the state, so it can be read only after
        // the load. The message is a warning: the preset stays loaded and the result stays true.
        const ParamInfo* outdated = view->findParameter("PCore", "outDtd");
        if (outdated != nullptr && view->getParameterValue(outdated->ParamID, false) != 0.0f)
            owner_->queueModalBox(new AM_View_SimpleMessageBox(
                owner_, "Plug-In too old for Preset!",
                "This preset was created with a much newer software version. It may not sound as intended.\n\n"
                "Please download the latest update from the Ovra website."));
    }
    return loaded;
}

// ---- the browser's roads ------------------------------------------------------------------------------

ModulePresetList::CurrentPresetRecord ModulePresetList::keepCurrentPreset() const {
    // Must hold the same members that restoreCurrentPreset writes back. A member added to one and
    // not the other would keep the failed preset's value after a failed load.
    return {currentName_, currentExtension_, currentID_, currentPresetFolder_, selectedFolderPath_};
}

void ModulePresetList::restoreCurrentPreset(const CurrentPresetRecord& kept) {
    currentName_ = kept.name;
    currentExtension_ = kept.extension;
    currentID_ = kept.id;
    currentPresetFolder_ = kept.folder;
    selectedFolderPath_ = kept.selectedFolder;
}

// Expects the members to describe the new preset already and kept to date from before that change,
// so that a failure brings the old description back.
bool ModulePresetList::loadAsCurrentPreset(const fs::path& path, const CurrentPresetRecord& kept) {
    if (loadPresetOfType(path))
        return true;
    restoreCurrentPreset(kept);
    return false;
}

void ModulePresetList::reportLoadedPreset() {
    // Only the main list tells the engine the preset's name and folder; the announcement and the
    // message below go out for other lists too.
    if (isMainList()) {
        sendPresetNameToAudioMan();
        sendPresetFolderToAudioMan();
    }
    announceCurrentPreset(true);
    if (owner_ != nullptr)
        owner_->postInterComMessage("AudioMan", "PRESET_CHANGED_VIA_GUI", "");
}

bool ModulePresetList::loadPresetFile(const fs::path& path) {
    // A file that has a row takes the row's road, which adds its own undo step. Returning here
    // keeps one load from adding two.
    if (database_ != nullptr)
        if (const PresetListItem* row = findRowForPath(path))
            return loadItem(*row);
    if (owner_ != nullptr)
        owner_->addUndo(std::make_unique<AM_ViewControl_StateUndo>(owner_, "Load Preset", owner_->getRootControl()));
    // Taken before the first member changes, since this is what a failed load returns to.
    const CurrentPresetRecord kept = keepCurrentPreset();

    if (database_ != nullptr) {
        // A file unknown to the database has no ID and gets an empty folder. Tree paths begin with
        // a backslash, so a database folder "Bass" becomes "\Bass" before it is compared with the
        // selected one.
        currentID_ = database_->impl()->findPresetID(path);
        currentPresetFolder_ = currentID_ ? database_->impl()->makeDatabasePath(path.parent_path()).string() : std::string();
        if (!currentPresetFolder_.empty() && currentPresetFolder_.front() != '\\')
            currentPresetFolder_ = "\\" + currentPresetFolder_;
    }
    currentName_ = path.stem().string();
    currentExtension_ = path.extension().string();
    // The selection moves to the preset's folder only when no row on show has its ID. A preset
    // visible in the present listing leaves the selected folder alone, and an unknown folder never
    // replaces it.
    if (selectedFolderPath_ != currentPresetFolder_) {
        bool listed = false;
        if (currentID_)
            for (const PresetListItem& row : rows_)
                listed = listed || (row.data() != nullptr && row.data()->id == *currentID_);
        if (!listed && !currentPresetFolder_.empty())
            selectedFolderPath_ = currentPresetFolder_;
    }
    // Until the load is reported, the engine's echo of "PFile" is the list's own.
    const SendingScope sending(sendingCount_);
    if (!loadAsCurrentPreset(path, kept))
        return false;
    // Reached only after a successful load, so a failed one leaves the multiple selection as it
    // was.
    multiSelection_.clear();
    sendBrowserMessage(kMsgRowsChanged, 0, this);
    reportLoadedPreset();
    return true;
}

bool ModulePresetList::loadItem(const PresetListItem& row) {
    const PresetListItem::Data* data = row.data();
    if (data == nullptr)
        return false;
    // The row may live in rows_, which listing replaces: everything needed is copied first.
    const fs::path path = row.getPath();
    const std::string name = data->name, extension = data->extension;
    const int64_t id = data->id;
    std::string folder = data->databasePath().string();
    if (!folder.empty() && folder.front() != '\\')
        folder = "\\" + folder;
    if (owner_ != nullptr)
        owner_->addUndo(std::make_unique<AM_ViewControl_StateUndo>(owner_, "Load Preset", owner_->getRootControl()));
    const CurrentPresetRecord kept = keepCurrentPreset();

    currentName_ = name;
    currentExtension_ = extension;
    currentPresetFolder_ = folder;
    currentID_ = id;
    if (selectedFolderPath_ != folder && !folder.empty()) {
        // A row shown by a search or favourites folder keeps that folder selected.
        bool listed = false;
        for (const PresetListItem& r : rows_)
            listed = listed || (r.data() != nullptr && r.data()->id == id);
        // An empty selection moves to the preset's folder even if the row is on show. With another
        // folder selected, the move happens only if the row is not listed.
        if (selectedFolderPath_.empty() || !listed)
            selectedFolderPath_ = folder;
    }
    // Until the load is reported, the engine's echo of "PFile" is the list's own.
    const SendingScope sending(sendingCount_);
    if (!loadAsCurrentPreset(path, kept))
        return false;
    // The row is looked up again by its path because the load may have replaced rows_, and the
    // reference passed in may no longer be valid. If the file has no row now, the load is still
    // reported.
    if (const PresetListItem* listed = findRowForPath(path))
        selectPresetFile(*listed);
    reportLoadedPreset();
    return true;
}

// The buffer must have room for 256 bytes. Without a view or the "PFile" parameter it is left
// untouched, so the caller should give it a value beforehand.
void ModulePresetList::getPresetnameFromState(AM_ViewMan* owner, char* buffer) {
    AM_View_Interface* view = owner != nullptr ? owner->getViewInterface() : nullptr;
    const ParamInfo* info = view != nullptr ? view->findParameter("PCore", "PFile") : nullptr;
    if (info == nullptr || buffer == nullptr)
        return;
    std::string name = view->getTextParameter(info->ParamID, 255);
    // "PFile" holds the name, a dot and the extension, or the name and a lone dot.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    AM_STD::log("AM_View_Interface::getPresetnameFromState %s", name.c_str());
    // "Lead.h2p" becomes "Lead". Texts of up to four characters are kept whole: "Pad." has lost
    // its dot above and stays "Pad". A dot in first place is not cut at, as that would leave an
    // empty name.
    if (name.size() > 4) {
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot >= 1)
            name.resize(dot);
    }
    std::snprintf(buffer, 256, "%s", name.c_str());
}
