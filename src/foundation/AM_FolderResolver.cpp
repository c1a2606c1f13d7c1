/*
 * Turns a numeric folder type into a path on disk. SFindDirectory wraps findDirectory, which asks
 * the platform for system folders, derives three types from a parent type, and places the others
 * below the data folder found by SFindDataFolder; SFindOrCreateFolder then checks or creates the
 * result as the mode asks. The data folder is searched anew on each call: beside the library, in
 * the per-user setting, in the machine-wide setting, and last through links of other products.
 * SAskForDataFolder lets the user pick the folder and stores it through SSetDataPath, where the
 * per-user step finds it.
 */
#include "foundation/AM_FolderResolver.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <regex>
#include <set>
#include <system_error>

#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Native.h"
#include "foundation/AM_Paths.h"
#include "platform/AM_KnownFolders.h"
#include "platform/AM_Library.h"
#include "platform/AM_NativeDialogs.h"
#include "platform/AM_Shortcut.h"

namespace fs = std::filesystem;

namespace {

// These are names on disk: after a change, folders that already exist under the old name are no
// longer found. kData is also the entry by which SIsDataFolder recognises a data folder.
const std::string kSupport = "Support", kData = "Data", kModules = "Modules", kTunefiles = "Tunefiles",
                  kPresets = "Presets", kNKS = "NKS", kCCMaps = "CCMaps", kMetaAssignment = "MetaAssignment",
                  kPresetDatabase = "PresetDatabase", kUserPresets = "UserPresets", kWavetables = "Wavetables",
                  kPreviews = ".previews", kThemes = "Themes", kBackups = "Backups", kReceipts = "Receipts",
                  kDocumentation = "Documentation", kMidiPrograms = "MIDI Programs", kLocale = "Locale";

// The same value name has two meanings. Under the per-user key, which ends in the product name,
// DataPath is the data folder itself; under the common key it is the folder that holds
// "<product>.data".
const std::string kUserKeyPrefix = "Software\\OVRA\\";
const std::string kCommonKey = "Software\\OVRA\\VST";
const std::string kDataPathValue = "DataPath";

// Canonical form of an existing path; on failure the reason is logged with the given message and
// the path stays as it was.
fs::path canonicalOr(const fs::path& path, const char* failureMessage, bool& failed) {
    failed = false;
    std::error_code ec;
    fs::path result = fs::canonical(fs::absolute(path, ec), ec);
    if (ec) {
        // The message is chosen at run time, so its format is not checked by the compiler: it must
        // fit two arguments, the path and then the reason.
        AM_STD::logFormat(fmt::runtime(failureMessage), path.string(), ec.message());
        failed = true;
        return path;
    }
    return result;
}

bool existingDirectory(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Creating an entry in a folder takes both write and search permission. AT_EACCESS asks for the
// effective user, the one that real writes are judged by, instead of the real user.
bool writable(const fs::path& folder) { return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0; }

// The folders of what the plug-in writes: preferences, MIDI assignments and themes (Support),
// the user's presets, the preset library and its backups.
bool writtenType(int32_t type, int32_t domain) {
    // Presets count as written in the user domain alone; in other domains they stay with the
    // install even when that is read-only.
    return type == kDirSupport || type == kDirPresetDatabase || type == kDirBackups ||
           (type == kDirPresets && domain == kDomainUser);
}

// The per-user folder that takes what the plug-in writes when the data folder is not writable
// (a system-wide install); said once per data folder in the log.
SPath userWriteFolder(const fs::path& data, const std::string& product) {
    const fs::path home = AM_Platform::knownFolder(AM_Platform::KnownFolder::Data);
    if (home.empty())
        return std::nullopt;
    const fs::path folder = home / product;
    static std::mutex lock;
    static std::set<fs::path> told;
    // The set is shared by all callers on all threads, so the lock covers the insert and the log
    // line. insert reports true just the first time a data folder is seen.
    std::lock_guard<std::mutex> guard(lock);
    if (told.insert(data).second)
        AM_STD::logFormat("The data folder '{}' is not writable: what {} writes goes to '{}'.", data.string(), product,
                          folder.string());
    return folder;
}

// The folder of a type inside the data folder; with shipped false, a written type's folder
// inside the per-user folder when the data folder is not writable.
SPath dataFolderPath(int32_t type, int32_t domain, const std::string& product, const std::string& folderName,
                     bool shipped = false) {
    SPath data = SFindDataFolder(product);
    if (!data)
        return std::nullopt;
    fs::path d = *data;
    // If there is no per-user folder either, d keeps the data folder, and a later attempt to
    // create something there fails in SFindOrCreateFolder.
    if (!shipped && writtenType(type, domain) && !writable(d))
        if (SPath user = userWriteFolder(d, product))
            d = *user;
    switch (type) {
    case kDirData: return d / kData;
    // With product "P" and no folder name this gives "UserPresets/P" in the user domain and
    // "Presets/P" in the others; a folder name takes the place of "P".
    case kDirPresets: return d / (domain == kDomainUser ? kUserPresets : kPresets) / (folderName.empty() ? product : folderName);
    case kDirModules: return d / kModules;
    case kDirNKS: return folderName.empty() ? d / kNKS : d / kNKS / folderName;
    case kDirMetaAssignment: return d / kMetaAssignment;
    case kDirTunefiles: return d / kTunefiles;
    case kDirCCMaps: return d / kCCMaps;
    case kDirSupport: return d / kSupport;
    case kDirDocumentation: return d / kDocumentation;
    case kDirPresetDatabase: return d / kPresetDatabase;
    case kDirWavetables: return d / kWavetables;
    case kDirBackups: return d / kBackups;
    case kDirReceipts: return d / kReceipts;
    case kDirLocale: return d / kLocale;
    default: return std::nullopt;
    }
}

SPath findDirectory(int32_t type, int32_t domain, const std::string& maker, const std::string& product,
                    const std::string& folderName, int32_t mode) {
    // kDirMidiPrograms serves as the upper bound, so a type added with a higher number is refused
    // until this test is changed.
    if (type < 0 || type > kDirMidiPrograms || type == 9 || type == 10 || type == 17 || type == 18)
        return std::nullopt;
    switch (type) {
    // The cases up to kDirLibraryFile pay no attention to the mode: SGetKnownFolder creates a
    // missing folder by itself, and the library case gives the path of a file.
    case kDirDocuments:
        if (domain == kDomainUser)
            return SGetKnownFolder(SKnownFolder::Documents);
        if (domain == kDomainShared)
            return SGetKnownFolder(SKnownFolder::PublicDocuments);
        return std::nullopt;
    case kDirDesktop: return SGetKnownFolder(SKnownFolder::Desktop);
    case kDirDownloads: return SGetKnownFolder(SKnownFolder::Downloads);
    case kDirLibraryFile: return SGetLibraryPath();
    case kDirNKSPreviews:
    case kDirThemes:
    case kDirMidiPrograms: {
        // The parent is looked up by calling this function again with its own type. That goes one
        // level deep, as none of the three parents is itself a derived type. Themes become
        // "Support/Themes", and MIDI programs use the shared domain whatever the caller passed, so
        // they sit below "Presets".
        const int32_t baseType = type == kDirNKSPreviews ? kDirNKS : type == kDirThemes ? kDirSupport : kDirPresets;
        const int32_t baseDomain = type == kDirMidiPrograms ? kDomainShared : domain;
        // The mode applies to the parent as well: with kOnlyIfExisting a missing parent ends the
        // search here, while kCreateIfMissing creates parent and leaf in turn.
        SPath base = findDirectory(baseType, baseDomain, maker, product, folderName, mode);
        if (!base)
            return std::nullopt;
        const std::string& leaf = type == kDirNKSPreviews ? kPreviews : type == kDirThemes ? kThemes : kMidiPrograms;
        return SFindOrCreateFolder(*base / leaf, mode);
    }
    default: break;
    }
    // For these two types the folder name becomes part of the path, so it has to pass before
    // dataFolderPath uses it. The remaining types ignore the name.
    if (!folderName.empty() && (type == kDirPresets || type == kDirNKS) && !AM_STD::isSafeFileName(folderName)) {
        AM_STD::logFormat("Error(SFindDirectory): refused folder name '{}' for t:{}", folderName, type);
        return std::nullopt;
    }
    SPath path = dataFolderPath(type, domain, product, folderName);
    if (!path)
        return std::nullopt;
    SPath found = SFindOrCreateFolder(*path, mode);
    // Falling back to the shipped folder is for reading alone. In the other modes the caller may
    // write to the result, so it must stay the folder chosen for writing.
    if (found || mode != kOnlyIfExisting || !writtenType(type, domain))
        return found;
    // Nothing written to the per-user folder yet: what the install ships is read where it is.
    SPath shipped = dataFolderPath(type, domain, product, folderName, true);
    // Both paths are equal when the data folder is writable; the comparison then saves a second
    // look at a folder just found missing.
    return shipped && *shipped != *path ? SFindOrCreateFolder(*shipped, mode) : std::nullopt;
}

}  // namespace

SPath SFindDirectory(int32_t type, int32_t domain, const std::string& makerName, const std::string& productName,
                     const std::string& folderName, int32_t mode) {
    try {
        // SFindOrCreateFolder throws when a status cannot be read; the catch below turns that and
        // any other exception into no result.
        return findDirectory(type, domain, makerName, productName, folderName, mode);
    } catch (...) {
        AM_STD::logFormat("Error(SFindDirectory): failed for d:{} t:{}", domain, type);
        return std::nullopt;
    }
}

SPath AM_STD::getProductFolder(int32_t type, int32_t domain, const AM_ProductNames* names, int32_t mode) {
    if (names == nullptr)
        return SFindDirectory(type, domain, {}, {}, {}, mode);
    return SFindDirectory(type, domain, names->maker, names->product, names->folderProduct, kCreateIfMissing);
}

SPath SFindOrCreateFolder(const fs::path& path, int32_t mode) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const bool missing = status.type() == fs::file_type::not_found;
    // An unreadable status, such as one behind a folder without search permission, is not the same
    // as a missing folder. Throwing keeps the code below from trying to create something that may
    // already be there.
    if (ec && !missing)
        throw fs::filesystem_error("could not read the status", path, ec);
    // fs::status follows links, so a symbolic link to a folder ends here and the link's own path
    // is returned, not its target. The outcome of fixPermissions is ignored: the folder is handed
    // out even if its permissions could not be changed.
    if (!missing && fs::is_directory(status)) {
        AM_FilesystemSupport::fixPermissions(path);
        return path;
    }
    if (!missing) {
        bool resolved = false, isDirectory = false;
        SPath target = AM_FilesystemSupport::resolveLink(path, resolved, isDirectory);
        if (target && resolved && isDirectory) {
            AM_FilesystemSupport::fixPermissions(path);
            return target;
        }
        return std::nullopt;
    }
    // For a link to nothing the status above says missing, yet the name is taken and no folder can
    // be created there. The test comes before the modes, so even kPathEvenIfMissing does not hand
    // out such a path.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        AM_STD::logFormat("Error(SFindOrCreateFolder): '{}' is a link to nothing.", path.string());
        return std::nullopt;
    }
    if (mode == kOnlyIfExisting)
        return std::nullopt;
    // Gives the path without touching the disk. Any mode that gets past this point creates the
    // folder together with its missing parents.
    if (mode == kPathEvenIfMissing)
        return path;
    fs::create_directories(path, ec);
    if (ec)
        return std::nullopt;
    AM_FilesystemSupport::fixPermissions(path);
    return path;
}

