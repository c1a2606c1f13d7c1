// NKS files of the current sound, and the conversion of a selection of presets into the current
// save format: each preset loaded into the engine and saved again, in slices on the editor's
// timer, with the user's sound and current preset put back at the end whatever happens.
#include <RIFF.h>

#include <sys/stat.h>

#include <cstring>
#include <system_error>

#include "controls/AM_View_ModalMessageBox.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/ParamInfo.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "platform/AM_NativeDialogs.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_Exceptions.h"
#include "nks/NKS_File.h"
#include "nks/NKS_PresetConverter.h"
#include "presets/AM_PresetBatch.h"
#include "presets/AM_PresetFileTransfer.h"
#include "presets/ModulePresetList.h"
#include "presets/ModulePresetListEdits.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kSaveKindNKS = 3;

std::string textUpToNul(const std::vector<uint8_t>& bytes) {
    const auto* begin = reinterpret_cast<const char*>(bytes.data());
    const void* nul = std::memchr(begin, 0, bytes.size());
    return std::string(begin, nul != nullptr ? static_cast<const char*>(nul) : begin + bytes.size());
}

}  // namespace

// ---- the NKS folder and file -------------------------------------------------------------------------

fs::path ModulePresetList::getNKSPresetPath(const std::string& nameWithExtension) {
    ProcessDescription description{};
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    const bool described = view != nullptr && view->copyProcessDescription(&description);
    const AM_ProductNames names{description.makerName, description.productName, description.folderName};
    const SPath folder = described ? AM_STD::getProductFolder(kDirNKS, kDomainUser, &names, kCreateIfMissing) : std::nullopt;
    if (!folder) {
        AM_STD::log("AM_FileErr occurred while trying to get the NKS preset folder");
        return {};
    }
    struct stat status {};
    const uint32_t mask = ::stat(folder->c_str(), &status) == 0 ? uint32_t(status.st_mode) & 07777u : 0u;
    const std::string permissions = AM_FilesystemSupport::permissionsToString(mask);
    AM_STD::logFormat("{} - {}", folder->string(), permissions);
    if ((mask & 0400u) == 0 || (mask & 0200u) == 0) {
        AM_STD::logFormat("No permission to save in nks preset directory: '{}' - {}", folder->string(), permissions);
        return {};
    }
    // The name is one plain file name: nothing of it may lead out of the folder.
    const fs::path leaf(nameWithExtension);
    if (nameWithExtension.empty() || leaf.has_parent_path() || leaf == "." || leaf == "..") {
        AM_STD::logFormat("ERROR: '{}' is no name of an NKS preset.", nameWithExtension);
        return {};
    }
    return *folder / leaf;
}

bool ModulePresetList::saveNKSPreset(const std::string& name, const fs::path& path) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (view == nullptr || path.empty())
        return false;
    // The file carries no folder paths of this machine; the engine gets its own back afterwards.
    struct KeptText {
        AM_View_Interface* view;
        const ParamInfo* info;
        std::string text;
        KeptText(AM_View_Interface* v, const char* parameter) : view(v), info(v->findParameter("PCore", parameter)) {
            if (info == nullptr)
                return;
            text = view->getTextParameter(info->ParamID, 256);
            if (info->maxValue > 0.0f && text.size() >= size_t(info->maxValue))
                text.resize(size_t(info->maxValue) - 1);
            view->setStringParameter(info, "");
        }
        ~KeptText() {
            if (info != nullptr)
                view->setStringParameter(info, text.c_str());
        }
    } folder(view, "PFold"), directory(view, "DFold");

    const std::string state = textUpToNul(view->getStateInfo(moduleLongName_.c_str()));
    if (state.empty()) {
        AM_STD::logFormat("ERROR: state of plugin empty on saving '{}'.", path.string());
        return false;
    }
    const std::string program = "#pgm=" + name + "\n" + state;
    const PlugInDefinition* definition = findPlugInDefinitionByName(productName_.c_str());
    try {
        // The file's parts, owned by the committer's writer when a conversion writes it.
        struct Parts {
            RIFF::File riff{NKS_File::kNIKS};
            NKS_Data data;
        };
        auto parts = std::make_shared<Parts>();
        RIFF::File& riff = parts->riff;
        NKS_Data& data = parts->data;
        NKS_File::addMissingChunks(&riff);
        data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, definition != nullptr ? definition->plugInId : VexaKTIds::kPlugInId);

        NKS_PresetConverter::Input input;
        input.name = name;
        input.vendor = "Ovra";
        input.deviceType = owner_->isInstrument() ? "INST" : "FX";
        input.bankChain = {productName_};
        input.presetText = state;
        const NKS_Mapping* mapping = nullptr;
        if (database_ != nullptr) {
            const AM_Tags::Description& tags = database_->impl()->tagDescription();
            input.description = &tags;
            input.nksKind = tags.nksKind();
            input.nksVersion = tags.nksVersion();
            mapping = tags.nksMapping();
        }
        if (!NKS_PresetConverter::convert(input, &data, mapping))
            AM_STD::log("NKS_PresetConverter::convert returned false with Preset %s", name.c_str());

        std::vector<AM_ControllerLayoutPage> pages;
        if (AM_AudioMan* engine = view->getAudioMan())
            engine->getControllerLayout(5, ControllerAssignmentChunk::kSlotsPerPage, pages);
        data.controllerAssignments = ControllerAssignmentChunk::buildFromLayout(pages);
        data.setPluginState(program.data(), program.size());

        NKS_File file(&riff, &data);
        AM_STD::log("saving nks preset %s", path.string().c_str());
        if (nksCommitter_ != nullptr) {
            // A conversion's files are written, flushed and put in place on the committer's
            // thread: none of the disk's waits falls on a tick.
            file.fill();
            nksCommitter_->commitWritten(path, [parts](const fs::path& temporary, std::string* error) {
                try {
                    NKS_File(&parts->riff, &parts->data).saveFilledTo(temporary);
                    return true;
                } catch (const std::exception& e) {
                    *error = e.what();
                    return false;
                }
            });
        } else {
            file.write(path);
        }
        return true;
    } catch (const AM_Exception& e) {
        AM_STD::log("Error while trying to write nks file! %s\n", e.what());
    } catch (const RIFF::Exception& e) {
        AM_STD::log("Error while trying to write nks file!\n");
        AM_STD::log("RIFF::Exception: %s", e.Message.c_str());
    } catch (const std::exception& e) {
        AM_STD::log("Error while trying to write nks file! %s\n", e.what()[0] != '\0' ? e.what() : "Unknown exception");
    } catch (...) {
        AM_STD::log("Error while trying to write nks file! %s\n", "Unknown exception");
    }
    return false;
}

