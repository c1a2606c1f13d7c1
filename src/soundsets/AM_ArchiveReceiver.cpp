/*
 * Takes soundset archives and folders dropped on the editor or picked in a file dialog, checks
 * them against the running product and starts a worker that installs, unpacks or packs them.
 * Entering a drag opens the items once and keeps the verdict, which hovering turns into a message
 * and a drop relies on. A drop creates a thread context, announces its progress to the controls
 * and then starts the worker. The timer ticks that context until it reports finished, then drops
 * it and has the view manager release the receiver. Hooks registered at the end let other code
 * reach all this through interfaces.
 */
#include "soundsets/AM_ArchiveReceiver.h"
#include "soundsets/AM_SoundSets.h"

#include <chrono>
#include <exception>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "controls/AM_Controls.h"
#include "engine/manager/AM_AudioMan.h"
#include "engine/presets/AM_ClipboardType.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "gui/AM_ClipboardItem.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Interface.h"
#include "platform/AM_NativeDialogs.h"
#include "presetdb/AM_PresetDatabase.h"
#include "presets/ModulePresetList.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Install.h"
#include "soundsets/AM_SoundsetDialogs.h"
#include "soundsets/AM_Unpack.h"
#include "soundsets/AM_Verify.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;

namespace {

constexpr int32_t kProgressMessage = 62;
constexpr int32_t kModuleFolderMessage = 73;
constexpr int32_t kShiftKey = 1;
constexpr int32_t kAnyEffect = 7;  // 1, move and copy

// The empty list is static so that a reference can be returned for a null item too.
const std::vector<fs::path>& pathsOf(const AM_Clipboard::Item* item) {
    static const std::vector<fs::path> none;
    return item ? item->paths() : none;
}

}  // namespace

// Without a view manager the receiver is not registered as a client, and the product it compares
// archives with stays at its defaults.
AM_ArchiveReceiver::AM_ArchiveReceiver(AM_ViewMan* viewMan) : viewMan_(viewMan) {
    if (viewMan_) {
        viewMan_->registerClient(this);
        registered_ = true;
    }
}

AM_ArchiveReceiver::~AM_ArchiveReceiver() {
    if (registered_ && viewMan_)
        viewMan_->unregisterClient(this);
    // No context means that no operation was started or that onTimer already dropped the finished
    // one, so there is nothing to wait for.
    if (!context_) {
        if (endBulkChange_)
            endBulkChange_();
        return;
    }
    // The editor goes: the worker stops after its current entry, a waiting question is answered
    // "stop", and the worker is joined when it ends within a second (else it ends on its own,
    // holding its context).
    context_->cancel();
    context_->abandon();
    // Polls every 2 ms, about 500 times at most, so closing the editor is held up for roughly a
    // second and no longer.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (context_->state() != ThreadContext::Ended && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Joining only after the state is Ended keeps this from blocking on a worker that is still
    // busy with a long entry.
    if (context_->state() == ThreadContext::Ended && context_->thread && context_->thread->joinable())
        context_->thread->join();
    // Still set only when the install's completion callback has not run, since that callback
    // clears it first. Without this call the library would stay in its bulk change.
    if (endBulkChange_)
        endBulkChange_();
}

// The version is turned into an unsigned number here because checkProduct compares it with the
// unsigned minimum stored in the archive.
AM_ArchiveProduct AM_ArchiveReceiver::product() const {
    AM_ArchiveProduct p;
    if (const ProcessDescription* description = viewMan_ ? viewMan_->getProcessDescription() : nullptr) {
        p.product = description->productName;
        p.folderProduct = description->folderName;
        p.version = static_cast<uint32_t>(description->packedVersion);
    }
    return p;
}

ProductIdentity AM_ArchiveReceiver::identity() const {
    ProductIdentity id;
    if (const ProcessDescription* description = viewMan_ ? viewMan_->getProcessDescription() : nullptr)
        id.assign(*description);
    return id;
}

// A thread stays joinable after its function has returned, until it is joined. A worker that has
// ended but was not yet joined therefore still counts as running here and keeps new drops out.
bool AM_ArchiveReceiver::hasRunningWorker() const {
    return context_ && context_->thread && context_->thread->joinable();
}

