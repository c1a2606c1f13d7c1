#pragma once
// Where the plug-in keeps its files. Everything lives under the product's data folder
// ("VexaKT.data"), found beside the plug-in library, through a link of that name, through the
// settings store (`DataPath`) or beside the target of another product's "*.data.lnk" link; a few
// places are the user's known folders. The resolver keeps no state: every call searches again.
// Callable from any thread (SAskForDataFolder only where a dialog may block).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/AM_Settings.h"

using SPath = std::optional<std::filesystem::path>;

enum SFolderType : int32_t {
    kDirData = 0,
    kDirPresets = 1,
    kDirModules = 2,
    kDirNKS = 3,
    kDirMetaAssignment = 4,
    kDirTunefiles = 5,
    kDirCCMaps = 6,
    kDirDocuments = 7,
    kDirSupport = 8,
    kDirDesktop = 11,
    kDirDocumentation = 12,
    kDirDownloads = 13,
    kDirPresetDatabase = 14,
    kDirWavetables = 15,
    kDirNKSPreviews = 16,
    kDirBackups = 19,
    kDirReceipts = 20,
    kDirLibraryFile = 21,
    kDirThemes = 22,
    kDirLocale = 23,
    kDirMidiPrograms = 24,
};

enum SFolderDomain : int32_t { kDomainUser = 0, kDomainShared = 1 };

// What happens to a missing folder of the data folder: created with its parents, left out, or
// named without being created. Any other value creates.
enum SFolderMode : int32_t { kCreateIfMissing = 0, kOnlyIfExisting = 1, kPathEvenIfMissing = 2 };

enum class SKnownFolder { Documents, PublicDocuments, Desktop, Downloads };

// The three names of a product description that the resolver needs (maker, product, and the
// product's own folder name inside Presets and NKS).
struct AM_ProductNames {
    std::string maker;
    std::string product;
    std::string folderProduct;
};

// The folder of a type; never throws (a failure is logged and gives nothing). The folder name,
// when given, must be one plain name: anything else gives nothing.
SPath SFindDirectory(int32_t type, int32_t domain, const std::string& makerName, const std::string& productName,
                     const std::string& folderName, int32_t mode);

namespace AM_STD {
// SFindDirectory with the description's names and mode kCreateIfMissing; without a description
// only the folders outside the data folder can be found.
SPath getProductFolder(int32_t type, int32_t domain, const AM_ProductNames* names, int32_t mode);
}  // namespace AM_STD

// The folder of one module inside "Modules" (created when missing); "Tuning" is the Tunefiles
// folder.
SPath SFindModuleDirectory(int32_t domain, const std::string& makerName, const std::string& productName,
                           const std::string& folderName, const std::string& moduleName);

SPath SFindDataFolder(const std::string& productName);
bool SIsDataFolder(const std::string& productName, const std::filesystem::path& folder);
// Stores the data folder as the current user's `DataPath`; false when the folder is not the
// product's data folder or the value could not be written.
bool SSetDataPath(const std::filesystem::path& folder, const std::string& productName);
// Asks the user for the data folder with native dialogs; true when a new folder was stored.
bool SAskForDataFolder(const AM_ProductNames* names);
SPath SFindOrCreateFolder(const std::filesystem::path& path, int32_t mode);
SPath SGetLibraryPath();
SPath SGetKnownFolder(SKnownFolder folder);
std::optional<std::string> SReadRegistryString(AM_Platform::SettingsScope root, const std::string& keyPath,
                                               const std::string& valueName);
SPath SResolveShortcutTarget(const std::filesystem::path& shortcut);

// The maker's support address named in the dialog's error text.
inline constexpr const char* kMakerSupportAddress = "https://www.ovra.example/support";
