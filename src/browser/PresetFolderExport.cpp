/*
 * Turns browser folders and preset selections into files for drag, drop and clipboard, and unpacks
 * dropped ZIP archives. A drag first gets items from getClipboardItems, some of which carry only a
 * promise; getPromisedPaths later picks a free target name and either packs a ZIP or has the
 * folder write its content there. Folder copies and ZIP packing share ExportRun for progress and
 * cancelling, and the preset ZIP writers share ArchiveFiles, which keeps file mappings open until
 * the writer has committed them. unpackArchive goes the other way in two passes, checking the
 * presets before it writes anything. Failures are logged or shown in a dialog and come back as
 * false or an empty path list.
 */
#include "browser/PresetFolderExport.h"

#include <fmt/format.h>

#include <deque>
#include <set>
#include <unordered_map>

#include "browser/AM_BrowserSupport.h"
#include "browser/PresetDirectoryFolders.h"
#include "engine/presets/AM_Parser.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "foundation/AM_Paths.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_Trash.h"
#include "presets/ModulePresetList.h"
#include "presets/PresetFolder.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Install.h"

namespace fs = std::filesystem;

namespace AM_Browser {

namespace {

constexpr int32_t kProgressMessage = 62;
// Files added to an archive between two writes of it, and the bytes held meanwhile.
constexpr int32_t kFilesPerCommit = 100;
// The cast comes before the shift so that the sum is done in 64 bits: 64 << 20 is 67,108,864
// bytes. Whichever of the two limits is reached first triggers the write.
constexpr uint64_t kBytesPerCommit = uint64_t(64) << 20;

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text made only of blanks has no first character to keep and yields an empty string, which
    // safeFolderName relies on for its fallback name.
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    // Both positions are inclusive, hence the + 1: for "  ab " first is 2 and last is 3, so two
    // characters are taken.
    return text.substr(first, last - first + 1);
}

// One export: its progress shown once it passes the threshold, stopped when cancelled.
class ExportRun {
public:
    ExportRun(ModulePresetList* list, int32_t total, const std::string& stage) {
        // At or below the threshold progress_ stays null; step() then always says go on and
        // cancelled() says no, so a small export runs without progress and cannot be cancelled.
        if (total <= kExportProgressThreshold)
            return;
        progress_ = std::make_shared<ExportProgress>();
        progress_->setTotal(total);
        progress_->setStage(stage);
        AM_ViewControl* root = list != nullptr && list->getOwner() != nullptr ? list->getOwner()->getRootControl() : nullptr;
        if (root != nullptr) {
            std::shared_ptr<AM_FileArchive::Progress> shared = progress_;
            // The message carries the address of a local shared_ptr. A receiver that wants to keep
            // the progress has to copy the pointer while the message is handled, since the local
            // ends with this block.
            root->sendMessage(0, kProgressMessage, 0, &shared);
        }
    }
    // Runs on every way out, so the progress is marked done after success, cancelling, an early
    // return or an exception alike.
    ~ExportRun() {
        if (progress_ != nullptr)
            progress_->setDone();
    }
    // A copy would mark the shared progress done when it is destroyed, while the real export is
    // still running.
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;
    // One preset written; false once the export is to stop.
    bool step() {
        // Without a progress object there is nothing to count or cancel, so the export simply
        // continues.
        if (progress_ == nullptr)
            return true;
        ++done_;
        progress_->setCurrent(done_);
        // The 3rd of 60 presets gives 5 percent. The lower bound of 1 keeps a total of zero from
        // dividing by zero.
        progress_->setPercent(100.0f * float(done_) / float(std::max(1, progress_->getTotal())));
        // The hook runs before the cancel flag is read, so a cancel set inside it stops the export
        // at this very preset.
        if (progress_->onStep)
            progress_->onStep(*progress_);
        return !progress_->isCancelled();
    }
    bool cancelled() const { return progress_ != nullptr && progress_->isCancelled(); }

private:
    std::shared_ptr<ExportProgress> progress_;
    int32_t done_ = 0;
};

ModulePresetList* listOf(const PresetFolder& folder) { return folder.getPresetList(); }

// Asks each folder for its rows only to size the progress before copying starts; copyFolderFiles
// asks for them again when it copies.
int32_t countRowsBelow(PresetFolder& folder) {
    int32_t count = 0;
    PresetFolder::forEachFolder(&folder, [&](PresetFolder& f) { count += static_cast<int32_t>(f.getItems().size()); });
    return count;
}

// A ZIP writer that adds mapped files and writes the archive so far every few files, so that
// neither the mapped files nor the writes pile up.
class ArchiveFiles {
public:
    ArchiveFiles(AM_FileArchive::Writer& writer, fs::path archive) : writer_(writer), archive_(std::move(archive)) {}
    // Returns whether the file went in. A failure is logged and leaves the archive usable, so the
    // caller decides whether to carry on with the next file.
    bool add(const fs::path& name, const fs::path& source) {
        std::error_code error;
        const uintmax_t size = fs::file_size(source, error);
        bool added = false;
        // An empty view is taken below as a file that cannot be read, so a file of zero bytes has
        // to be added as empty bytes instead.
        if (!error && size == 0) {
            added = writer_.addBytes(name, {}, false);
        } else if (!error) {
            AM_FileView view(source);
            if (!view.empty()) {
                added = writer_.addView(name, view, false);
                heldBytes_ += view.size();
                // The view is kept after it was handed to the writer, and the mapping is dropped
                // only in commit(). Letting it go here would unmap the data before the writer has
                // committed it.
                held_.push_back(std::move(view));
            }
        }
        if (!added)
            AM_STD::logFormat("ERROR: Could not add file '{}' to archive '{}'.", source.string(), archive_.string());
        // Failed files count towards the file limit too. The limits are tested after adding, so
        // one large file can take the held bytes past the limit before they are written.
        if (++sinceCommit_ >= kFilesPerCommit || heldBytes_ >= kBytesPerCommit)
            commit();
        return added;
    }
    void commit() {
        // The writer must commit before the views are cleared, as the entries added since the last
        // commit come from those mappings.
        writer_.commit();
        held_.clear();
        heldBytes_ = 0;
        sinceCommit_ = 0;
    }

private:
    AM_FileArchive::Writer& writer_;
    fs::path archive_;
    std::vector<AM_FileView> held_;
    uint64_t heldBytes_ = 0;
    int32_t sinceCommit_ = 0;
};

// The first free name among "name" and "<stem> <k><extension>" for k = 2, 3, ...
std::string numberedName(const std::string& name, const std::set<std::string>& taken) {
    // The name is returned but not entered in the set; the caller inserts it, and
    // writePresetArchive does so only once the file was really added.
    if (taken.count(name) == 0)
        return name;
    const fs::path path(name);
    const std::string stem = path.stem().string(), extension = path.extension().string();
    // With "Lead.x" and "Lead 2.x" taken, k = 2 fails and k = 3 gives "Lead 3.x". The set is
    // finite, so a free number is always found.
    for (int k = 2;; ++k) {
        std::string candidate = stem + " " + std::to_string(k) + extension;
        if (taken.count(candidate) == 0)
            return candidate;
    }
}

}  // namespace