bool AM_ArchiveReceiver::cancelOperation() {
    // Installs stop between entries; unpacking and packing run to their end (their questions
    // can stop them).
    if (!hasRunningWorker() || context_->state() == ThreadContext::Ended ||
        !dynamic_cast<InstallThreadContext*>(context_.get()))
        return false;
    AM_STD::log("soundset operation cancelled by user.");
    // This only requests the stop. The context stays in place, and further drops stay blocked,
    // until the worker has ended and onTimer sees it finished.
    context_->cancel();
    return true;
}

// Only the last title counts: after installing "A" and "B" the folder "B" below "User" is listed.
// With no titles, an empty last title, or either folder missing, the list keeps its selection and
// the answer is false.
bool AM_ArchiveReceiver::selectInstalledFolder(ModulePresetList& list, const std::vector<std::string>& installedTitles) {
    if (installedTitles.empty() || installedTitles.back().empty() || !list.getRootFolder())
        return false;
    PresetFolder* user = list.getRootFolder()->findFolderByName("User", true);
    PresetFolder* installed = user ? user->findFolderByName(installedTitles.back()) : nullptr;
    if (!installed)
        return false;
    list.listFolder(installed, true);
    return true;
}

// The view manager's current receiver need not be this one: a receiver made for the file dialog
// asks before it is handed over. Hence both are tested for a worker, along with the preset scan.
bool AM_ArchiveReceiver::blocked() const {
    if (!viewMan_)
        return hasRunningWorker();
    const auto* current = dynamic_cast<const AM_ArchiveReceiver*>(viewMan_->getArchiveReceiver());
    return (current && current->hasRunningWorker()) || hasRunningWorker() || viewMan_->isPresetScanRunning();
}

// The name fills the %1 of the hover messages. An archive without a title goes by its file name
// less the last extension, so "Pads.ovra-soundset" shows as "Pads".
void AM_ArchiveReceiver::takeName(const Reader& reader) {
    if (std::optional<std::string> title = reader.getUserString("title"))
        name_ = *title;
    else
        name_ = reader.getPath().stem().string();
}

// Three keys decide: main_product and sub_product must be present, while min_product_version is
// tested only when the archive has it. Each refusal is logged with its reason, as the caller gets
// no more than false.
bool AM_ArchiveReceiver::checkProduct(const Reader& reader, const AM_ArchiveProduct& product) {
    const std::string soundset = reader.getTitle();
    try {
        const std::optional<std::string> main = reader.getUserString("main_product");
        if (!main) {
            // Archives of NKS previews alone carry no config; none is accepted here.
            AM_STD::logFormat("ERROR: soundset '{}' hasn't required key '{}'.", soundset, "main_product");
            return false;
        }
        bool sibling = false;
        if (*main != product.product) {
            // The exception works one way: VexaMX accepts Vexa2 archives, but Vexa2 does not
            // accept VexaMX ones. The sibling flag then selects the stricter subproduct test
            // below.
            if (product.product == "VexaMX" && *main == "Vexa2") {
                AM_STD::log("NOTE: found VexaMX compatible soundset");
                sibling = true;
            } else {
                AM_STD::logFormat("ERROR: soundset '{}' product {} not compatible with product {}.", soundset, *main,
                                  product.product);
                return false;
            }
        }
        // An equal version passes: with a minimum of 5, version 5 is accepted and version 4
        // refused.
        if (std::optional<uint32_t> required = reader.getUser<uint32_t>("min_product_version");
            required && product.version < *required) {
            AM_STD::logString(fmt::format(
                "ERROR: product version {} is smaller than required value {} in soundset '{}' key '{}'.",
                product.version, *required, soundset, "min_product_version"));
            return false;
        }
        const std::optional<std::vector<std::string>> list = reader.getUser<std::vector<std::string>>("sub_product");
        if (!list) {
            AM_STD::logFormat("ERROR: soundset '{}' hasn't required key '{}'.", soundset, "sub_product");
            return false;
        }
        // A sibling archive must list "Vexa2" and nothing else; a list of "Vexa2" and one more
        // entry is refused. For the product's own archives it is enough that its folder product
        // appears anywhere in the list.
        if (sibling) {
            if (list->size() != 1 || list->front() != "Vexa2") {
                AM_STD::logFormat("ERROR: can only install Vexa2 only soundsets in VexaMX. Soundset '{}' has subproduts "
                                  "'{}'.",
                                  soundset, fmt::join(*list, ", "));
                return false;
            }
        } else if (std::find(list->begin(), list->end(), product.folderProduct) == list->end()) {
            AM_STD::logFormat("ERROR: subproduct {} not compatible with soundset '{}' subproducts '{}'.",
                              product.folderProduct, soundset, fmt::join(*list, ", "));
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        // A key whose value cannot be read as the requested type may throw. Turning that into a
        // refusal keeps a malformed configuration from breaking out of the drag handling.
        AM_STD::logFormat("ERROR: soundset '{}' produced error {}", soundset, std::string(e.what()));
        return false;
    }
}

// One bad archive refuses the whole list, and checking stops there. An empty list passes, which is
// why drop tests for empty paths again before it installs.
bool AM_ArchiveReceiver::checkArchives(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        std::unique_ptr<Reader> reader = createReader(path);
        if (!reader) {
            AM_STD::logFormat("ERROR: no reader for path '{}'", path.string());
            return false;
        }
        if (!reader->open(path, false, [](const fs::path&) { return false; })) {
            AM_STD::logFormat("ERROR: reader could not open path '{}'", path.string());
            return false;
        }
        // Taken before the product check so that the "not compatible" message can name the archive
        // that failed it. With several good archives the last one's name is shown.
        takeName(*reader);
        if (!checkProduct(*reader, product())) {
            AM_STD::logFormat("ERROR: archive '{}' does not conform to plugin.", path.string());
            return false;
        }
    }
    return true;
}

