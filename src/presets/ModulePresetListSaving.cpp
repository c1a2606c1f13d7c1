// Saving the engine's current sound as a preset file: the target folder, the file's format, the
// question before a preset is replaced, the backup, and the file's entry in the library. An
// existing preset is only ever replaced by a complete new file renamed over it, after the new
// state was taken and found usable, so that no failure (a full disk, a refused write, an empty
// state, a process that dies) leaves it emptied or lost.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include "controls/AM_View_ModalMessageBox.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "foundation/AM_Paths.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "presets/AM_PresetFileTransfer.h"
#include "presets/ModulePresetList.h"

namespace fs = std::filesystem;

namespace {

// Sent once savePresetFile has switched the listing to the folder of the saved preset, with this
// list as its argument.
constexpr int32_t kMsgFolderOfSavedPreset = 117;

// The text is logged before the owner is tested, so a failure leaves a trace even when there is no
// owner to queue the box on.
void showBox(AM_ViewMan* owner, const std::string& headline, const std::string& message) {
    AM_STD::logFormat("{}: {}", headline, message);
    if (owner != nullptr)
        owner->queueModalBox(new AM_View_SimpleMessageBox(owner, headline.c_str(), message.c_str()));
}

void showTestWriteFailure(AM_ViewMan* owner, const fs::path& path) {
    AM_STD::log("Error occured while test writing file: '%s'", path.string().c_str());
    showBox(owner, "Saving file failed", "Sorry, this didn't work. \nPlease check your permissions or contact Ovra support.");
}

// Works on the half-open range [first, last): " Lead " has 6 characters, first stops at 1 and last
// at 5, so substr(1, 4) gives "Lead". For text of nothing but spaces first runs up to last, the
// second loop doesn't start and the result is empty. The casts are needed because std::isspace is
// undefined for negative char values, which the bytes of UTF-8 text can be.
std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first])))
        ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1])))
        --last;
    return text.substr(first, last - first);
}

// Looks at the link itself and not at what it points to, so a symbolic link whose target is gone
// still counts as present and still leads to the question. The error_code overload keeps a failed
// lookup from throwing.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// A folder counts as inside itself, because the walk up the parents begins with the folder and not
// with its parent. A null folder is inside nothing.
bool isInside(const PresetFolder* folder, const PresetFolder* ancestor) {
    for (const PresetFolder* f = folder; f != nullptr; f = f->getParent())
        if (f == ancestor)
            return true;
    return false;
}

// The saver of a test stops after a step (1 the backup is kept, 2 the new file is in place).
using SaveStepHook = void (*)(int step);
// One pointer for the whole process, shared by all lists. While it is null, reached does nothing.
SaveStepHook saveStepHook = nullptr;
void reached(int step) {
    if (saveStepHook != nullptr)
        saveStepHook(step);
}

// Keeps the old file as its backup; false (logged) when that failed.
bool keepBackup(const fs::path& path, fs::path& backup) {
    try {
        // When keepBackupOf throws, the assignment doesn't happen and backup stays empty. The
        // callers use an empty backup as the sign that there is no copy to remove after a failed
        // write.
        backup = AM_Presets::keepBackupOf(path);
        reached(1);
        return true;
    } catch (const fs::filesystem_error& e) {
        AM_STD::logFormat("ERROR: could not back up '{}' - {}.", path.string(), std::string(e.what()));
        return false;
    }
}

}  // namespace

namespace AM_Presets {
void setSaveStepHookForTesting(void (*hook)(int step)) { saveStepHook = hook; }
}  // namespace AM_Presets

// ---- files --------------------------------------------------------------------------------------------

bool ModulePresetList::writeStateInfoFile(const fs::path& path, const std::vector<uint8_t>& state) {
    // Both savers test this before they call. It is tested again here because an empty state
    // written through would put a file of zero bytes in the place of a good preset.
    if (state.empty()) {
        AM_STD::logFormat("ERROR: state of plugin empty on saving '{}'.", path.string());
        return false;
    }
    std::string error;
    // The view only borrows the bytes of state, without a copy. The size is passed along, so zero
    // bytes inside a binary state don't cut it short.
    if (!AM_STD::writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(state.data()), state.size()), &error)) {
        AM_STD::logFormat("ERROR: saving state info '{}': {}", path.string(), error);
        return false;
    }
    return true;
}