void ExportProgress::setStage(const std::string& text) { stage_ = text; }

// Makes one path element out of a display name. A leading dot becomes an underscore, so ".Lead"
// turns into "_Lead" and is not hidden on systems that hide dot names; a name with nothing left
// becomes "folder", because an empty element would make the target the destination itself.
std::string safeFolderName(const std::string& sortName) {
    std::string name = AM_STD::sanitizeFileName(sortName);
    if (!name.empty() && name.front() == '.')
        name.front() = '_';
    name = trimmed(name);
    return name.empty() ? "folder" : name;
}

std::string kindName(int32_t contentType) {
    switch (contentType) {
    case AM_Clipboard::directory: return "Folder";
    case AM_Clipboard::zipArchive: return "ZipArchive";
    default: return "File";
    }
}

// Appends at most one item. A ZIP export and a folder without a directory of its own get a
// promise, with the wanted name under "DropName" and the files written only when the drop asks for
// them. A folder with a real directory hands out that path directly.
void getClipboardItems(PresetFolder& folder, std::vector<AM_Clipboard::Item>& items, AM_Clipboard::Promiser* promiser, int32_t exportKind) {
    auto* directory = dynamic_cast<PresetFileFolder*>(&folder);
    if (exportKind == kExportZip) {
        AM_Clipboard::Item item(AM_Clipboard::zipArchive, promiser);
        item.setUser("DropName", safeFolderName(folder.getSortName()) + ".zip");
        items.push_back(std::move(item));
    } else if (directory != nullptr) {
        // For a directory folder, other export kinds add no item at all, so the caller has to cope
        // with an unchanged list.
        if (exportKind == kExportPlain || exportKind == kExportShift)
            items.emplace_back(AM_Clipboard::directory, std::vector<fs::path>{directory->getDirectory()});
    } else {
        AM_Clipboard::Item item(AM_Clipboard::directory, promiser);
        item.setUser("DropName", safeFolderName(folder.getSortName()));
        items.push_back(std::move(item));
    }
}

