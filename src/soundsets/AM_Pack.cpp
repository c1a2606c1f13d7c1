/*
 * Turns each source, a folder or an archive, into one new archive file by moving entries from a
 * Reader to a Writer. preparePack pairs every source with a receiving folder and hands the list to
 * packFolders, which picks the archive name, runs the checks and clears away an existing archive
 * before packEntries copies the data. An item that fails turns the overall result false, and the
 * loop goes on with the next one. The progress object and the overwrite mode are shared with the
 * caller throughout.
 */
#include "soundsets/AM_Pack.h"

#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetInternal.h"
#include "soundsets/AM_Unpack.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

namespace {

// Strips one trailing separator, because filename() of "Sets/Pads/" is empty and its parent_path()
// is "Sets/Pads" itself. A lone "/" is kept.
fs::path withoutTrailingSeparator(const fs::path& path) {
    std::string text = path.string();
    if (text.size() > 1 && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return fs::path(text);
}

// One dotted element anywhere hides the whole path, so "Pads/.cache/a.wav" is left out together
// with its folder. The elements "." and ".." count as hidden too.
bool isHidden(const fs::path& path) {
    for (const fs::path& element : path) {
        const std::string text = element.string();
        // A path that ends in a separator yields an empty last element, and front() must not be
        // called on that.
        if (!text.empty() && text.front() == '.')
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> packEntries(Reader& reader, Writer& writer, const fs::path& archive, Progress& progress) {
    const std::vector<Entry>& entries = reader.getEntries();
    const float n = static_cast<float>(entries.size());
    // Views already handed to the writer, kept until a commit or the close has written them. The
    // vector is cleared at 100 elements and so never outgrows its reserved capacity, which means
    // the element passed as held.back() does not move while it is in use.
    std::vector<AM_FileView> held;
    held.reserve(kPackCommitInterval);
    for (size_t k = 0; k < entries.size(); ++k) {
        const Entry& entry = entries[k];
        if (isHidden(entry.path))
            continue;
        if (entry.isDirectory) {
            if (!writer.addDirectory(entry.path)) {
                AM_STD::logFormat("Error: could not add dir '{}' to archive '{}'.", entry.path.string(), archive.string());
                return fmt::format("could not add dir '{}' to archive '{}'.", entry.path.string(), archive.string());
            }
        } else {
            std::optional<AM_FileView> view = reader.loadFile(entry.path);
            if (!view) {
                AM_STD::logFormat("Error: could not get file '{}' in archive '{}'.", entry.path.string(), archive.string());
                return fmt::format("could not get file '{}' in archive '{}'.", entry.path.string(), archive.string());
            }
            held.push_back(std::move(*view));
            if (!writer.addView(entry.path, held.back(), false)) {
                AM_STD::logFormat("Error: could not write file '{}' to archive '{}'.", entry.path.string(),
                                  archive.string());
                return fmt::format("could not write file '{}' to archive '{}'.", entry.path.string(), archive.string());
            }
            // Only files take a slot, directories do not. With 250 files the writer commits after
            // the 100th and the 200th, and close() writes the last 50. The views are released only
            // after the commit has succeeded.
            if (held.size() >= kPackCommitInterval) {
                if (!writer.commit())
                    return fmt::format("could not write archive '{}'.", archive.string());
                held.clear();
            }
        }
        // Four visible entries report 0, 25, 50 and 75; packFolders sets 100 once the archive is
        // closed. With no entries the loop does not run, so n is never zero here.
        progress.setPercent(static_cast<float>(k) / n * 100.0f);
    }
    // The held views must outlive the final write.
    if (!writer.close())
        return fmt::format("could not write archive '{}'.", archive.string());
    return std::nullopt;
}

bool preparePack(int32_t writerKind, const std::vector<fs::path>& sources, const std::optional<fs::path>& destination,
                 const std::shared_ptr<Progress>& progress, const std::shared_ptr<PackThreadContext>& context) {
    // packFolders makes its own guard, so one is needed here only for the exit that does not reach
    // it.
    if (destination && !ensureFolder(*destination)) {
        CompletionGuard guard(progress, context);
        return false;
    }
    std::vector<PackItem> items;
    items.reserve(sources.size());
    for (const fs::path& path : sources) {
        // The separator goes first, so that parent_path() below gives the folder that contains the
        // source.
        const fs::path source = withoutTrailingSeparator(path);
        items.push_back({source, destination ? *destination : withoutTrailingSeparator(source.parent_path())});
    }
    return packFolders(writerKind, items, progress, context);
}

bool packFolders(int32_t writerKind, const std::vector<PackItem>& items, const std::shared_ptr<Progress>& progress,
                 const std::shared_ptr<PackThreadContext>& context) {
    AM_STD::setThreadName("com.ovra.pack-archive");
    CompletionGuard guard(progress, context);
    bool result = true;
    progress->setTotal(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (const PackItem& item : items) {
        // Counted before the checks, so an item that fails still moves the display on.
        progress->setCurrent(++i);
        std::unique_ptr<Writer> writer = createWriter(writerKind);
        if (!writer) {
            AM_STD::logFormat("ERROR: pack failed, no archive writer of kind {}.", writerKind);
            result = false;
            continue;
        }
        // A folder keeps its full name while a file loses its last extension: the folder "Pads
        // 1.2" stays "Pads 1.2", the file "Pads.zip" becomes "Pads".
        const std::string name =
            classifyPath(item.source) == Directory ? item.source.filename().string() : item.source.stem().string();
        const fs::path archive = item.folder / (name + writer->getExtension().string());
        const std::string stem = archive.stem().string();
        progress->setStage(fmt::format("preparing packing '{}'", stem));
        // An archive given with the writer's extension would name itself as the destination.
        if (internal::isWithin(item.source, archive)) {
            AM_STD::logFormat("ERROR: pack failed, source '{}' would be its own archive.", item.source.string());
            progress->setStage(fmt::format("packing '{}' aborted", stem));
            result = false;
            continue;
        }
        std::unique_ptr<Reader> reader = createReader(item.source);
        if (!reader) {
            AM_STD::logFormat("ERROR: pack failed, source dir '{}' has not archive format or doesn't exists.",
                              item.source.string());
            result = false;
            continue;
        }
        std::error_code ec;
        // This overload does not throw, so a folder that cannot be examined is treated like a
        // missing one.
        if (!fs::is_directory(item.folder, ec)) {
            AM_STD::logFormat("ERROR: pack failed, destination dir '{}' doesn't exists.", item.folder.string());
            result = false;
            continue;
        }
        AM_STD::logFormat("packing '{}' into '{}'", item.source.string(), archive.string());
        // The source is opened before an existing archive is touched, so a source that cannot be
        // read does not cost the user the old file.
        if (!reader->open(item.source, false, [](const fs::path&) { return false; })) {
            AM_STD::logFormat("ERROR: pack failed, could not load source file list for '{}'.", item.source.string());
            result = false;
            continue;
        }
        // symlink_status looks at the link itself, so a link whose target is gone also counts as
        // an existing archive.
        if (fs::exists(fs::symlink_status(archive, ec))) {
            if (context->overwriteMode == Ask)
                askReplaceOrSkip(*context, archive);
            // The mode is read again after the question, so a Skip set by the answer applies to
            // this very archive.
            if (context->overwriteMode == Skip) {
                AM_STD::logFormat("ERROR: pack failed, destination archive '{}' already exists.", archive.string());
                progress->setStage(fmt::format("packing '{}' aborted", stem));
                result = false;
                continue;
            }
            if (!AM_FilesystemSupport::moveToRecycleBin(archive)) {
                AM_STD::logFormat("ERROR: pack failed, '{}' could not be moved to the trash.", archive.string());
                progress->setStage(fmt::format("packing '{}' aborted", stem));
                result = false;
                continue;
            }
        }
        if (!writer->open(archive)) {
            AM_STD::logFormat("ERROR: pack failed, writer could not create archive at '{}'.", archive.string());
            result = false;
            continue;
        }
        progress->setStage(fmt::format("packing '{}'", stem));
        if (std::optional<std::string> failure = packEntries(*reader, *writer, archive, *progress)) {
            AM_STD::logFormat("ERROR: pack failed, {}.", *failure);
            // Nothing of a folder that failed is left behind.
            writer->discard();
            progress->setStage(fmt::format("packing '{}' failed", stem));
            result = false;
            continue;
        }
        progress->setPercent(100.0f);
        progress->setStage(fmt::format("soundset '{}' packed", stem));
    }
    return result;
}

}  // namespace AM_FileArchive