bool AM_ArchiveReceiver::checkFolders(const std::vector<fs::path>& paths) {
    for (const fs::path& path : paths) {
        // A plain folder without a configuration file is turned away here, before a reader is
        // created for it.
        if (!hasConfigFile(path)) {
            AM_STD::logFormat("ERROR: path '{}' is not an archive.", path.string());
            return false;
        }
        std::unique_ptr<Reader> reader = createReader(path);
        if (!reader) {
            AM_STD::logFormat("ERROR: could not create reader for archive '{}'.", path.string());
            return false;
        }
        // The check reads the configuration alone, however large the folder: the listing and the
        // CRCs are worked out at the drop, on the worker.
        if (auto* folder = dynamic_cast<DIR::Reader*>(reader.get())) {
            folder->setComputeCrc(false);
            folder->setConfigOnly(true);
        }
        if (!reader->open(path, false, [](const fs::path&) { return false; })) {
            AM_STD::logFormat("ERROR: could not load archive '{}'.", path.string());
            return false;
        }
        takeName(*reader);
        if (!checkProduct(*reader, product())) {
            AM_STD::logFormat("ERROR: archive '{}' does not conform to plugin.", path.string());
            return false;
        }
    }
    return true;
}

// The files are opened here and not in dragHover, which is called repeatedly and uses the stored
// results. Archives are looked for first, and folders only when there are none.
void AM_ArchiveReceiver::dragEntered(AM_DragDrop::Session& session) {
    isFolders_ = false;
    if (const AM_Clipboard::Item* archives = session.findItem(AM_Clipboard::soundSet)) {
        incompatible_ = !checkArchives(archives->paths());
        // Records that a check took place, not that it succeeded; the verdict itself is in
        // incompatible_.
        checked_ = true;
    } else if (const AM_Clipboard::Item* folders = session.findItem(AM_Clipboard::directory)) {
        incompatible_ = !checkFolders(folders->paths());
        isFolders_ = true;
        checked_ = true;
    }
}