bool ModulePresetList::testWriteFile(const fs::path& path) {
    // A hidden file of the folder answers whether a file can be created there; the preset at the
    // path itself (if any) is left alone.
    const fs::path probe = AM_Presets::hiddenTemporaryBeside(path);
    // O_EXCL makes the call fail if the name is already taken, even by a link, so the probe can't
    // open or truncate a file that belongs to someone else.
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    // A folder that allows creating but not removing files fails the test too. Nothing is written
    // into the probe, so a full disk may show only in the real write.
    return ::unlink(probe.c_str()) == 0;
}

// ---- the target ---------------------------------------------------------------------------------------

PresetFileFolder* ModulePresetList::getSaveTargetFolder() {
    if (root_ == nullptr)
        return nullptr;
    // The first match wins: the selected folder, the folder of the current row (by its library
    // path, then by its directory on disk), the remembered folder of the current preset, the
    // directory folder, "User", and last "Local". Each candidate goes through a dynamic_cast, so a
    // folder of another kind becomes null and the next one is tried. The result is null if none
    // fits.
    PresetFileFolder* found = dynamic_cast<PresetFileFolder*>(getSelectedFolder());
    if (found == nullptr) {
        const auto [row, index] = findCurrentItem();
        if (row != nullptr && row->data() != nullptr) {
            const std::string db = row->data()->databasePath().string();
            // The tree is searched by paths with a leading backslash, so "Bass" becomes "\Bass". A
            // path that already has one, and an empty path, stay as they are.
            const std::string tree = !db.empty() && db.front() != '\\' ? "\\" + db : db;
            found = dynamic_cast<PresetFileFolder*>(root_->findFolderByPath(tree, true));
            if (found == nullptr)
                found = dynamic_cast<PresetFileFolder*>(root_->findFileFolderByPath(row->data()->directory()));
        }
    }
    if (found == nullptr && !currentPresetFolder_.empty())
        found = dynamic_cast<PresetFileFolder*>(root_->findFolderByPath(currentPresetFolder_, true));
    if (found == nullptr) {
        if (getDirectoryFolderPath())
            found = dynamic_cast<PresetFileFolder*>(getDirectoryFolder());
        if (found == nullptr)
            found = dynamic_cast<PresetFileFolder*>(root_->findFolderByName("User", true));
        if (found == nullptr)
            found = dynamic_cast<PresetFileFolder*>(root_->findFolderByName("Local", true));
    }
    // With this preference on, a choice outside "User" is replaced by the "User" folder itself,
    // while its subfolders are kept. Without a "User" folder the choice stands. savePresetFile
    // comes here only when it was given no target, so a folder named by the caller is not
    // redirected.
    if (found != nullptr && !saveRulesOverridden_ && preferences_->isOn(AM_PresetBrowserPrefs::kAlwaysSaveIntoUserFolder))
        if (auto* user = dynamic_cast<PresetFileFolder*>(root_->findFolderByName("User", true)); user != nullptr && !isInside(found, user))
            found = user;
    return found;
}

// The returned path can be empty, for instance without a target, so callers have to test it. An
// unknown kind is turned into 1, which leaves 0, 1, 3 and 45 as the values a caller can meet in
// the record.
ModulePresetList::SavePath ModulePresetList::makeSavePath(const std::string& name, PresetFileFolder* target, int32_t kind) {
    SavePath record;
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    switch (kind) {
    case 0: record.extension = view != nullptr ? view->getPresetSuffix() : ""; break;
    case 3: record.extension = owner_ != nullptr && owner_->isInstrument() ? ".nksf" : ".nksfx"; break;
    case 45: record.extension = ".repatch"; break;
    default: kind = 1; record.extension = ".h2p"; break;
    }
    // A suffix given as "abc" becomes ".abc". An empty one stays empty and doesn't turn into a
    // lone dot.
    if (!record.extension.empty() && record.extension.front() != '.')
        record.extension = "." + record.extension;
    record.kind = kind;
    // Kind 3 ignores the target folder, since getNKSPresetPath alone decides where the file goes.
    if (kind == 3) {
        record.path = getNKSPresetPath(name + record.extension);
    } else if (target != nullptr) {
        record.path = AM_STD::makeFilePath(target->getDirectory(), name, record.extension);
    }
    return record;
}

