#include "presets/AM_PresetRewrite.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "presetdb/AM_PresetFileReader.h"
#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetFileTransfer.h"

namespace fs = std::filesystem;

namespace AM_Presets {

namespace {

RewriteStepHook stepHook = nullptr;

void step(int number) {
    if (stepHook != nullptr)
        stepHook(number);
}

// The block ends at the first "*/": one inside a value is broken up.
std::string keepInsideBlock(std::string text) {
    for (size_t at = text.find("*/"); at != std::string::npos; at = text.find("*/", at + 3))
        text.replace(at, 2, "* /");
    return text;
}

void addText(std::string& block, const char* label, const std::string& value) {
    if (value.empty())
        return;
    block += label;
    block += ":\n'";
    block += keepInsideBlock(AM_STD::escapeString(value));
    block += "'\n\n";
}

fs::path backupOf(const fs::path& path) {
    fs::path backup = path;
    backup += ".bkp";
    return backup;
}

}  // namespace

void setRewriteStepHookForTesting(RewriteStepHook hook) { stepHook = hook; }

std::string makeMetaDataBlock(const PresetMetaData& metaData, const AM_Tags::Description& tags) {
    std::string block = "/*@Meta\n\n";
    addText(block, "Bank", metaData.bank);
    addText(block, "Author", metaData.author);
    addText(block, "Description", metaData.description);
    addText(block, "Usage", metaData.usage);
    for (const AM_Tags::TagGroup& group : tags.groups()) {
        if (!group.isTopLevel())
            continue;
        const std::vector<AM_Tags::Tag> found = tags.groupTagsByCategory(group.id, metaData.tagsByGroup);
        if (found.empty())
            continue;
        std::string names;
        for (const AM_Tags::Tag& tag : found)
            names += (names.empty() ? "" : ", ") + tag.name;
        block += keepInsideBlock(group.name) + ":\n'" + keepInsideBlock(names) + "'\n\n";
    }
    block += "*/\n";
    return block;
}

std::string_view presetTextAfterMetaData(std::string_view file) {
    const size_t end = file.find("*/");
    if (end == std::string_view::npos)
        return file;
    return end + 3 >= file.size() ? std::string_view() : file.substr(end + 3);
}

namespace {

constexpr int kCleanupAttempts = 100;
// Files staged at once: their temporary files are all written before the flush.
constexpr size_t kBatchFiles = 256;
std::chrono::milliseconds cleanupDelay{100};
constexpr size_t kRemovalThreads = 8;

bool failRewrite(const std::string& message) {
    AM_STD::log("Error: failed to rewrite preset data: %s", message.c_str());
    return false;
}

// One preset of a batch between its backup and its replacement.
struct Staged {
    fs::path path, backup;
    size_t index;
};

// Keeps the old bytes beside the file until the new ones are safely in place, and writes the new
// ones to the batch; false after its log line, with nothing left beside the file.
bool stageRewrite(const fs::path& path, const PresetMetaData& metaData, const AM_Tags::Description& tags, AM_STD::AtomicFileBatch& batch) {
    const PresetFileBytes old = readPresetFile(path);
    if (old.problem)
        return failRewrite(path.string() + ": " + *old.problem);
    const std::string rewritten = makeMetaDataBlock(metaData, tags) + std::string(presetTextAfterMetaData(old.bytes));
    const fs::path backup = backupOf(path);
    std::error_code error;
    fs::remove(backup, error);
    if (error)
        return failRewrite(backup.string() + ": " + error.message());
    // A second name of the old file costs nothing and keeps its bytes when the new content is
    // renamed over the preset; a folder that cannot hold links gets a copy.
    fs::create_hard_link(path, backup, error);
    if (error) {
        error.clear();
        fs::copy_file(path, backup, error);
        if (error)
            return failRewrite(backup.string() + ": " + error.message());
    }
    step(1);
    std::string message;
    if (!batch.stage(path, rewritten, &message)) {
        fs::remove(backup, error);
        return failRewrite(path.string() + ": " + message);
    }
    return true;
}

// The backups of the presets now rewritten go, all tried together up to 100 times. One that
// stays is put back over its preset; should that fail too, it is the one complete copy of the
// old preset and stays.
void removeBackups(std::vector<Staged> left, std::vector<bool>& rewritten) {
    for (int attempt = 1; !left.empty(); ++attempt) {
        // Freeing a file's blocks waits on the disk far longer than it works: a few threads
        // remove a large batch's backups side by side.
        std::vector<char> removed(left.size(), 0);
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i; (i = next.fetch_add(1)) < left.size();) {
                std::error_code error;
                removed[i] = fs::remove(left[i].backup, error) || !error;
                if (removed[i])
                    step(3);
            }
        };
        {
            std::vector<std::jthread> helpers;
            for (size_t n = std::min<size_t>(kRemovalThreads, left.size() / 16); helpers.size() + 1 < n;)
                helpers.emplace_back(work);
            work();
        }
        std::vector<Staged> still;
        for (size_t i = 0; i < left.size(); ++i) {
            if (removed[i])
                rewritten[left[i].index] = true;
            else
                still.push_back(left[i]);
        }
        left = std::move(still);
        if (left.empty())
            return;
        if (attempt == kCleanupAttempts) {
            for (const Staged& s : left) {
                std::error_code error;
                fs::remove(s.backup, error);
                AM_STD::log("Error: failed to cleanup after rewrite preset data: %s", error.message().c_str());
                error.clear();
                fs::rename(s.backup, s.path, error);
                if (error)
                    AM_STD::log("Error: could not restore %s from its backup: %s", s.path.string().c_str(), error.message().c_str());
            }
            return;
        }
        std::this_thread::sleep_for(cleanupDelay);
    }
}

}  // namespace