// The tests run from general to specific: another receiver's worker, a preset scan, this
// receiver's own worker, then the verdict on the dragged items. The first that applies decides the
// message, so a good archive still shows "operation in progress" while a worker runs.
DropFeedback AM_ArchiveReceiver::dragHover(AM_DragDrop::Session& session) {
    DropFeedback feedback;
    const auto* current = viewMan_ ? dynamic_cast<const AM_ArchiveReceiver*>(viewMan_->getArchiveReceiver()) : nullptr;
    if (current && current != this && current->hasRunningWorker())
        return feedback;
    if (viewMan_ && viewMan_->isPresetScanRunning()) {
        feedback.message = "blocked during preset scan";
        return feedback;
    }
    if (hasRunningWorker()) {
        feedback.message = "operation in progress";
        AM_DragDrop::Session::chooseDropEffect(feedback, session, 0, true);
        return feedback;
    }
    if (!checked_)
        return feedback;
    feedback.insert = name_;
    if (incompatible_) {
        feedback.message = "'%1' not compatible";
        AM_DragDrop::Session::chooseDropEffect(feedback, session, 0, true);
        return feedback;
    }
    // The key is read on each hover, so pressing or releasing shift during the drag changes the
    // message. Drop reads it again and follows the state at that moment.
    if (session.getKeys() & kShiftKey)
        feedback.message = isFolders_ ? "pack '%1'" : "unpack '%1'";
    else
        feedback.message = "install '%1'";
    AM_DragDrop::Session::chooseDropEffect(feedback, session, kAnyEffect, true);
    return feedback;
}

void AM_ArchiveReceiver::announce(const std::shared_ptr<Progress>& progress) {
    if (viewMan_ && viewMan_->getRootControl()) {
        // The message carries the address of this local pointer, valid only until the function
        // returns. A control that wants to follow the progress must copy the shared pointer while
        // handling the message.
        std::shared_ptr<Progress> shared = progress;
        viewMan_->getRootControl()->sendMessage(0xFFFFFFFFu, kProgressMessage, 0, &shared);
    }
}

bool AM_ArchiveReceiver::drop(AM_DragDrop::Session& session) {
    // Asked again because a scan or another operation may have started since the last hover.
    if (blocked()) {
        AM_STD::log("ERROR: on drop blocked.");
        return false;
    }
    if (!checked_ || incompatible_) {
        AM_STD::log("ERROR: on drop archive rejected.");
        return false;
    }
    const AM_Clipboard::Item* folders = session.findItem(AM_Clipboard::directory);
    const AM_Clipboard::Item* archives = session.findItem(AM_Clipboard::soundSet);
    // Shift with folders packs them, shift with archives unpacks them, and without shift either
    // kind is installed.
    if ((session.getKeys() & kShiftKey) && isFolders_) {
        if (!folders) {
            AM_STD::log("ERROR[pack]: no folders in clipboard.");
            return false;
        }
        if (folders->paths().empty()) {
            AM_STD::log("ERROR[pack]: folder list empty.");
            return true;
        }
        std::shared_ptr<VerifyThreadContext> context = VerifyThreadContext::create();
        context->overwriteMode = Ask;
        context->productIdentity = identity();
        std::shared_ptr<SharedProgress> progress = SharedProgress::create();
        // The context is stored and the progress announced before the thread starts, so the
        // controls know the progress object by the time the worker reports to it. The unpack and
        // install paths keep the same order.
        context_ = context;
        announce(progress);
        context->thread = startVerifyAndPack(folders->paths(), progress, context);
        return true;
    }
    if (session.getKeys() & kShiftKey) {
        if (!archives) {
            AM_STD::log("ERROR[unpack]: no archive in clipboard.");
            return false;
        }
        std::shared_ptr<PackThreadContext> context = PackThreadContext::create();
        context->overwriteMode = Ask;
        std::shared_ptr<SharedProgress> progress = SharedProgress::create();
        context_ = context;
        announce(progress);
        context->thread = startUnpack(std::nullopt, progress, context, archives->paths());
        return true;
    }
    const std::vector<fs::path>& paths = folders ? folders->paths() : pathsOf(archives);
    if (paths.empty())
        return false;
    return startInstall(paths);
}