// ---- converting a selection ----------------------------------------------------------------------------

void ModulePresetList::clearAbandonedNKSFiles(const fs::path& folder) {
    // The new content of a conversion that died before it put a file in place is of no use, nor
    // is the probe file of a save's test write that it left.
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::optional<fs::path> target = AM_STD::abandonedTemporaryTarget(it->path());
        std::error_code ignored;
        const bool ours = (target && (target->extension() == ".nksf" || target->extension() == ".nksfx")) ||
                          AM_Presets::isAbandonedTransferCopy(it->path());
        if (ours && !it->is_symlink(ignored) && it->is_regular_file(ignored))
            fs::remove(it->path(), ignored);
    }
}

namespace {

// What the export needs of a row, copied: listing replaces the rows while the export runs.
struct ExportItem {
    int64_t id;
    std::string name;
    fs::path file;
    PresetTreePath folder;  // the row's directory folder in the tree
    fs::path target;        // where the converted preset goes
};

}  // namespace

bool ModulePresetList::exportNKS(const std::vector<const PresetListItem*>& rows) {
    AM_View_Interface* view = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
    if (rows.empty() || view == nullptr)
        return false;
    if (batch_ != nullptr && !batch_->isFinished()) {
        AM_STD::log("ERROR: another command over presets is running; the conversion is not started.");
        return false;
    }
    const int32_t kind = view->getPresetSaveKind();
    const std::string extension = owner_->isInstrument() ? ".nksf" : ".nksfx";
    auto folderOf = [this](const fs::path& file) {
        return root_ != nullptr ? dynamic_cast<PresetFileFolder*>(root_->findFileFolderByPath(file.parent_path())) : nullptr;
    };

    // First pass: where each preset goes, and which targets exist already.
    auto items = std::make_shared<std::vector<ExportItem>>();
    fs::path nksFolder;
    std::vector<size_t> existing;
    for (const PresetListItem* row : rows) {
        const PresetListItem::Data* data = row != nullptr ? row->data() : nullptr;
        if (data == nullptr)
            continue;
        bool seen = false;
        for (const ExportItem& item : *items)
            seen = seen || item.id == data->id;
        if (seen)
            continue;
        std::string folder = data->databasePath().string();
        if (!folder.empty() && folder.front() != '\\')
            folder = "\\" + folder;
        // The NKS folder is asked for once (its checks read the disk); every name goes into it.
        fs::path target;
        if (kind == kSaveKindNKS && !nksFolder.empty() && !fs::path(data->name).has_parent_path())
            target = nksFolder / fs::path(data->name + extension);
        else
            target = makeSavePath(data->name, folderOf(row->getPath()), kind).path;
        if (kind == kSaveKindNKS && nksFolder.empty())
            nksFolder = target.parent_path();
        ExportItem item{data->id, data->name, row->getPath(), folder, target};
        if (item.target.empty() && kind == kSaveKindNKS) {
            AM_Native::messageBox("Error", "Can't access NKS directory", {"OK"}, AM_Platform::kIconError);
            return false;
        }
        if (item.target.empty()) {
            AM_STD::logFormat("ERROR: '{}' has no folder to be saved into and is not converted.", item.file.string());
            continue;
        }
        std::error_code error;
        if (fs::exists(fs::symlink_status(item.target, error)))
            existing.push_back(items->size());
        items->push_back(std::move(item));
    }
    if (items->empty())
        return false;
    if (!existing.empty()) {
        std::string title, text;
        if (existing.size() == 1) {
            const ExportItem& item = (*items)[existing.front()];
            title = item.target.filename().string() + " already exists.";
            text = "preset '" + item.target.filename().string() + "' already exists at '" + item.target.parent_path().string() + "'.";
        } else {
            title = std::to_string(existing.size()) + " presets already exists.";
            text = std::to_string(existing.size()) + " of " + std::to_string(items->size()) + " presets already exists.";
        }
        const bool offerSkip = items->size() > 1 && existing.size() < items->size();
        const std::vector<std::string> labels = offerSkip ? std::vector<std::string>{"Replace", "Skip", "Cancel"}
                                                          : std::vector<std::string>{"Replace", "Cancel"};
        const std::string answer = AM_PresetEdits::ask(title, text + "\nWhat to do?", labels, "Cancel");
        if (answer == "Cancel")
            return false;
        if (answer == "Skip")
            for (auto it = existing.rbegin(); it != existing.rend(); ++it)
                items->erase(items->begin() + std::ptrdiff_t(*it));
    }

    // NKS files are flushed and renamed on a thread of their own, many together, so that a disk
    // that is slow to flush holds up no tick; the run ends once every file is in place.
    std::shared_ptr<AM_STD::AtomicFileCommitter> committer;
    if (kind == kSaveKindNKS) {
        clearAbandonedNKSFiles(nksFolder);
        committer = std::make_shared<AM_STD::AtomicFileCommitter>();
    }
    nksCommitter_ = committer;

    // The user's sound and current preset, put back at the end however the batch ends.
    struct Kept {
        std::vector<uint8_t> state;
        std::string name, extension;
        std::optional<int64_t> id;
        PresetTreePath directory;
    };
    auto kept = std::make_shared<Kept>(Kept{view->getStateInfo("Presets"), currentName_, currentExtension_, currentID_, directoryFolderPath_});

    auto convert = [this, items, folderOf](size_t index) {
        const ExportItem& item = (*items)[index];
        // A preset that does not load is not saved: its file would get the previous sound.
        if (!loadPresetOfType(item.file)) {
            AM_STD::logFormat("ERROR: '{}' could not be loaded and is not converted.", item.file.string());
            return false;
        }
        // The tree may have been rebuilt since the last preset: its folder is looked up again.
        return savePreset(item.name, true, true, folderOf(item.file));
    };
    auto end = [this, kept, extension, kind, committer](size_t saved, size_t, bool cancelled) {
        if (committer != nullptr) {
            // What was converted is counted once it is in place.
            committer->wait();
            if (nksCommitter_ == committer)
                nksCommitter_.reset();
            saved = 0;
            for (const AM_STD::AtomicFileCommitter::Result& result : committer->takeResults()) {
                if (result.replaced)
                    ++saved;
                else
                    AM_STD::log("Error while trying to write nks file! %s: %s\n", result.path.string().c_str(), result.error.c_str());
            }
        }
        AM_View_Interface* v = owner_ != nullptr ? owner_->getViewInterface() : nullptr;
        if (v != nullptr && !kept->state.empty() &&
            !v->setStateInfo(reinterpret_cast<const char*>(kept->state.data()), int32_t(kept->state.size()), "Presets", 0))
            AM_STD::log("ERROR: the sound from before the conversion could not be given back to the engine.");
        setCurrentPreset(kept->name, kept->extension, kept->id);
        if (owner_ != nullptr)
            owner_->requestRedrawAll();
        sendModuleMessage(kMsgFolderContentsChanged);
        sendModuleMessage(kMsgPresetsChanged);
        if (cancelled)
            AM_STD::logFormat("The conversion was cancelled after {} presets.", saved);
        if (kind == kSaveKindNKS && saved > 0) {
            char message[512];
            std::snprintf(message, sizeof(message),
                          "%d presets saved as %s. Please go to preferences in your NKS host and Rescan the %s preset directory.",
                          int(saved), extension.c_str(), productName_.c_str());
            AM_PresetEdits::showBox(owner_, "Preset Conversion", message);
        }
        notifyFoldersChanged();
        if (root_ != nullptr)
            if (PresetFolder* folder = kept->directory == root_->getPath() ? root_.get() : root_->findFolderByPath(kept->directory))
                setDirectoryFolder(folder);
    };
    batch_ = std::make_shared<AM_PresetBatch>(owner_, "Converting presets", items->size(), convert, end);
    if (committer != nullptr)
        batch_->setPending([committer] { return committer->busy(); });
    return true;
}
