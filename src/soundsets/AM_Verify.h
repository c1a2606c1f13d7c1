#pragma once
// Before folders are packed into sound sets, each is verified: its config.json, the place of every
// file, the product and module each preset belongs to, the metadata every preset must carry, and
// that presets, NKS presets and NKS previews correspond. A folder with any problem stops the pack
// of all of them; every folder gets a log beside it ("<folder>.ovra-soundset-log.txt").
// Everything but the logs runs on the operation's worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "soundsets/AM_SoundsetConfig.h"
#include "soundsets/AM_ThreadContext.h"

namespace AM_FileArchive {

// Files recorded per sub-product: each as its counterpart key ("Set/Lead").
using RecordedFiles = std::map<std::string, std::vector<std::string>>;

// Starts verifying and, when every folder passes, packing them into sound sets next to them.
std::unique_ptr<std::thread> startVerifyAndPack(std::vector<std::filesystem::path> paths,
                                                std::shared_ptr<Progress> progress,
                                                std::shared_ptr<VerifyThreadContext> context);
bool verifyThenPack(int32_t writerKind, const std::vector<std::filesystem::path>& paths,
                    const std::shared_ptr<Progress>& progress, const std::shared_ptr<VerifyThreadContext>& context);
// Appends one report per path to the context; true when none has an error.
bool verifySoundsets(const std::vector<std::filesystem::path>& paths, Progress& progress, VerifyThreadContext& context);

// True when it recorded a problem; `product` is the folder below `top`.
bool checkProductFolder(const std::vector<std::string>& subProducts, const std::filesystem::path& entry, Report& result,
                        const std::string& top, std::string& product, bool factoryContent);
// The entry below its top and sub-product folders, both extensions removed.
std::string counterpartKey(const std::filesystem::path& entry);
// The names that occur more than once, with their counts.
std::map<std::string, int32_t> findDuplicateNames(const std::vector<std::pair<std::string, std::string>>& names);
void checkCounterparts(Report& result, const RecordedFiles& presets, const RecordedFiles& nks,
                       const RecordedFiles& previews, const std::vector<std::string>& subProducts);

// The log text of one verified path.
void writeReport(const std::filesystem::path& path, const Report& report, std::ostream& stream);
// "<path without a trailing separator>.ovra-soundset-log.txt".
std::filesystem::path verifyLogPath(const std::filesystem::path& path);
// Writes every log; the logs that list problems are shown with the system's viewer.
void writeVerifyLogs(const VerifyThreadContext& context);

// Where the module folder names come from (the preset manager's module preset types) and how a
// failing log is shown; tests and the editor replace them. Null restores the default.
using ModuleLookup = std::function<std::optional<std::string>(const std::string& folder)>;
void setModuleLookup(ModuleLookup lookup);
using LogOpener = std::function<void(const std::filesystem::path&)>;
void setLogOpener(LogOpener opener);

}  // namespace AM_FileArchive