// Keeps the promise made in getClipboardItems: settles the name, resolves a clash with an existing
// item, writes, and returns the one path written. An empty list means that nothing was delivered,
// whether by the user's choice, a failure or an exception, which is caught here so that it does
// not leave the drop.
std::vector<fs::path> getPromisedPaths(PresetFolder& folder, AM_Clipboard::Item& item, const fs::path& destination) {
    const std::string kind = kindName(item.getContentType());
    try {
        // The drop name comes from a folder or a drag: only a single safe name is used.
        std::string name = item.getUserString("DropName").value_or(std::string());
        // A missing or refused drop name is replaced by one built from the folder, with ".zip"
        // added only for archives.
        if (name.empty() || !AM_STD::isSafeFileName(name))
            name = safeFolderName(folder.getSortName()) + (item.getContentType() == AM_Clipboard::zipArchive ? ".zip" : "");
        fs::path target = destination / fs::path(name);
        std::error_code error;
        // symlink_status looks at the link itself, so a link whose destination is gone still
        // counts as an existing item and is not written through.
        if (fs::exists(fs::symlink_status(target, error))) {
            // An archive never asks: it takes a numbered name next to the existing one, split into
            // stem and extension so that the number lands before ".zip".
            if (item.getContentType() == AM_Clipboard::zipArchive) {
                const fs::path n(name);
                target = AM_STD::uniqueNumberedName(destination, n.stem().string(), 0, n.extension().string());
            } else {
                // Replace moves the existing target to the trash before anything is copied. If a
                // preset of this folder lives at or below that target, the source would go with
                // it, so the choice is then left out.
                bool replaceOffered = true;
                if (item.getContentType() == AM_Clipboard::directory)
                    for (const PresetListItem& row : folder.getItems())
                        if (row.data() != nullptr && AM_Browser::isAtOrBelow(row.data()->directory(), target))
                            replaceOffered = false;
                std::vector<std::string> labels;
                if (replaceOffered)
                    labels.push_back("Replace");
                labels.push_back("Keep Both");
                labels.push_back("Stop");
                const std::string title = fmt::format("At '{}' {} '{}' already exists.", destination.string(), kind, name);
                const std::string answer = AM_Native::messageBox(title, nullptr, "What to do?", labels, 0);
                if (answer == "Replace") {
                    // The old item goes to the trash; when it cannot, nothing is written over it.
                    std::string why;
                    if (!AM_Platform::moveToTrash(target, why)) {
                        AM_STD::logFormat("ERROR: Could not delete {} '{}' - {}", kind, target.string(), why);
                        AM_Native::runDialog(fmt::format("Error replacing {} {}", kind, target.filename().string()),
                                             "Make sure target folder can be accessed.", 1, 0);
                        return {};
                    }
                } else if (answer == "Keep Both") {
                    const fs::path n(name);
                    // A folder name is passed whole with no extension, because a dot in it is part
                    // of the name: "Vol.2" must not be split into "Vol" and ".2". Files are
                    // numbered before their extension.
                    target = item.getContentType() == AM_Clipboard::directory
                                 ? AM_STD::uniqueNumberedName(destination, name, 0, "")
                                 : AM_STD::uniqueNumberedName(destination, n.stem().string(), 0, n.extension().string());
                } else {
                    // Stop, and any answer other than the two handled above, ends the export with
                    // nothing written.
                    return {};
                }
            }
            // An empty path means that no numbered name was found. It must not reach the writers
            // as a target.
            if (target.empty())
                return {};
        }
        if (item.getContentType() == AM_Clipboard::zipArchive) {
            if (!packIntoZip(target, folder))
                return {};
        } else {
            folder.writeContentTo(item, target);
            // writeContentTo returns no result, so the existence of the target is what decides
            // whether a path is reported.
            if (!fs::exists(target, error))
                return {};
        }
        return {target};
    } catch (const std::exception& e) {
        AM_STD::logString(fmt::format("Error: getPromisedPaths at '{}' for {} {} failed - {}.", destination.string(), kind, folder.getName(), e.what()));
        return {};
    }
}

void writeContentTo(PresetFolder& folder, AM_Clipboard::Item& item, const fs::path& target) {
    if (auto* directory = dynamic_cast<PresetFileFolder*>(&folder)) {
        packDirectory(directory->getDirectory(), target);
        return;
    }
    ModulePresetList* list = listOf(folder);
    // Zero stands for no limit, used when there is no list or its maximum is not positive. The
    // comparison comes before the cast, so a negative value cannot turn into a huge size_t.
    const size_t maxLength = list != nullptr && list->getMaximumNameLength() > 0 ? size_t(list->getMaximumNameLength()) : 0;
    copyPresetFiles(item, target, folder, maxLength);
}