bool SIsDataFolder(const std::string& productName, const fs::path& folder) {
    std::error_code ec;
    if (productName.empty() || !fs::is_directory(folder, ec))
        return false;
    // A path ending in a separator has an empty file name: for "/x/P.data/" the name "P.data"
    // comes from the parent path.
    fs::path name = folder.filename();
    if (name.empty())
        name = folder.parent_path().filename();
    if (name.string() != productName + ".data")
        return false;
    // It is enough that an entry of this name is present; symlink_status does not follow it, so a
    // link counts whether or not its target can be reached.
    return fs::exists(fs::symlink_status(folder / kData, ec));
}

// The places are tried in a fixed order and the first folder accepted by SIsDataFolder wins, so a
// folder beside the library takes precedence over both settings. A setting that points to a wrong
// or vanished folder is passed over and the search goes on.
SPath SFindDataFolder(const std::string& productName) {
    if (productName.empty())
        return std::nullopt;
    const std::string dataName = productName + ".data";
    bool failed = false;

    SPath binaryFolder;
    if (SPath library = SGetLibraryPath(); library && library->has_parent_path()) {
        fs::path folder = library->parent_path();
        if (existingDirectory(folder)) {
            folder = canonicalOr(folder, "ERROR: {} could not be resolved for binary path - {}.", failed);
            // The folder is used if it could be resolved; otherwise both steps that rely on it,
            // this first one and the scan of links at the end, are left out.
            if (!failed)
                binaryFolder = folder;
        }
    }
    if (binaryFolder) {
        const fs::path beside = *binaryFolder / dataName;
        if (SIsDataFolder(productName, beside))
            return beside;
        // A link named after the product, such as "P.data.lnk", may stand in for the folder; its
        // target must still carry the name "P.data" to be accepted.
        if (SPath target = SResolveShortcutTarget(*binaryFolder / (dataName + ".lnk"));
            target && SIsDataFolder(productName, *target))
            return target;
    }
    if (std::optional<std::string> text =
            SReadRegistryString(AM_Platform::SettingsScope::CurrentUser, kUserKeyPrefix + productName, kDataPathValue)) {
        // The stored text is the data folder itself. If it cannot be resolved, canonicalOr gives
        // it back unchanged, and SIsDataFolder decides on it as it stands.
        fs::path folder = *text;
        std::error_code ec;
        if (fs::exists(folder, ec))
            folder = canonicalOr(folder, "ERROR: {} could not be resolved for product dir - {}.", failed);
        if (SIsDataFolder(productName, folder))
            return folder;
    }
    if (std::optional<std::string> text =
            SReadRegistryString(AM_Platform::SettingsScope::LocalMachine, kCommonKey, kDataPathValue)) {
        // Here the stored text is the parent folder: "/opt/x" leads to "/opt/x/P.data".
        fs::path folder = fs::path(*text) / dataName;
        std::error_code ec;
        if (fs::exists(folder, ec))
            folder = canonicalOr(folder, "ERROR: {} could not be resolved for common install dir - {}.", failed);
        if (SIsDataFolder(productName, folder))
            return folder;
    }
    if (binaryFolder) {
        // Last resort: the link of another product shows where data folders are kept. If
        // "Q.data.lnk" leads to "/d/Q.data", then "/d/P.data" is tried. Directory order is not
        // defined, so with several matching links the first one read decides. The pattern is
        // static and thus compiled once.
        static const std::regex kLinkName(".+\\.data\\.lnk", std::regex::ECMAScript);
        std::error_code ec;
        fs::directory_iterator it(*binaryFolder, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            if (!std::regex_match(it->path().filename().string(), kLinkName))
                continue;
            SPath target = SResolveShortcutTarget(it->path());
            if (!target || !target->has_parent_path())
                continue;
            const fs::path candidate = target->parent_path() / dataName;
            if (SIsDataFolder(productName, candidate))
                return candidate;
        }
        if (ec)
            AM_STD::logFormat("ERROR: could not list {} - {}.", binaryFolder->string(), ec.message());
    }
    return std::nullopt;
}