// ---- saving -------------------------------------------------------------------------------------------

bool ModulePresetList::savePreset(const std::string& typed, bool overwriteWithoutAsking, bool keepSelection, PresetFolder* target) {
    if (!AM_STD::isValidFileName(typed)) {
        showBox(owner_, "Saving preset failed", "The name '" + typed + "' can't be used.");
        return false;
    }
    const std::string name = trimmed(AM_STD::sanitizeFileName(typed));
    // The name is tested a second time because sanitizing and trimming can change a name that
    // passed the first test, down to nothing at all.
    if (name.empty() || !AM_STD::isValidFileName(name)) {
        showBox(owner_, "Saving preset failed", "The name '" + typed + "' can't be used.");
        return false;
    }
    saving_ = true;
    // Clears saving_ on each way out of the method, early returns and exceptions included.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{saving_};
    // A target of the wrong kind is refused here. Passed on, it would arrive as null, which
    // savePresetFile takes as "choose a folder", and the preset would land somewhere the caller
    // didn't ask for.
    auto* targetFolder = dynamic_cast<PresetFileFolder*>(target);
    if (target != nullptr && targetFolder == nullptr)
        return false;
    switch (kind_) {
    case kInstrumentPresets:
    case kInstrumentPresetsListed: return savePresetFile(name, overwriteWithoutAsking, keepSelection, targetFolder);
    // Only the name is passed on: a module preset goes into the selected folder, and
    // saveModulePreset asks its own question before replacing a file.
    case kModulePresets: return saveModulePreset(name);
    default: return false;
    }
}