namespace {

// Copies a preset through a hidden temporary file, so that a copy that stops leaves no half file.
bool copyWhole(const fs::path& source, const fs::path& copy, std::string& why) {
    std::error_code error;
    // An existing name, including a broken link, is refused rather than overwritten; finding
    // another name is left to the caller.
    if (fs::exists(fs::symlink_status(copy, error))) {
        why = "the name is taken";
        return false;
    }
    const uintmax_t size = fs::file_size(source, error);
    if (error) {
        why = error.message();
        return false;
    }
    // Handled before mapping, since an empty file gives an empty view and would be reported below
    // as unreadable.
    if (size == 0)
        return AM_STD::writeFileAtomically(copy, std::string_view(), &why);
    const AM_FileView view(source);
    if (view.empty()) {
        why = "the file cannot be read";
        return false;
    }
    return AM_STD::writeFileAtomically(copy, view.text(), &why);
}

// Copies in three passes: rows whose file name is free, then the child folders, then the rows set
// aside. False ends the whole recursion, either on a cancel or when a directory cannot be created;
// a single file that fails is only logged. Files copied before a stop remain.
bool copyFolderFiles(AM_Clipboard::Item& item, const fs::path& target, PresetFolder& folder, size_t maxLength, ExportRun& run) {
    std::error_code error;
    // Makes one level only, so the parent must exist; the recursion ensures this by creating each
    // folder before its children. A directory that already exists is no error, so two children
    // with the same safe name end up in one directory.
    fs::create_directory(target, error);
    if (error) {
        AM_STD::logFormat("ERROR: could not create directory '{}' - {}", target.string(), error.message());
        return false;
    }
    std::vector<fs::path> setAside;
    for (const PresetListItem& row : folder.getItems()) {
        const fs::path source = row.getPath();
        const fs::path copy = target / source.filename();
        // Exporting into the directory a preset already lives in would copy the file onto itself,
        // so that row is passed over.
        if (copy == source)
            continue;
        // Rows of one folder can come from different directories and share a file name. The first
        // keeps it and later ones wait, uncounted, until the last pass, so each is stepped once.
        if (fs::exists(fs::symlink_status(copy, error))) {
            setAside.push_back(source);
            continue;
        }
        std::string why;
        // Records the source under the path of the new file, the record from which getSourcePaths
        // finds where a promised file came from. It is made only after the copy succeeded.
        if (copyWhole(source, copy, why))
            item.setUser(copy.string(), source.string());
        else
            AM_STD::logFormat("ERROR: could not copy '{}' to '{}' - {}", source.string(), copy.string(), why);
        if (!run.step())
            return false;
    }
    for (PresetFolder* child : folder.getChildren()) {
        const std::string name = safeFolderName(child->getSortName());
        if (!copyFolderFiles(item, target / name, *child, maxLength, run))
            return false;
    }
    // Numbered last, when all plain names and child folders are in place. A numbered name chosen
    // earlier could take the name of a row still to come.
    for (const fs::path& source : setAside) {
        const fs::path copy = AM_STD::uniqueNumberedName(target, source.stem().string(), maxLength, source.extension().string());
        std::string why;
        if (!copy.empty() && copyWhole(source, copy, why))
            item.setUser(copy.string(), source.string());
        else
            AM_STD::logFormat("ERROR: could not copy '{}' into '{}'", source.string(), target.string());
        if (!run.step())
            return false;
    }
    return true;
}

}  // namespace

bool copyPresetFiles(AM_Clipboard::Item& item, const fs::path& target, PresetFolder& folder, size_t maxNameLength) {
    ExportRun run(listOf(folder), countRowsBelow(folder), "Exporting " + safeFolderName(folder.getSortName()));
    // The extra check catches a cancel that arrives after the last step() has already returned
    // true.
    return copyFolderFiles(item, target, folder, maxNameLength, run) && !run.cancelled();
}

// Builds the path from the top folder, included, down to the given one: for "Sub" in "Deep" in the
// top folder "Bass" the names are gathered as Sub, Deep, Bass and joined in reverse to
// "Bass/Deep/Sub". If top is not an ancestor, the walk runs up to the root.
fs::path archivePathOf(const PresetFolder& folder, const PresetFolder& top) {
    std::vector<std::string> names;
    for (const PresetFolder* f = &folder; f != nullptr; f = f->getParent()) {
        names.push_back(safeFolderName(f->getSortName()));
        if (f == &top)
            break;
    }
    fs::path path;
    for (auto it = names.rbegin(); it != names.rend(); ++it)
        path /= *it;
    return path;
}