SPath SFindModuleDirectory(int32_t domain, const std::string& makerName, const std::string& productName,
                           const std::string& folderName, const std::string& moduleName) {
    try {
        // This one name does not lead to a folder below "Modules" but to the tuning files, and is
        // settled before the modules folder is looked up or created.
        if (moduleName == "Tuning")
            return SFindDirectory(kDirTunefiles, domain, makerName, productName, folderName, kCreateIfMissing);
        SPath modules = SFindDirectory(kDirModules, domain, makerName, productName, folderName, kCreateIfMissing);
        if (!modules) {
            AM_STD::logFormat("Error(SFindModuleDirectory): could not find module dir '{}'", std::string());
            return std::nullopt;
        }
        // The module name comes from the caller and is about to become a path element, so it is
        // tested before it is joined to the folder.
        if (!AM_STD::isSafeFileName(moduleName)) {
            AM_STD::logFormat("Error(SFindModuleDirectory): failed for module :{}", moduleName);
            return std::nullopt;
        }
        const fs::path path = *modules / moduleName;
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        // Missing is tested before ec, which a missing path can set too. A single level is
        // created, since the modules folder above it was found or made a moment ago.
        if (status.type() == fs::file_type::not_found) {
            if (!fs::create_directory(path, ec) || ec) {
                AM_STD::logFormat("ErrorSFindModuleDirectory(): could not create dir '{}'", path.string());
                return std::nullopt;
            }
            return path;
        }
        // Caught by the handler at the end of this function, so the caller gets no result and the
        // log names the module.
        if (ec)
            throw fs::filesystem_error("could not read the status", path, ec);
        if (fs::is_directory(status))
            return path;
        bool resolved = false, isDirectory = false;
        SPath target = AM_FilesystemSupport::resolveLink(path, resolved, isDirectory);
        if (target && resolved && isDirectory)
            return target;
        AM_STD::logFormat("Error(SFindModuleDirectory): could not resolve link or link is not a directory '{}'",
                          path.string());
        return std::nullopt;
    } catch (...) {
        AM_STD::logFormat("Error(SFindModuleDirectory): failed for module :{}", moduleName);
        return std::nullopt;
    }
}

