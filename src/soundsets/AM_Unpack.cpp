/*
 * Writes the contents of sound-set archives into folders, one target per archive. startUnpack puts
 * the work on a worker thread, prepareUnpack works out the targets, and unpackArchives goes
 * through the list, settling what happens to an existing target before it opens a reader and
 * writes the entries one by one. The overwrite mode in the shared context links the archives: an
 * answer given for one target holds for those after it. A failure is logged, shown as a stage text
 * and turns the result false, while the remaining archives are still tried.
 */
#include "soundsets/AM_Unpack.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetDialogs.h"
#include "soundsets/AM_SoundsetInternal.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

std::unique_ptr<std::thread> startUnpack(std::optional<fs::path> destination, std::shared_ptr<Progress> progress,
                                         std::shared_ptr<PackThreadContext> context, std::vector<fs::path> archives) {
    return startWorker(context, progress, [destination = std::move(destination), progress, context,
                                           archives = std::move(archives)]() mutable {
        prepareUnpack(archives, destination, progress, context);
        // The task's references go with it, before the thread ends.
        progress.reset();
        context.reset();
    });
}

bool ensureFolder(const fs::path& folder) {
    try {
        if (!fs::exists(folder))
            fs::create_directories(folder);
        // A plain file of that name passes the exists test above, so this last look is what turns
        // it down.
        return fs::is_directory(folder);
    } catch (const std::exception& e) {
        AM_STD::logFormat("Error: exception for desintation dir {} - {}", folder.string(), std::string(e.what()));
        return false;
    }
}

bool prepareUnpack(const std::vector<fs::path>& archives, const std::optional<fs::path>& destination,
                   const std::shared_ptr<Progress>& progress, const std::shared_ptr<PackThreadContext>& context) {
    if (destination && !ensureFolder(*destination)) {
        // This exit comes before unpackArchives has made its guard, so the operation is marked
        // done and ended here.
        CompletionGuard guard(progress, context);
        return false;
    }
    std::vector<UnpackItem> items;
    items.reserve(archives.size());
    for (const fs::path& archive : archives) {
        // Up to two extensions come off, with or without a destination: "in/Pads.x.ovra-soundset"
        // becomes "in/Pads.x" here and then the target "in/Pads", or "out/Pads" for the
        // destination "out". A folder "in/Pads" given without a destination becomes its own
        // target, which unpackArchives refuses.
        const fs::path name = fs::path(archive).replace_extension();
        const fs::path target = destination ? *destination / name.stem() : fs::path(name).replace_extension();
        items.push_back({archive, target});
    }
    return unpackArchives(items, progress, context);
}

void askReplaceOrSkip(PackThreadContext& context, const fs::path& target) {
    const std::string question = fmt::format("'{}' already exist in the location.", target.string());
    // The context can be captured by reference because the worker stays inside runGuiStep until
    // the step has run or has been withdrawn.
    const bool answered = context.runGuiStep([&context, question] {
        const std::string answer = messageBox(question, "What to do?", {"Replace", "Skip"}, 2);
        // Only the exact label "Replace" gives up the old target; any other answer keeps it.
        context.overwriteMode = answer == "Replace" ? Backup : Skip;
    });
    if (!answered)
        context.overwriteMode = Skip;
}

namespace {

// Writes one entry below the target; false (logged) when it could not be written.
bool unpackEntry(Reader& reader, const Entry& entry, const fs::path& archive, const fs::path& target) {
    std::string why;
    // An entry without a target path is refused with the reason in `why` and counts as one
    // failure; the caller goes on with the next entry.
    const std::optional<fs::path> p = entryTarget(target, entry.path, &why);
    if (!p) {
        AM_STD::logFormat("ERROR: could not unpack {}:{} - {}.", archive.string(), entry.path.string(), why);
        return false;
    }
    std::error_code ec;
    if (entry.isDirectory) {
        // Archives need not list the parents of their folders, and a folder made earlier for
        // the files inside it is the folder this entry asks for; all of them lie inside the target.
        fs::create_directories(*p, ec);
        // symlink_status does not follow links, so a link standing in the folder's place is
        // refused even when it points to a folder.
        if (!ec && fs::is_directory(fs::symlink_status(*p, ec)))
            return true;
        AM_STD::logFormat("ERROR: could not create directory {}:{} - {}.", archive.string(), p->string(),
                          ec ? ec.message() : std::string("a file is in the way"));
        return false;
    }
    fs::create_directories(p->parent_path(), ec);
    if (!reader.extractFile(entry.path, *p)) {
        AM_STD::logString(fmt::format("ERROR: could not copy file {}:{} to {} - {}", archive.string(),
                                      entry.path.string(), p->string(), reader.lastError()));
        return false;
    }
    return true;
}

}  // namespace