// Plans all entries before adding the first, because the progress needs the total and the names
// within a folder must be settled together. An archive is made only where nothing exists yet, so
// the caller has to choose a free path.
bool packIntoZip(const fs::path& archive, PresetFolder& folder) {
    std::unique_ptr<AM_FileArchive::Writer> writer = AM_FileArchive::createWriter(AM_FileArchive::Zip);
    std::error_code error;
    if (writer == nullptr || fs::exists(fs::symlink_status(archive, error)) || !writer->open(archive)) {
        AM_STD::logFormat("ERROR: could not create zip archive at '{}'.", archive.string());
        return false;
    }
    // What goes where, first: the folders breadth first, each with its rows.
    struct Planned {
        fs::path directory;
        std::vector<std::pair<fs::path, std::string>> files;  // source, name in the directory
    };
    std::vector<Planned> plan;
    int32_t total = 0;
    std::deque<PresetFolder*> queue{&folder};
    // Breadth first puts each folder in the plan ahead of its children, so its directory entry is
    // added to the archive before theirs.
    while (!queue.empty()) {
        PresetFolder* f = queue.front();
        queue.pop_front();
        Planned planned{archivePathOf(*f, folder), {}};
        std::set<std::string> added;
        std::vector<fs::path> setAside;
        for (const PresetListItem& row : f->getItems()) {
            const fs::path source = row.getPath();
            const std::string name = source.filename().string();
            // The first row with a file name keeps it. Rows "A.x", "A.x", "A 2.x" give the second
            // "A.x" the name "A 3.x" after the loop; numbering it at once would have taken "A 2.x"
            // from the third row.
            if (!added.insert(name).second) {
                setAside.push_back(source);
                continue;
            }
            planned.files.emplace_back(source, name);
        }
        for (const fs::path& source : setAside) {
            const std::string name = numberedName(source.filename().string(), added);
            added.insert(name);
            planned.files.emplace_back(source, name);
        }
        total += static_cast<int32_t>(planned.files.size());
        plan.push_back(std::move(planned));
        for (PresetFolder* child : f->getChildren())
            queue.push_back(child);
    }

    ExportRun run(listOf(folder), total, "Packing " + archive.filename().string());
    // Must stay alive until close() or discard() has run: it still holds the views of files added
    // since the last commit, and that remainder is left to close().
    ArchiveFiles files(*writer, archive);
    for (const Planned& planned : plan) {
        // Folders without rows get an entry too, so the tree in the archive keeps its empty
        // folders. A directory that cannot be added gives up the whole archive.
        if (!writer->addDirectory(planned.directory)) {
            AM_STD::logFormat("ERROR: Could not add dir '{}' to archive '{}'.", planned.directory.generic_string(), archive.string());
            writer->discard();
            return false;
        }
        for (const auto& [source, name] : planned.files) {
            // The result is not used: a preset that cannot be read is logged by add() and left
            // out, and packing goes on.
            files.add(planned.directory / name, source);
            if (!run.step()) {
                AM_STD::logFormat("Warning: packing '{}' cancelled", archive.string());
                // A cancelled export discards the archive instead of closing it with only part of
                // the presets.
                writer->discard();
                return false;
            }
        }
    }
    if (!writer->close()) {
        AM_STD::logFormat("ERROR: could not write zip archive at '{}'.", archive.string());
        return false;
    }
    return true;
}