SPath SGetLibraryPath() {
    const fs::path reported = AM_Platform::libraryPath();
    if (reported.empty())
        return std::nullopt;
    std::error_code ec;
    // weakly_canonical accepts a path whose last parts do not exist, so a library file that is
    // gone causes no error here; the existence test below handles it and gives no result without a
    // log line.
    fs::path path = fs::weakly_canonical(fs::absolute(reported, ec), ec);
    if (ec) {
        AM_STD::logString("ERROR: Could not find binary path");
        return std::nullopt;
    }
    if (!fs::exists(path, ec))
        return std::nullopt;
    return path;
}

SPath SGetKnownFolder(SKnownFolder folder) {
    fs::path path;
    switch (folder) {
    case SKnownFolder::Documents: path = AM_Platform::documentsFolder(); break;
    case SKnownFolder::Desktop: path = AM_Platform::desktopFolder(); break;
    case SKnownFolder::Downloads: path = AM_Platform::downloadsFolder(); break;
    case SKnownFolder::PublicDocuments: return std::nullopt;  // Linux desktops have no shared documents folder
    }
    if (path.empty())
        return std::nullopt;
    // A known folder the user has not created yet is created, as the desktop would on first use.
    std::error_code ec;
    fs::create_directories(path, ec);
    // Confirms that a folder really is there now, whatever creating it reported; a file in its
    // place gives no result.
    if (ec || !existingDirectory(path))
        return std::nullopt;
    return path;
}

