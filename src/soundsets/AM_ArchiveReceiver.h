#pragma once
// The editor's entry to the sound-set operations. While sound-set archives or folders are dragged
// over the editor the view manager hands the drag to a receiver, which checks each archive against
// the running product, tells what a drop would do (install; with Shift unpack or pack) or why it
// is refused, and on the drop starts the task on a worker thread. The view manager's timer drives
// the task's questions and its completion on the GUI thread. "Install Soundset..." reaches the same
// installation through a file dialog.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/AM_TimerClient.h"
#include "gui/AM_DragDrop.h"
#include "soundsets/AM_SoundsetConfig.h"
#include "soundsets/AM_ThreadContext.h"

class AM_ViewMan;
class ModulePresetList;

namespace AM_FileArchive {
class Reader;
}

// What a sound set is checked against: the product's names and its packed version.
struct AM_ArchiveProduct {
    std::string product;
    std::string folderProduct;
    uint32_t version = 0;  // major * 65536 + minor * 256 + patch
};

class AM_ArchiveReceiver : public AM_DragDrop::Receiver, public AM_TimerClient {
public:
    explicit AM_ArchiveReceiver(AM_ViewMan* viewMan);
    ~AM_ArchiveReceiver() override;

    void dragEntered(AM_DragDrop::Session& session) override;
    DropFeedback dragHover(AM_DragDrop::Session& session) override;
    bool drop(AM_DragDrop::Session& session) override;
    bool onTimer() override;

    bool checkArchives(const std::vector<std::filesystem::path>& paths);
    bool checkFolders(const std::vector<std::filesystem::path>& paths);
    // Whether the opened sound set may go into the product (each refusal is logged).
    static bool checkProduct(const AM_FileArchive::Reader& reader, const AM_ArchiveProduct& product);
    void takeName(const AM_FileArchive::Reader& reader);
    bool startInstall(const std::vector<std::filesystem::path>& paths);
    // "Install Soundset...": a file dialog, the check, then the installation.
    static void chooseAndInstallSoundset(AM_ViewMan* viewMan);

    bool hasRunningWorker() const;
    // Escape: a running install stops after its current entry; false when none runs.
    bool cancelOperation();
    // The completion's last step: the folder named like the last installed title below the
    // list's "User" folder is selected and listed; false when there is none.
    static bool selectInstalledFolder(ModulePresetList& list, const std::vector<std::string>& installedTitles);
    const std::string& name() const { return name_; }
    const std::shared_ptr<AM_FileArchive::ThreadContext>& context() const { return context_; }

private:
    AM_ArchiveProduct product() const;
    AM_FileArchive::ProductIdentity identity() const;
    bool blocked() const;
    void announce(const std::shared_ptr<AM_FileArchive::Progress>& progress);

    bool incompatible_ = false;
    bool checked_ = false;
    AM_ViewMan* viewMan_ = nullptr;
    std::string name_;
    bool isFolders_ = false;
    std::shared_ptr<AM_FileArchive::ThreadContext> context_;
    bool registered_ = false;
    // Ends the library's bulk change of an install whose completion never ran (the receiver went first).
    std::function<void()> endBulkChange_;
};