// Reads the directory through an archive reader and copies its entries into a ZIP at the target.
// Entries that fail are logged and skipped, so the result tells whether the archive was opened and
// closed, not whether every entry is in it.
bool packDirectory(const fs::path& directory, const fs::path& target) {
    try {
        std::unique_ptr<AM_FileArchive::Writer> writer = AM_FileArchive::createWriter(AM_FileArchive::Zip);
        if (writer == nullptr) {
            AM_STD::log("ERROR: pack failed, could not create writer");
            return false;
        }
        std::unique_ptr<AM_FileArchive::Reader> reader = AM_FileArchive::createReader(directory);
        if (reader == nullptr) {
            AM_STD::logFormat("ERROR: pack failed, source dir '{}' has not archive format or doesn't exists.", directory.string());
            return false;
        }
        AM_STD::logFormat("packing '{}' into '{}'", directory.string(), target.string());
        // Hands the reader the classifyEntry test as its filter, the same test by which
        // unpackArchive leaves entries out when it is true.
        if (!reader->open(directory, true, [](const fs::path& entry) { return AM_FileArchive::classifyEntry(entry); })) {
            AM_STD::logFormat("ERROR: pack failed, could not load source file list for '{}'.", directory.string());
            return false;
        }
        if (!writer->open(target)) {
            AM_STD::logFormat("ERROR: pack failed, writer could not create archive at '{}'.", target.string());
            return false;
        }
        std::vector<AM_FileView> held;
        for (const AM_FileArchive::Entry& entry : reader->getEntries()) {
            // Directories are what the listing says they are: an empty file stays a file.
            if (entry.isDirectory) {
                if (!writer->addDirectory(entry.path))
                    AM_STD::logFormat("Error: could not add dir '{}' to archive '{}'.", entry.path.string(), target.string());
                continue;
            }
            std::optional<AM_FileView> view = reader->loadFile(entry.path);
            // A file of zero bytes may give no view, so the listed size separates it from a file
            // that could not be read.
            if (!view && entry.size == 0) {
                if (!writer->addBytes(entry.path, {}, false))
                    AM_STD::logFormat("Error: could not write file '{}' to archive '{}'.", entry.path.string(), target.string());
                continue;
            }
            if (!view) {
                AM_STD::logFormat("Error: could not get file '{}' in archive '{}'.", entry.path.string(), target.string());
                continue;
            }
            if (!writer->addView(entry.path, *view, false))
                AM_STD::logFormat("Error: could not write file '{}' to archive '{}'.", entry.path.string(), target.string());
            // The view moves into held only after the writer has it, and stays mapped until the
            // next commit. Here the batch is limited by number alone, 100 files.
            held.push_back(std::move(*view));
            if (held.size() >= 100) {
                writer->commit();
                held.clear();
            }
        }
        // Close first, clear second: the last batch has not been committed yet and its views are
        // still needed.
        const bool closed = writer->close();
        held.clear();
        return closed;
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: pack failed, {}.", e.what());
        return false;
    }
}

namespace {

// The first free name among the name and "<stem> <k><extension>" (files) or "<name> <k>"
// (folders) in the destination.
std::optional<fs::path> freeTopName(const fs::path& destination, const std::string& name, bool isFolder) {
    const fs::path n(name);
    // A folder "Vol.2" becomes "Vol.2 2", while a file "Lead.x" becomes "Lead 2.x".
    const std::string stem = isFolder ? name : n.stem().string(), extension = isFolder ? std::string() : n.extension().string();
    return AM_STD::uniquePath(
        name, [&](int k) { return stem + " " + std::to_string(k) + extension; }, 2, destination);
}

}  // namespace