bool unpackArchives(const std::vector<UnpackItem>& items, const std::shared_ptr<Progress>& progress,
                    const std::shared_ptr<PackThreadContext>& context) {
    AM_STD::setThreadName("com.ovra.unpack-soundarchive");
    // Lives until the function returns, so the operation is marked over only after the last
    // archive, also when an exception ends the loop.
    CompletionGuard guard(progress, context);
    bool result = true;
    progress->setTotal(static_cast<int32_t>(items.size()));
    int32_t i = 0;
    for (const UnpackItem& item : items) {
        progress->setCurrent(++i);
        const std::string stem = item.archive.stem().string();
        progress->setStage(fmt::format("preparing unpacking '{}'", stem));
        // Replacing a target that holds the archive (a folder given as its own target) would
        // throw the source away.
        if (internal::isWithin(item.archive, item.target)) {
            AM_STD::logFormat("ERROR: unpack failed, source path '{}' lies in its target '{}'.", item.archive.string(),
                              item.target.string());
            progress->setStage(fmt::format("unpacking '{}' aborted", stem));
            result = false;
            continue;
        }
        std::error_code ec;
        // Looks at the target itself without following links, so a link that points nowhere also
        // counts as an existing target.
        if (fs::exists(fs::symlink_status(item.target, ec))) {
            // The answer replaces Ask in the context, so the user is asked at most once: after
            // "Skip" for the first of three existing targets, the other two are skipped without a
            // question.
            if (context->overwriteMode == Ask)
                askReplaceOrSkip(*context, item.target);
            if (context->overwriteMode == Skip) {
                progress->setStage(fmt::format("unpacking '{}' aborted", item.target.stem().string()));
                // A kept target means that its archive was not unpacked, so the overall result is
                // false although nothing went wrong.
                result = false;
                continue;
            }
            if (!AM_FilesystemSupport::moveToRecycleBin(item.target)) {
                // Unpacking over the old folder would mix old and new items.
                AM_STD::logFormat("ERROR: unpack failed, '{}' could not be moved to the trash.", item.target.string());
                progress->setStage(fmt::format("unpacking '{}' aborted", item.target.stem().string()));
                result = false;
                continue;
            }
        }
        std::unique_ptr<Reader> reader = createReader(item.archive);
        if (!reader) {
            AM_STD::logFormat("ERROR: unpack failed, source path '{}' has no reader.", item.archive.string());
            progress->setStage(fmt::format("unpacking '{}' failed", stem));
            result = false;
            continue;
        }
        if (!reader->open(item.archive, false, [](const fs::path&) { return false; })) {
            AM_STD::logFormat("ERROR: unpack failed, source path '{}' could not be loaded.", item.archive.string());
            progress->setStage(fmt::format("unpacking '{}' failed", stem));
            result = false;
            continue;
        }
        try {
            fs::create_directories(item.target);
        } catch (const std::exception&) {
            AM_STD::logFormat("ERROR: unpack failed, can't create destination directories for path {}.",
                              item.target.string());
            progress->setStage(fmt::format("unpacking '{}' failed", stem));
            result = false;
            continue;
        }
        progress->setStage(fmt::format("unpacking '{}'", stem));
        AM_STD::logFormat("unpacking '{}' into '{}'.", item.archive.string(), item.target.string());
        const std::vector<Entry>& entries = reader->getEntries();
        const float n = static_cast<float>(entries.size());
        // Starts from the reader's own count of refused entries, so a refusal there leads to the
        // "failed" stage even when all listed entries are written.
        int32_t failures = reader->refusedCount();
        for (size_t k = 0; k < entries.size(); ++k) {
            if (!unpackEntry(*reader, entries[k], item.archive, item.target))
                ++failures;
            // Four entries give 0, 25, 50 and 75, and the line after the loop adds the 100. An
            // archive without entries never gets here, so n is not zero in the division.
            progress->setPercent(static_cast<float>(k) / n * 100.0f);
        }
        progress->setPercent(100.0f);
        if (failures == 0) {
            progress->setStage(fmt::format("soundset '{}' unpacked", stem));
        } else {
            progress->setStage(fmt::format("unpacking '{}' failed for {} items", stem, failures));
            result = false;
        }
    }
    return result;
}

}  // namespace AM_FileArchive
