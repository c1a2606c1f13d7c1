#pragma once
// Browser folders leaving the editor: the clipboard items of a folder (its directory, or a
// promise of its presets as a folder of files or as one ZIP archive), keeping such a promise at a
// destination (asking what to do when the name is taken), writing a folder's presets as files,
// packing a folder tree or a directory into a ZIP archive, and unpacking a dropped ZIP archive
// into a directory after checking its presets. Every name taken from a folder or an archive is
// made a safe single file name and every target is checked to stay inside its destination.
// Archives are written to hidden temporary files and renamed at the end, so an export that stops
// leaves no half archive. GUI thread only.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/AM_ClipboardItem.h"
#include "gui/AM_FileArchiveProgress.h"

class ModulePresetList;
class PresetFolder;
class PresetFileFolder;

namespace AM_Browser {

// Export kinds (the folder pane's drag modes).
enum ExportKind : int32_t { kExportPlain = 0, kExportShift = 1, kExportZip = 2 };

// The name a promise of the folder creates: the sort name with the characters a file name may
// not hold blanked, a leading "." made "_", trimmed; "folder" when nothing is left.
std::string safeFolderName(const std::string& sortName);
// "Folder", "ZipArchive" or "File" for the item's content type.
std::string kindName(int32_t contentType);

// The progress of an export of more than 100 presets: shown through message 62, stopped by
// cancel() (from any thread).
class ExportProgress final : public AM_FileArchive::Progress {
public:
    void setStage(const std::string& text) override;
    void setPercent(float value) override { percent_ = value; }
    void setDone() override { done_ = true; }
    void setCurrent(int32_t n) override { current_ = n; }
    void setTotal(int32_t n) override { total_ = n; }
    const char* getStage() const override { return stage_.c_str(); }
    float getPercent() const override { return percent_; }
    bool isDone() const override { return done_; }
    int32_t getCurrent() const override { return current_; }
    int32_t getTotal() const override { return total_; }
    void cancel() { cancelled_ = true; }
    bool isCancelled() const { return cancelled_; }
    // Called on the GUI thread after every preset written: where the view that shows the
    // progress lets its events (a click on Cancel) through.
    std::function<void(ExportProgress&)> onStep;

private:
    std::string stage_;
    std::atomic<float> percent_{0};
    std::atomic<bool> done_{false}, cancelled_{false};
    std::atomic<int32_t> current_{0}, total_{0};
};
// Exports of more presets than this show their progress.
inline constexpr int32_t kExportProgressThreshold = 100;

// The folder's clipboard items for the export kind (PresetFolder::getClipboardItems).
void getClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser,
                       int32_t exportKind);
// Keeps the promise of an item of the folder at the destination: the path made, or none.
std::vector<std::filesystem::path> getPromisedPaths(PresetFolder& folder, AM_Clipboard::Item& item,
                                                    const std::filesystem::path& destination);
// The folder's content at the target: its presets as files (a directory folder: a ZIP archive).
void writeContentTo(PresetFolder& folder, AM_Clipboard::Item& item, const std::filesystem::path& target);

// Writes the folder's presets and its subfolders as files below the target; the item records
// each new file's source under the new file's path. False when the export was cancelled or the
// target could not be made.
bool copyPresetFiles(AM_Clipboard::Item& item, const std::filesystem::path& target, PresetFolder& folder, size_t maxNameLength);
// Writes the folder, its presets and every folder below it into a new ZIP archive; false (and no
// archive) when it cannot be made or the export was cancelled.
bool packIntoZip(const std::filesystem::path& archive, PresetFolder& folder);
// The names from the top folder down to the folder, joined as a relative path.
std::filesystem::path archivePathOf(const PresetFolder& folder, const PresetFolder& top);
// Packs the folder's directory into a new ZIP archive at the target.
bool packDirectory(const std::filesystem::path& directory, const std::filesystem::path& target);
// Checks the archive's presets against the product and module and unpacks it into the
// destination; the new top-level folders and files are appended to newPaths.
bool unpackArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   std::vector<std::filesystem::path>& newPaths, const std::string& product, const std::string& module);
// The presets as one ZIP archive "Presets.zip" (or the next free numbered name) in the
// destination, each under its file name (equal names numbered); none when it cannot be made.
std::vector<std::filesystem::path> writePresetArchive(const std::vector<std::filesystem::path>& presets,
                                                      const std::filesystem::path& destination);

// The view that keeps promises of items it made.
class PromiseTarget {
public:
    virtual ~PromiseTarget() = default;
    virtual std::vector<std::filesystem::path> keepPromise(AM_Clipboard::Item& item, const std::filesystem::path& destination) = 0;
};
// The promiser items hold: it reaches its target only while the target's lifetime token lives,
// and gives no paths once the target is gone. Links live as long as the program.
class PromiseLink final : public AM_Clipboard::Promiser {
public:
    static PromiseLink* make(PromiseTarget* target, std::weak_ptr<const void> lifetime);
    std::vector<std::filesystem::path> providePaths(const AM_Clipboard::Item& item, const std::filesystem::path& destination) override;

private:
    PromiseLink(PromiseTarget* target, std::weak_ptr<const void> lifetime) : target_(target), lifetime_(std::move(lifetime)) {}
    PromiseTarget* target_;
    std::weak_ptr<const void> lifetime_;
};

// The promise of a list's selected presets as one archive (a Shift+Alt drag of the preset list).
class PresetArchivePromise final : public PromiseTarget {
public:
    explicit PresetArchivePromise(ModulePresetList* list);
    // The promised item (content type 2, "DropName" "Presets.zip").
    AM_Clipboard::Item makeItem();
    std::vector<std::filesystem::path> keepPromise(AM_Clipboard::Item& item, const std::filesystem::path& destination) override;
    PromiseLink* link() const { return link_; }

private:
    ModulePresetList* list_;
    std::shared_ptr<const void> lifetime_;
    PromiseLink* link_;
};

}  // namespace AM_Browser