// The first pass reads every preset and writes nothing, so a preset for another product or module
// rejects the archive before the destination is touched. The second pass writes, and newPaths
// receives each new top folder and each file from the archive's top level. True means that the
// check passed; single entries may still have been skipped with a log line.
bool unpackArchive(const fs::path& archive, const fs::path& destination, std::vector<fs::path>& newPaths, const std::string& product,
                   const std::string& module) {
    std::unique_ptr<AM_FileArchive::Reader> reader = AM_FileArchive::createReader(archive);
    if (reader == nullptr) {
        AM_STD::logFormat("ERROR: unpack failed, source path '{}' has no reader.", archive.string());
        return false;
    }
    // This filter rejects nothing; the entries are sorted out below with passes(), which lets
    // skipped ones be logged.
    if (!reader->open(archive, false, [](const fs::path&) { return false; })) {
        AM_STD::logFormat("ERROR: unpack failed, source path '{}' could not be loaded.", archive.string());
        return false;
    }
    const auto firstElement = [](const fs::path& path) { return path.empty() ? fs::path() : *path.begin(); };
    const auto passes = [](const fs::path& path) { return !AM_FileArchive::classifyEntry(path); };

    // The check: every preset must fit the product and module; documents of unknown kinds stay out.
    std::set<fs::path> foldersNeeded, leftOut;
    int32_t accepted = 0;
    for (const AM_FileArchive::Entry& entry : reader->getEntries()) {
        // The top element is tested as well as the full path, so everything below an excluded top
        // folder is ignored. Empty files are not scanned and do not count as accepted.
        if (entry.isDirectory || entry.size == 0 || !passes(entry.path) || !passes(firstElement(entry.path)))
            continue;
        std::optional<AM_FileView> view = reader->loadFile(entry.path);
        if (!view) {
            AM_STD::logFormat("ERROR: unpack failed, could not read '{}' in '{}'.", entry.path.generic_string(), archive.string());
            return false;
        }
        const AM_Parser::LoadCheck check = AM_Parser::scanBuffer(entry.path, view->text(), product, module, false, true);
        switch (check.verdict) {
        case AM_Parser::kLoadable:
        case AM_Parser::kSolmSample:
            ++accepted;
            // An accepted "Bass/Deep/a.x" marks "Bass/Deep" and "Bass". The second pass creates
            // directory entries only if they are marked, so folders without an accepted preset are
            // not made from their entries.
            for (fs::path parent = entry.path.parent_path(); !parent.empty(); parent = parent.parent_path())
                foldersNeeded.insert(parent);
            break;
        case AM_Parser::kOtherProduct:
            AM_Native::runDialog("Import Error", "Presets inside of the ZIP archive are designed for a different product.", 1, 0);
            return false;
        case AM_Parser::kOtherTarget:
            AM_Native::runDialog("Import Error", "Presets inside of the ZIP archive are designed for a different module.", 1, 0);
            return false;
        case AM_Parser::kNotLoadable: leftOut.insert(entry.path); break;
        default: break;
        }
    }
    // An archive with no accepted preset stops here, before any folder is made.
    if (accepted == 0) {
        AM_Native::runDialog("Import Error", "Nothing to install.", 1, 0);
        return false;
    }

    // Each top folder of the archive lands under a free name; one without a directory entry of
    // its own is mapped when its first file comes.
    std::unordered_map<std::string, std::string> mapped;
    // The chosen name is remembered for the whole run. If "Bass" exists, the first entry maps it
    // to "Bass 2"; asking again after that folder is on disk would give "Bass 3" and scatter one
    // folder over several. The path also enters newPaths just once this way.
    const auto mapTop = [&](const fs::path& entryPath, const std::string& top) -> std::optional<std::string> {
        if (auto it = mapped.find(top); it != mapped.end())
            return it->second;
        const std::optional<fs::path> free = freeTopName(destination, top, true);
        if (!free) {
            AM_STD::logFormat("ERROR: failed to makeUniquePath for {}", entryPath.generic_string());
            return std::nullopt;
        }
        const std::string name = free->filename().string();
        mapped.emplace(top, name);
        newPaths.push_back(destination / name);
        return name;
    };
    for (const AM_FileArchive::Entry& entry : reader->getEntries()) {
        const fs::path top = firstElement(entry.path);
        if (!passes(top))
            continue;
        if (!passes(entry.path)) {
            AM_STD::logFormat("Skipping {}", entry.path.generic_string());
            continue;
        }
        // A returned text is the reason to refuse the name. Entry names come from the archive, so
        // they are tested before any path is built from them.
        if (const std::optional<std::string> why = AM_FileArchive::checkEntryName(entry.path.generic_string())) {
            AM_STD::logFormat("Warning: skipping '{}' in '{}' - {}", entry.path.generic_string(), archive.string(), *why);
            continue;
        }
        // For "Bass/Deep/a.x" the rest is "Deep/a.x". An entry that is itself the top element
        // gives ".", which marks it as lying at the top level.
        const fs::path rest = entry.path.lexically_relative(top);
        const bool atTop = rest.empty() || rest == ".";
        if (entry.isDirectory) {
            if (foldersNeeded.count(entry.path) == 0)
                continue;
            const std::optional<std::string> name = mapTop(entry.path, top.string());
            if (!name)
                continue;
            const std::optional<fs::path> folder = AM_FileArchive::entryTarget(destination, atTop ? fs::path(*name) : fs::path(*name) / rest);
            std::error_code error;
            // The comma expression creates the directories first and then tests error, so one
            // branch reports both a refused path and a failed creation.
            if (!folder || (fs::create_directories(*folder, error), error))
                AM_STD::logFormat("ERROR: could not create directory {}:{}.", archive.string(), entry.path.generic_string());
            continue;
        }
        if (leftOut.count(entry.path) != 0)
            continue;
        std::optional<fs::path> target;
        if (atTop) {
            // A file at the top level gets a free name of its own and is not put in the map, which
            // is only for folders.
            const std::optional<fs::path> free = freeTopName(destination, top.string(), false);
            if (!free) {
                AM_STD::logFormat("ERROR: failed to makeUniquePath for {}", entry.path.generic_string());
                continue;
            }
            target = AM_FileArchive::entryTarget(destination, free->filename());
        } else {
            const std::optional<std::string> name = mapTop(entry.path, top.string());
            if (!name)
                continue;
            target = AM_FileArchive::entryTarget(destination, fs::path(*name) / rest);
        }
        // entryTarget gives no path when the result would leave the destination; this holds for
        // files at the top and below folders.
        if (!target) {
            AM_STD::logFormat("Warning: skipping '{}' in '{}' - outside the folder", entry.path.generic_string(), archive.string());
            continue;
        }
        std::error_code error;
        // An archive need not list its directories, so the parents are made for each file. An
        // error here is not tested, as the extraction that follows then fails and is logged.
        fs::create_directories(target->parent_path(), error);
        if (!reader->extractFile(entry.path, *target)) {
            AM_STD::logFormat("ERROR: could not copy file {}:{} to {}.", archive.string(), entry.path.generic_string(), target->string());
            continue;
        }
        // Files inside folders are covered by their top folder, which mapTop has already reported.
        if (atTop)
            newPaths.push_back(*target);
    }
    return true;
}

