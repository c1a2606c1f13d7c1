#pragma once
// Installing copies the contents of sound-set archives into the product's data folders. Every
// file of every archive is planned before anything is written, so that new files, unchanged files
// and files the user changed are told apart and the one question (replace, skip or stop) covers
// them all. A changed file is backed up (or skipped, or deleted) before the archive's version is
// placed; files written by the previous install of the same sound set count as unedited and are
// replaced without a backup. After each archive an install receipt records when it was written,
// which lets the next install recognise its own files by their times.
// Order on disk: backups first, then each entry by rename, the receipt last, so that an install
// that is cut short installs again next time and never loses a user's file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "soundsets/AM_SoundsetConfig.h"
#include "soundsets/AM_ThreadContext.h"

namespace AM_FileArchive {

class Reader;

struct MappedPath {
    std::filesystem::path destinationFolder;
    std::filesystem::path relativePath;
};

struct InstallItem {
    std::filesystem::path source;  // the entry's path inside the archive
    std::filesystem::path destinationFolder;
    std::filesystem::path relativePath;
    bool isDirectory = false;
    bool exists = false;     // the target existed when the plan was made
    bool identical = false;  // nothing to do
    // The existing target was written by the previous install and differs from the archive (a new
    // revision): it is replaced without a backup or a question.
    bool unedited = false;
};

struct InstallPlan {
    int32_t changedCount = 0;    // existing targets the user changed
    int32_t toInstallCount = 0;  // files that will be written
    std::vector<InstallItem> items;
};

// The previous install of a sound set, from its receipt (all 0 without one).
struct InstallWindow {
    int64_t started = 0;
    int64_t finished = 0;
    // The receipt names the archive's revision: files inside the window are the archive's own
    // and need not be read.
    bool sameRevision = false;
};

// Runs on the worker after the last archive, before the final stage text (the receiver rescans
// the written presets there).
using AfterInstall = std::function<void(InstallThreadContext&, Progress&)>;

// Starts the installation on a new thread and returns it, for the starter to move into the context.
std::unique_ptr<std::thread> startInstall(std::vector<std::filesystem::path> archives,
                                          std::shared_ptr<Progress> progress,
                                          std::shared_ptr<InstallThreadContext> context, AfterInstall afterInstall);
// Opens every archive, then installs them; the progress is marked done and the context ended on
// every way out.
bool runInstall(const std::vector<std::filesystem::path>& archives, const std::shared_ptr<Progress>& progress,
                const std::shared_ptr<InstallThreadContext>& context, const AfterInstall& afterInstall);
// The task body over opened readers.
bool installSoundsets(const std::vector<std::unique_ptr<Reader>>& readers, Progress& progress,
                      InstallThreadContext& context, const AfterInstall& afterInstall);

// The sub-products of the reader's config that are plain folder names (others are logged).
std::vector<std::string> soundsetSubProducts(const Reader& reader);
InstallWindow installWindow(const ProductIdentity& identity, const Reader& reader);
InstallPlan planInstall(const Reader& reader, const std::vector<FolderMap>& folderMap,
                        const std::vector<std::string>& subProducts, std::unordered_set<std::string>& moduleNames,
                        bool installNks, const InstallWindow& window);
// Carries out one plan; false when it stopped early because the operation was cancelled.
bool executeInstall(const InstallPlan& plan, Reader& reader, const std::optional<std::filesystem::path>& backupFolder,
                    int32_t mode, InstallThreadContext& context, Progress& progress);

std::optional<MappedPath> mapArchivePath(const std::vector<FolderMap>& folderMap, const std::filesystem::path& entry,
                                         bool isDirectory, const std::vector<std::string>& subProducts,
                                         bool installNks);
const FolderMap* findFolderMap(const std::vector<FolderMap>& folderMap, const std::filesystem::path& name,
                               const std::string& subProduct);
// True when the name filter leaves the entry out (".json", hidden elements, "__MACOSX").
bool classifyEntry(const std::filesystem::path& entry);
// A new folder "Y<year>M<month>D<day>h<hour>m<minute>s<second>-<operation>-<title>" (UTC) in the base.
std::optional<std::filesystem::path> makeBackupFolder(const std::filesystem::path& base, const std::string& operation,
                                                      const std::string& title);

// The overwrite question on the GUI thread: sets the context's mode to Backup, Skip or Abort.
void askOverwrite(InstallThreadContext& context, int32_t changed, int32_t items);

}  // namespace AM_FileArchive