bool ModulePresetList::savePresetFile(const std::string& name, bool overwriteWithoutAsking, bool keepSelection, PresetFileFolder* target) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (target == nullptr)
        target = getSaveTargetFolder();
    if (target == nullptr || view == nullptr) {
        AM_STD::log("Error can't save preset: no target folder.");
        return false;
    }
    const SavePath save = makeSavePath(name, target, view->getPresetSaveKind());
    if (save.kind == 3 && save.path.empty()) {
        AM_Native::messageBox("Error", "Can't access NKS directory", {"OK"}, 4);
        return false;
    }
    if (save.path.empty())
        return false;
    // Has to be taken before the write, since afterwards the path exists in either case. It later
    // decides between replacing the library entry and adding one.
    const bool existed = present(save.path);
    // From the question, 0 cancels the save, 1 replaces the preset after a backup, and another
    // value replaces it without one. Past the block below, 0 can only mean that no question was
    // asked, because the path was free or the caller allowed overwriting; only then is the folder
    // probed.
    int32_t answer = 0;
    if (existed && !overwriteWithoutAsking) {
        answer = owner_->askOverwritePreset(name.c_str());
        if (answer == 0)
            return false;
        AM_STD::log(answer == 1 ? "backing up Patch @ path '%s'" : "overwriting Patch @ path '%s'", save.path.string().c_str());
    }
    std::optional<int64_t> oldID;
    if (existed && database_ != nullptr && isDatabaseUsable())
        oldID = findLibraryID(name, save.extension, *target, save.path);
    // A conversion's NKS files are written on a thread of their own, into a folder already found
    // writable; their failures are told there, and no probe file holds up a tick.
    const bool committedLater = save.kind == 3 && nksCommitter_ != nullptr;
    if (answer == 0 && !committedLater && !testWriteFile(save.path)) {
        showTestWriteFailure(owner_, save.path);
        return false;
    }

    // The new name goes into the state that is written; a save that fails gives the old back.
    const std::string previousName = currentName_, previousExtension = currentExtension_;
    const std::optional<int64_t> previousID = currentID_;
    const PresetTreePath previousFolder = currentPresetFolder_;
    const std::optional<std::string> previousPFold = readCoreText("PFold");
    sendPresetFolderToAudioMan(target);
    // A save of kind 45 leaves the current preset's name alone, so the failure path and the
    // library step below leave it out as well. For the other kinds the ID starts out empty,
    // because the library hasn't taken in the new file yet.
    if (save.kind != 45) {
        setCurrentPreset(name, save.extension, std::nullopt);
        sendPresetNameToAudioMan();
    }
    const ParamInfo* instance = view->findParameter("PCore", "0Instnc");
    // Holds the parameter at 1 while the state is taken and written, and puts it back to 0 at the
    // end of the block, even if an exception is thrown. When the parameter wasn't found, both
    // steps do nothing.
    struct InstanceFlag {
        AM_View_Interface* view;
        const ParamInfo* info;
        InstanceFlag(AM_View_Interface* v, const ParamInfo* i) : view(v), info(i) { set(1.0f); }
        ~InstanceFlag() { set(0.0f); }
        void set(float value) {
            if (info != nullptr)
                view->view_setParameter(info->ParamID, &value);
        }
    };
    bool written = false;
    fs::path backup;
    {
        InstanceFlag flag(view, instance);
        if (save.kind == 3) {
            written = saveNKSPreset(name, save.path);
            if (!written)
                AM_STD::logFormat("ERROR: the NKS preset '{}' was not written.", save.path.string());
        } else {
            std::vector<uint8_t> state;
            if (save.kind == 0) {
                // Must come before the state is read, so that the state is taken with these texts
                // blank.
                clearMetaDataParameters();
                view->getNativePresetState(state);
            } else if (save.kind == 45) {
                state = view->writeRackPatchXml();
            } else {
                state = view->getStateInfo("Presets");
            }
            // Nothing on disk is touched before the state is known to be usable.
            if (state.empty()) {
                AM_STD::logFormat("ERROR: state of plugin empty on saving '{}'.", save.path.string());
            } else if (answer != 1 || keepBackup(save.path, backup)) {
                // keepBackup runs only for answer 1. If it fails, this line isn't reached, written
                // stays false and the old preset remains on disk untouched.
                written = writeStateInfoFile(save.path, state);
                if (written)
                    reached(2);
                else if (!backup.empty()) {
                    std::error_code ignored;
                    fs::remove(backup, ignored);  // the preset itself is still the old file
                }
            }
        }
    }
    if (!written) {
        setCurrentPresetRecord(previousName, previousExtension, previousID);
        currentPresetFolder_ = previousFolder;
        if (save.kind != 45)
            sendPresetNameToAudioMan();
        // Puts back the text read before the target folder was sent. If it couldn't be read then,
        // the parameter isn't even looked up.
        if (const ParamInfo* info = previousPFold ? view->findParameter("PCore", "PFold") : nullptr)
            view->setStringParameter(info, previousPFold->c_str());
        announceCurrentPreset(false);
        return false;
    }
    // For NKS the work ends here, without a library entry or a change of the listing. With a
    // committer the file may not be on disk yet at this point.
    if (save.kind == 3)
        return true;

    PresetFolder* directory = getDirectoryFolderPath() ? getDirectoryFolder() : nullptr;
    const bool insideDirectory = directory != nullptr && isInside(target, directory);
    std::optional<int64_t> newID;
    if (database_ != nullptr && isDatabaseUsable()) {
        // A replaced preset keeps its library ID, so references to it stay valid. A file that
        // existed without being known to the library is added like a new one.
        if (existed && oldID) {
            replacePresetEntry(*oldID, save.path);
            newID = oldID;
        } else {
            newID = database_->impl()->addPresetFile(save.path);
        }
        // Supplies the ID that was still open when the name was set before the write.
        if (!keepSelection && newID && save.kind != 45)
            setCurrentPresetRecord(name, save.extension, newID);
    }
    // The lookup by ID rebuilds the rows first, so that a file just added to the listed folder can
    // be found. Without an ID the row is looked up by path.
    const PresetListItem* row = newID ? findItemByPresetID(*newID, true) : findRowForPath(save.path);
    // The listing moves to the target only if the new preset can't be seen in the current one. A
    // search result that already shows its row, for example, stays open.
    if (insideDirectory && target != getSelectedFolder() && !keepSelection && row == nullptr) {
        listFolder(target, true);
        sendBrowserMessage(kMsgFolderOfSavedPreset, 0, this);
    }
    forEachDelegate([](AM_Presets::DatabaseUpdatesDelegate& d, AM_Presets::Database* owner) { d.folderTreeChanged(owner, true); });
    return true;
}