// Packs the presets flat into one new archive, "Presets.zip" or else "Presets 2.zip" and so on.
// Returns that single path, or an empty list if no free name was found or the archive could not be
// opened or closed.
std::vector<fs::path> writePresetArchive(const std::vector<fs::path>& presets, const fs::path& destination) {
    const std::optional<fs::path> archive = AM_STD::uniquePath(
        "Presets.zip", [](int k) { return fmt::format("{} {}{}", "Presets", k, ".zip"); }, 2, destination);
    if (!archive)
        return {};
    std::unique_ptr<AM_FileArchive::Writer> writer = AM_FileArchive::createWriter(AM_FileArchive::Zip);
    if (writer == nullptr || !writer->open(*archive)) {
        AM_STD::logFormat("ERROR: could not create zip archive at '{}'.", archive->string());
        return {};
    }
    ArchiveFiles files(*writer, *archive);
    std::set<std::string> added;
    for (const fs::path& preset : presets) {
        const std::string name = numberedName(preset.filename().string(), added);
        // A name counts as used only when its file went in, so a preset that failed leaves its
        // name to the next one of that name.
        if (files.add(name, preset))
            added.insert(name);
    }
    // Called while files is still in scope, since the views of the last uncommitted presets are
    // held there.
    if (!writer->close()) {
        AM_STD::logFormat("ERROR: could not create zip archive at '{}'.", archive->string());
        return {};
    }
    return {*archive};
}

PromiseLink* PromiseLink::make(PromiseTarget* target, std::weak_ptr<const void> lifetime) {
    // Items keep plain pointers to their promiser: links are never freed, and a link whose
    // target is gone keeps no promise.
    static std::vector<std::unique_ptr<PromiseLink>> links;
    links.push_back(std::unique_ptr<PromiseLink>(new PromiseLink(target, std::move(lifetime))));
    // The pointer stays valid as the vector grows: only the owning pointers move, not the links
    // they own.
    return links.back().get();
}

std::vector<fs::path> PromiseLink::providePaths(const AM_Clipboard::Item& item, const fs::path& destination) {
    // The lock tells whether the target still exists. It holds the token and not the target, so
    // the target must not be destroyed while keepPromise runs.
    const std::shared_ptr<const void> alive = lifetime_.lock();
    if (alive == nullptr) {
        AM_STD::logFormat("Warning: the view that promised '{}' is gone", item.getUserString("DropName").value_or("files"));
        return {};
    }
    // The item is one of the drag's own items; the promise records what it wrote in it.
    return target_->keepPromise(const_cast<AM_Clipboard::Item&>(item), destination);
}

// The link is made from lifetime_, so lifetime_ has to be declared before link_ in the class. When
// this object goes, its token goes too, and the link left behind in old items answers with no
// files.
PresetArchivePromise::PresetArchivePromise(ModulePresetList* list)
    : list_(list), lifetime_(std::make_shared<int>(0)), link_(PromiseLink::make(this, lifetime_)) {}

// The item points to the link and not to this object, because it may outlive the view that started
// the drag.
AM_Clipboard::Item PresetArchivePromise::makeItem() {
    AM_Clipboard::Item item(AM_Clipboard::zipArchive, link_);
    item.setUser("DropName", std::string("Presets.zip"));
    return item;
}

// The selection is read when the drop asks for the files, so presets selected or deselected since
// the drag began are taken into account. Without a list no files are delivered.
std::vector<fs::path> PresetArchivePromise::keepPromise(AM_Clipboard::Item&, const fs::path& destination) {
    return list_ != nullptr ? writePresetArchive(list_->getMultiSelection(), destination) : std::vector<fs::path>{};
}

}  // namespace AM_Browser