// Runs in three parts: open a bulk change on the library if it is ready, prepare what happens on
// completion, then start the worker. The library is optional throughout, and a null database skips
// the steps that need it.
bool AM_ArchiveReceiver::startInstall(const std::vector<fs::path>& paths) {
    std::shared_ptr<InstallThreadContext> context = InstallThreadContext::create();
    context->overwriteMode = Backup;
    context->productIdentity = identity();
    // A reference into the context, which stays alive for the whole function through the local
    // shared pointer.
    const ProductIdentity& id = context->productIdentity;
    const SPath backups = SFindDirectory(kDirBackups, kDomainShared, id.maker, id.product, id.productFolder,
                                         kCreateIfMissing);
    // The library takes the written presets in; a library that is not ready (a scan runs, which
    // the drop refuses, or none is open) is left to its own next scan.
    ModulePresetList* list = nullptr;
    std::shared_ptr<AM_Presets::Database> database;
    if (viewMan_ && viewMan_->getViewInterface())
        list = viewMan_->getViewInterface()->findPresetListener("Presets");
    if (list && list->getDatabase() && list->getDatabase()->impl() &&
        list->getDatabase()->impl()->state() == AM_Presets::kStateReady)
        database = list->getDatabase();
    if (database) {
        // A library that another connection keeps writing longer than the bulk change waits is
        // left out: the install goes ahead, and the completion's rescan takes the presets in.
        try {
            database->impl()->beginBulkChange();
            // The closure holds its own shared pointer, so the library cannot go away before the
            // bulk change is ended, whether by the completion callback or by the destructor.
            endBulkChange_ = [database] { database->impl()->endBulkChange(); };
        } catch (const AM_Sqlite::sqlite_exception& e) {
            AM_STD::logFormat("NOTE: the preset library is busy ({}); the soundset is installed without it and the library "
                              "takes the new presets in at its next scan.",
                              std::string(e.what()));
            database = nullptr;
        }
    }
    // The callback is stored in the context itself. Capturing a shared pointer there would make
    // the context own itself, and it would never be freed.
    std::weak_ptr<InstallThreadContext> weak = context;
    AM_ViewMan* viewMan = viewMan_;
    context->onInstallFinished = [this, weak, viewMan, backups, list, database] {
        // Cleared first because the callback ends the bulk change itself further down; left set,
        // the destructor would end it a second time.
        endBulkChange_ = nullptr;
        std::shared_ptr<InstallThreadContext> done = weak.lock();
        if (!done)
            return;
        if (done->errorCount > 0)
            messageBox("ERROR During Installation",
                       fmt::format("{} errors during install, first error: {}", done->errorCount, done->firstError),
                       {"OK"}, 4);
        if (done->modifiedFilesFound) {
            const std::string answer = messageBox("Installation completed",
                                                  "Some modified files were found and have been backed up.\n",
                                                  {"OK", "Show..."}, 1);
            if (answer == "Show..." && backups)
                AM_FilesystemSupport::reveal(*backups);
        }
        if (database) {
            // The bulk change ends before the cache is refreshed and listeners are told, so that
            // they look at the library after the install's writes and not in the middle of them.
            database->impl()->endBulkChange();
            database->impl()->refreshFolderCache();
            database->impl()->notifyPresetsChanged(list);
            database->impl()->notifyFoldersChanged(list);
        }
        if (list && database)
            list->databaseStateChanged(database.get(), database->impl()->state(), false);
        // Not tied to the database: when the library was busy or not ready, this rescan is what
        // brings the new presets in.
        if (list)
            list->rescanFolders();
        if (viewMan && viewMan->getRootControl())
            for (const std::string& module : done->moduleNames) {
                // The message takes a pointer to a modifiable string, so each module name is
                // copied rather than handing out the constant list entry.
                std::string name = module;
                viewMan->getRootControl()->sendMessage(0xFFFFFFFFu, kModuleFolderMessage, 2048, &name);
            }
        // Comes last, after the rescan was requested, because it looks the installed folder up in
        // the list's folder tree.
        if (list)
            selectInstalledFolder(*list, done->installedTitles);
    };
    std::shared_ptr<SharedProgress> progress = SharedProgress::create();
    context_ = context;
    announce(progress);
    AfterInstall afterInstall;
    // Set only when there is a library; otherwise an empty function is passed on. It gets the
    // context as an argument instead of capturing it, which avoids another ownership cycle.
    if (database)
        afterInstall = [database](InstallThreadContext& done, Progress& progress) {
            if (done.replacedPresets.empty() && done.newPresets.empty())
                return;
            progress.setStage("scanning");
            database->impl()->rescanFiles(done.replacedPresets, done.newPresets, [&progress](int last, int current) {
                // File 50 of 200 gives 25 percent. A total of 0 reports 100 and avoids the
                // division by zero.
                progress.setPercent(last > 0 ? static_cast<float>(current) / static_cast<float>(last) * 100.0f : 100.0f);
            });
        };
    context->thread = AM_FileArchive::startInstall(paths, progress, context, std::move(afterInstall));
    return true;
}