std::optional<std::string> SReadRegistryString(AM_Platform::SettingsScope root, const std::string& keyPath,
                                               const std::string& valueName) {
    return AM_Platform::readSetting(root, keyPath, valueName);
}

SPath SResolveShortcutTarget(const fs::path& shortcut) { return AM_Platform::resolveShortcutTarget(shortcut); }

bool SSetDataPath(const fs::path& folder, const std::string& productName) {
    // Checked before storing, so that a wrong choice does not replace a setting that still works.
    if (!SIsDataFolder(productName, folder))
        return false;
    std::error_code ec;
    // The setting is read back later, possibly by a process with another working folder, so a
    // relative path would lose its meaning.
    const fs::path full = fs::absolute(folder, ec);
    if (ec)
        return false;
    std::string error;
    // Key and value name are the ones SFindDataFolder reads for this product. lexically_normal
    // tidies "." and ".." in the text without resolving links, and a trailing separator it leaves
    // is handled by SIsDataFolder.
    if (!AM_Platform::writeSetting(AM_Platform::SettingsScope::CurrentUser, kUserKeyPrefix + productName,
                                   kDataPathValue, full.lexically_normal().string(), &error)) {
        AM_STD::logFormat("ERROR: could not store {} for {} - {}", kDataPathValue, productName, error);
        return false;
    }
    return true;
}