void setRewriteCleanupDelayForTesting(std::chrono::milliseconds delay) { cleanupDelay = delay; }

std::vector<bool> rewriteMetaDataBlocks(std::span<const MetaDataRewrite> presets, const AM_Tags::Description& tags) {
    std::vector<bool> rewritten(presets.size(), false);
    AM_STD::AtomicFileBatch batch;
    std::vector<Staged> staged;
    auto commit = [&] {
        std::vector<Staged> replaced;
        size_t at = 0;
        batch.commit([&](const fs::path& path, bool done, const std::string& message) {
            const Staged& s = staged[at++];
            if (!done) {
                // The file was replaced whole or not at all: it still holds its old bytes.
                std::error_code ignored;
                fs::remove(s.backup, ignored);
                failRewrite(path.string() + ": " + message);
                return;
            }
            step(2);
            replaced.push_back(s);
        });
        staged.clear();
        removeBackups(std::move(replaced), rewritten);
    };
    for (size_t i = 0; i < presets.size(); ++i) {
        const fs::path& path = presets[i].path;
        // A preset met again is rewritten over what the batch so far made of it.
        const bool again = std::any_of(staged.begin(), staged.end(), [&](const Staged& s) { return s.path == path; });
        if (again || staged.size() == kBatchFiles)
            commit();
        if (stageRewrite(path, presets[i].metaData, tags, batch))
            staged.push_back({path, backupOf(path), i});
    }
    commit();
    return rewritten;
}

bool rewriteMetaDataBlock(const fs::path& path, const PresetMetaData& metaData, const AM_Tags::Description& tags) {
    const MetaDataRewrite one{path, metaData};
    return rewriteMetaDataBlocks(std::span(&one, 1), tags)[0];
}

bool rewriteMetaDataBlock(const fs::path& path, const PresetMetaData& metaData, Database& database) {
    return rewriteMetaDataBlock(path, metaData, database.impl()->tagDescription());
}

int restoreInterruptedRewrites(const fs::path& folder) {
    std::vector<fs::path> backups;
    std::error_code error;
    std::vector<fs::path> abandoned;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".bkp" && it->path().stem().extension() == ".h2p" && it->is_regular_file(error))
            backups.push_back(it->path());
        // The new content of a rewrite that died before its rename is of no use.
        else if (const std::optional<fs::path> target = AM_STD::abandonedTemporaryTarget(it->path());
                 target && target->extension() == ".h2p" && it->is_regular_file(error))
            abandoned.push_back(it->path());
        // So is the hidden copy of a move or copy that died before it put the copy in place.
        else if (isAbandonedTransferCopy(it->path())) {
            abandoned.push_back(it->path());
            it.disable_recursion_pending();
        }
    }
    for (const fs::path& file : abandoned) {
        std::error_code ignored;
        fs::remove_all(file, ignored);
    }
    int restored = 0;
    for (const fs::path& backup : backups) {
        fs::path preset = backup;
        preset.replace_extension();
        std::error_code presetError;
        // The preset is always whole (it is replaced by a rename): when it is at least as new as
        // its backup, the rewrite got through and only the clean-up was missed. (File times are
        // coarse, so a backup and a rewrite of the same moment count as done.)
        if (fs::exists(preset, presetError) && !(fs::last_write_time(backup, error) > fs::last_write_time(preset, presetError))) {
            fs::remove(backup, error);
            continue;
        }
        fs::rename(backup, preset, error);
        if (error) {
            AM_STD::log("Error: could not restore %s from its backup: %s", preset.string().c_str(), error.message().c_str());
            continue;
        }
        AM_STD::log("restored %s from the backup of an interrupted rewrite", preset.string().c_str());
        ++restored;
    }
    return restored;
}

}  // namespace AM_Presets