bool AM_ArchiveReceiver::onTimer() {
    if (!context_)
        return true;
    if (context_->onGuiTick() == ThreadContext::Tick::Finished) {
        // Reset before the release, so this receiver no longer counts as having a worker and its
        // destructor returns early instead of cancelling and waiting.
        context_.reset();
        // The finished operation's receiver goes at the end of this timer pass.
        if (viewMan_ && viewMan_->getArchiveReceiver() == this)
            viewMan_->releaseArchiveReceiver();
    }
    return true;
}

// Does for a picked file what a drag and drop does for a dropped one: the same blocked test, the
// same archive check, the same install. Cancelling the dialog ends it without a receiver being
// made.
void AM_ArchiveReceiver::chooseAndInstallSoundset(AM_ViewMan* viewMan) {
    const SPath downloads = SFindDirectory(kDirDownloads, kDomainUser, "", "", "", kOnlyIfExisting);
    const std::optional<fs::path> chosen = AM_Platform::nativeDialogs().openFile(
        "Select Ovra Soundset", {{"Ovra Soundset", "ovra-soundset"}},
        downloads ? std::optional<fs::path>(*downloads) : std::nullopt);
    if (!chosen)
        return;
    // Held by a unique pointer until the checks are through, so each early return deletes the
    // receiver, which also unregisters it from the view manager.
    auto receiver = std::make_unique<AM_ArchiveReceiver>(viewMan);
    // A scan or an operation may have started while the dialog was open.
    if (receiver->blocked()) {
        AM_STD::log("ERROR: on drop blocked.");
        return;
    }
    if (!receiver->checkArchives({*chosen})) {
        messageBox("Could not Install", fmt::format("Soundarchive '{}' not compatible", chosen->stem().string()),
                   {"OK"}, 2);
        return;
    }
    // Ownership passes to the view manager with the next call, whichever way it answers, so after
    // a refusal the pointer must not be used.
    AM_ArchiveReceiver* taken = receiver.release();
    if (viewMan && !viewMan->setArchiveReceiver(taken))
        return;  // refused and deleted by the view manager
    taken->startInstall({*chosen});
    if (!viewMan)
        delete taken;
}

namespace AM_SoundSets {

namespace {

// The casts yield null for a null receiver or one of another type, and both questions then answer
// false. The object made by create belongs to the caller.
class ReceiverHooks final : public AM_ArchiveReceiverHooks {
public:
    AM_DragDrop::Receiver* create(AM_ViewMan* viewMan) override { return new AM_ArchiveReceiver(viewMan); }
    bool hasRunningWorker(AM_DragDrop::Receiver* receiver) override {
        const auto* own = dynamic_cast<AM_ArchiveReceiver*>(receiver);
        return own && own->hasRunningWorker();
    }
    bool cancelRunningWorker(AM_DragDrop::Receiver* receiver) override {
        auto* own = dynamic_cast<AM_ArchiveReceiver*>(receiver);
        return own && own->cancelOperation();
    }
};

class Installer final : public AM_SoundsetInstaller {
public:
    void chooseAndInstallSoundset(AM_ViewMan* viewMan) override { AM_ArchiveReceiver::chooseAndInstallSoundset(viewMan); }
    // Looks at the view manager's current receiver only, as there is no receiver of its own to
    // ask. Without a view manager it is never busy.
    bool isBusy(AM_ViewMan* viewMan) override {
        if (!viewMan)
            return false;
        const auto* own = dynamic_cast<AM_ArchiveReceiver*>(viewMan->getArchiveReceiver());
        return (own && own->hasRunningWorker()) || viewMan->isPresetScanRunning();
    }
};

}  // namespace

// The hooks store plain pointers, so the objects are static and last until the program ends.
// Calling this again sets the same pointers once more.
void registerControlTypes() {
    static ReceiverHooks hooks;
    static Installer installer;
    AM_ViewHooks::get().archiveReceivers = &hooks;
    AM_ControlHooks::get().soundsets = &installer;
}

}  // namespace AM_SoundSets