bool ModulePresetList::saveModulePreset(const std::string& name) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view == nullptr)
        return false;
    // The state is taken before the question, so an empty one ends the save before the user is
    // asked and before the disk is touched.
    const std::vector<uint8_t> state = view->getStateInfo(moduleLongName_.c_str());
    if (state.empty()) {
        AM_STD::log("Error can't save module preset: state empty.");
        return false;
    }
    // Only the selected folder will do here; the fallbacks of getSaveTargetFolder are not used.
    auto* target = dynamic_cast<PresetFileFolder*>(getSelectedFolder());
    if (target == nullptr) {
        AM_STD::log("Error can't save module preset: no target folder selected.");
        return false;
    }
    const fs::path path = AM_STD::makeFilePath(target->getDirectory(), name, ".h2p");
    if (path.empty())
        return false;
    fs::path backup;
    if (present(path)) {
        // The answers mean the same as in savePresetFile: 0 cancels, 1 keeps a backup first.
        const int32_t answer = owner_->askOverwritePreset(name.c_str());
        if (answer == 0)
            return false;
        AM_STD::log(answer == 1 ? "backing up Module Patch @ path '%s'" : "overwriting Module Patch @ path '%s'", path.string().c_str());
        if (answer == 1 && !keepBackup(path, backup))
            return false;
    } else if (!testWriteFile(path)) {
        showTestWriteFailure(owner_, path);
        return false;
    }
    if (!writeStateInfoFile(path, state)) {
        // The old preset is still in place after a failed write, so its backup would only be a
        // second copy.
        if (!backup.empty()) {
            std::error_code ignored;
            fs::remove(backup, ignored);
        }
        return false;
    }
    reached(2);
    // Must come before findRowForPath: the new file has no row until the rows are rebuilt, and a
    // row pointer taken earlier would refer to the old ones.
    refreshItems(false);
    currentName_ = name;
    if (const PresetListItem* row = findRowForPath(path))
        selectPresetFile(*row);
    announceCurrentPreset(false);
    return true;
}

void ModulePresetList::replacePresetEntry(int64_t presetID, const fs::path& path) {
    if (database_ == nullptr)
        return;
    // One edit: the old entry and its marks stay unless the new file was read.
    database_->impl()->replacePresetFile(presetID, path);
}

void ModulePresetList::clearMetaDataParameters() {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view == nullptr)
        return;
    static const char* const names[] = {"MetaCat", "MetaF", "MetaCha", "MetaB", "MetaA", "MetaD", "MetaH"};
    // Two passes, so that it is all or nothing: if one of the seven parameters is missing, the
    // method returns before the first is cleared, and no metadata is left half erased.
    std::vector<const ParamInfo*> infos;
    for (const char* name : names) {
        const ParamInfo* info = view->findParameter("PCore", name);
        if (info == nullptr)
            return;
        infos.push_back(info);
    }
    for (const ParamInfo* info : infos)
        view->setStringParameter(info, "");
}

std::string ModulePresetList::suggestSaveName(const std::string& proposed) {
    std::string name = proposed;
    // An empty proposal falls back to the type name, then to "...", so the suggestion is never
    // empty. A numbered name is sought only with the preference on, a target folder found and a
    // file of that name already there.
    if (name.empty())
        name = presetTypeName_;
    if (name.empty())
        name = "...";
    if (saveRulesOverridden_ || !preferences_->isOn(AM_PresetBrowserPrefs::kGenerationalSave))
        return name;
    PresetFileFolder* target = getSaveTargetFolder();
    if (target == nullptr)
        return name;
    // "host" is a marker and not a file suffix, so such a preset is checked under ".h2p".
    const std::string extension = currentExtension_ == "host" ? ".h2p" : currentExtension_;
    const fs::path existing = AM_STD::makeFilePath(target->getDirectory(), name, extension);
    if (existing.empty() || !present(existing))
        return name;
    // A negative maximum length would turn into a huge number when cast to size_t, so it is raised
    // to 0 first.
    const fs::path next = AM_STD::uniqueNumberedName(target->getDirectory(), name, static_cast<size_t>(std::max(0, maximumNameLength_)), extension);
    // Only the stem is returned, because makeSavePath adds the extension again on saving.
    return next.empty() ? name : next.stem().string();
}