bool SAskForDataFolder(const AM_ProductNames* names) {
    if (names == nullptr || names->product.empty())
        return false;
    const std::string& product = names->product;
    const std::string dataName = product + ".data";
    using namespace AM_Platform;
    // Anything but a clear yes, closing the dialog included, ends here and leaves the setting as
    // it was.
    if (AM_Native::runDialog(dataName + " missing",
                             "Couldn't find " + dataName + ". Do you want to manually search for the folder?",
                             kButtonsYesNo, kIconNone) != kAnswerYes)
        return false;

    // The first dialog opens in the folder of the library; start stays empty when that is not
    // known.
    std::optional<fs::path> start;
    if (SPath library = AM_STD::getProductFolder(kDirLibraryFile, kDomainUser, names, kCreateIfMissing);
        library && library->has_parent_path())
        start = library->parent_path();

    for (;;) {
        std::optional<fs::path> chosen = AM_Native::openFileDialog("Select " + dataName, start);
        if (!chosen)
            return false;
        // A further round opens where the user last was, even if that choice was not valid.
        start = chosen;
        fs::path picked = chosen->lexically_normal();
        // A choice such as "/x/P.data/" has an empty file name and would fail the comparison with
        // dataName, so the trailing separator is dropped.
        if (picked.filename().empty() && picked.has_parent_path())
            picked = picked.parent_path();

        // Two choices are accepted for product "P": the folder "P.data" itself, or the folder that
        // holds it. Picking "/x" gives the candidate "/x/P.data", and that full path is what gets
        // stored.
        std::optional<fs::path> candidate;
        if (existingDirectory(picked)) {
            if (picked.filename().string() == dataName) {
                if (SIsDataFolder(product, picked))
                    candidate = picked;
            } else if (const fs::path inside = picked / dataName; existingDirectory(inside) && SIsDataFolder(product, inside)) {
                candidate = inside;
            }
        }
        if (candidate) {
            if (SSetDataPath(*candidate, product)) {
                AM_Native::runDialog("Success",
                                     "Successfully updated the path of " + dataName + " to " + candidate->string() +
                                         ". You might need to reload " + product +
                                         " or reopen the DAW project in order for the change to take effect.",
                                     kButtonsOK, kIconNone);
                return true;
            }
            // A valid folder that cannot be stored ends the dialog with false; another round is
            // offered just for a folder that did not qualify.
            AM_STD::logString("Could not update registry to change .data Path on Windows. This should be possible");
            AM_Native::runDialog(product + " Error",
                                 "Path " + picked.string() +
                                     " seems to be valid but could not be set. Reinstall or check out the FAQ section on " +
                                     kMakerSupportAddress + " to solve this issue.",
                                 kButtonsOK, kIconError);
            return false;
        }
        // The loop goes on after a yes; any other answer returns false with the setting untouched.
        if (AM_Native::runDialog(product + " Error",
                                 "Path " + picked.string() + " isn't a valid path. It doesn't contain " + dataName +
                                     ". Do you want to select a different path?",
                                 kButtonsYesNo, kIconNone) != kAnswerYes)
            return false;
    }
}
