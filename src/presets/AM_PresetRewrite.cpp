#include "presets/AM_PresetRewrite.h"

#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "presetdb/AM_PresetFileReader.h"
#include "presetdb/AM_TagDescription.h"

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

bool rewriteMetaDataBlock(const fs::path& path, const PresetMetaData& metaData, const AM_Tags::Description& tags) {
    auto fail = [&](const std::string& message) {
        AM_STD::log("Error: failed to rewrite preset data: %s", message.c_str());
        return false;
    };
    const PresetFileBytes old = readPresetFile(path);
    if (old.problem)
        return fail(path.string() + ": " + *old.problem);
    const std::string rewritten = makeMetaDataBlock(metaData, tags) + std::string(presetTextAfterMetaData(old.bytes));

    // The old bytes are kept beside the file until the new ones are safely in place.
    const fs::path backup = backupOf(path);
    std::error_code error;
    fs::remove(backup, error);
    if (error)
        return fail(backup.string() + ": " + error.message());
    // A second name of the old file costs nothing and keeps its bytes when the new content is
    // renamed over the preset; a folder that cannot hold links gets a copy.
    fs::create_hard_link(path, backup, error);
    if (error) {
        error.clear();
        fs::copy_file(path, backup, error);
        if (error)
            return fail(backup.string() + ": " + error.message());
    }
    step(1);
    std::string message;
    if (!AM_STD::writeFileAtomically(path, rewritten, &message)) {
        // The file was replaced whole or not at all: it still holds its old bytes.
        fs::remove(backup, error);
        return fail(path.string() + ": " + message);
    }
    step(2);
    for (int attempt = 1;; ++attempt) {
        error.clear();
        if (fs::remove(backup, error) || !error)
            break;
        if (attempt == 100) {
            AM_STD::log("Error: failed to cleanup after rewrite preset data: %s", error.message().c_str());
            // Back to the old content; should that fail too, the backup is the one complete copy
            // of the old preset and stays.
            fs::rename(backup, path, error);
            if (error)
                AM_STD::log("Error: could not restore %s from its backup: %s", path.string().c_str(), error.message().c_str());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    step(3);
    return true;
}

bool rewriteMetaDataBlock(const fs::path& path, const PresetMetaData& metaData, Database& database) {
    return rewriteMetaDataBlock(path, metaData, database.impl()->tagDescription());
}

int restoreInterruptedRewrites(const fs::path& folder) {
    std::vector<fs::path> backups;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".bkp" && it->path().stem().extension() == ".h2p" && it->is_regular_file(error))
            backups.push_back(it->path());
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
