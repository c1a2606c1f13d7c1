/*
 * Installs opened sound-set archives into a product's data folders on a worker thread, in two
 * passes. The first pass only reads: each archive entry goes through the name filter and the
 * folder map to a target, is compared with what is on disk, and becomes an item of a plan. Once
 * all plans exist, their totals decide whether the user is asked about changed files. The second
 * pass carries the plans out archive by archive and ends each with a receipt, whose start and end
 * times the first pass of a later install reads back. The shared context carries the overwrite
 * mode, the errors and the preset lists between these steps, and is polled for cancellation.
 */
#include "soundsets/AM_Install.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <exception>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "foundation/AM_FileView.h"
#include "foundation/AM_FilesystemSupport.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_SoundsetDialogs.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

namespace {

// Whole seconds since the epoch, the unit of st_mtime, so that receipt times and file times can be
// compared directly.
int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// stat follows links, while planInstall tests existence on the link itself. A dangling link
// therefore exists there but has no time here, and so falls outside the install window.
std::optional<int64_t> lastWriteSeconds(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<int64_t>(info.st_mtime);
}

// The checksum runs over the mapped bytes in pieces, each call continuing from the last value. An
// empty view skips the loop and keeps zlib's start value 0.
uint32_t fileCrc(const fs::path& path) {
    const AM_FileView view(path);  // an unreadable file counts as empty
    uLong crc = crc32(0L, Z_NULL, 0);
    const char* data = view.data();
    uint64_t left = view.size();
    while (left > 0) {
        // zlib takes the length as uInt, which is narrower than the 64-bit size. A file of 2.5 GiB
        // goes through in three rounds of 1, 1 and 0.5 GiB.
        const uInt chunk = static_cast<uInt>(std::min<uint64_t>(left, 1u << 30));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(data), chunk);
        data += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(crc);
}

// "Presets/Bass/a" gives "Presets". The empty test comes first because begin() of an empty path
// must not be dereferenced.
std::string firstElement(const fs::path& path) { return path.empty() ? std::string() : path.begin()->string(); }

bool isPresetSource(const fs::path& source) { return firstElement(source) == "Presets"; }

// Sub-product names become parts of folder paths, so one name must stay one element: "Foo" passes,
// while "a/b", "..", ".x" and the empty name do not.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find_first_of("/\\") == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    // Compares byte by byte. The cast is needed because tolower is undefined for negative char
    // values, which bytes above 127 can be.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Each failure is counted but only the first text is kept, so later errors do not hide the one
// that came first.
void countError(InstallThreadContext& context, const std::string& text) {
    ++context.errorCount;
    if (context.firstError.empty())
        context.firstError = text;
}

// Creates the folder and its parents; the failure's text otherwise.
std::optional<std::string> createFolders(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return ec.message();
    // The path must really be a folder afterwards; the error code alone is not relied on when a
    // file already has that name.
    if (!fs::is_directory(folder, ec))
        return std::string("a file is in the way");
    return std::nullopt;
}

// A free name beside the target for moving it aside.
fs::path asideName(const fs::path& target, const std::string& suffix) {
    // The name stays in the target's own folder, so moving to it is a plain rename. Callers must
    // test for an empty result, which means that no free name was found.
    fs::path aside = target;
    aside += suffix;
    std::error_code ec;
    // symlink_status looks at the link itself, so even a dangling link counts as taken.
    if (!fs::exists(fs::symlink_status(aside, ec)))
        return aside;
    return AM_STD::uniqueNumberedName(target.parent_path(), aside.filename().string(), 255, "");
}

// Places the archive's version over a target that exists: the old file goes aside, and comes back
// when the new one cannot be written.
bool replaceInPlace(Reader& reader, const fs::path& source, const fs::path& target) {
    const fs::path aside = asideName(target, ".install-old");
    std::error_code ec;
    // The comma expression renames only when a name was found and then tests ec. On a throw the
    // old file is still under its own name, and an ec without an error means the name was missing.
    if (aside.empty() || (fs::rename(target, aside, ec), ec))
        throw std::runtime_error(fmt::format("ERROR: could not move '{}' aside - {}", target.string(),
                                             ec ? ec.message() : std::string("no free name")));
    // The old file is removed only after the new one has been written, so until then its contents
    // remain under the aside name.
    if (reader.extractFile(source, target)) {
        fs::remove(aside, ec);
        return true;
    }
    // The rename also replaces a partly written target, since rename overwrites an existing file.
    // The caller takes the error text from the reader.
    fs::rename(aside, target, ec);
    return false;
}

}  // namespace

std::unique_ptr<std::thread> startInstall(std::vector<fs::path> archives, std::shared_ptr<Progress> progress,
                                          std::shared_ptr<InstallThreadContext> context, AfterInstall afterInstall) {
    // The task holds its own shared references, so progress and context outlive the caller's. It
    // is mutable because it clears its captures at the end.
    return startWorker(context, progress, [archives = std::move(archives), progress, context,
                                           afterInstall = std::move(afterInstall)]() mutable {
        runInstall(archives, progress, context, afterInstall);
        // The task's references go with it, before the thread ends.
        afterInstall = nullptr;
        progress.reset();
        context.reset();
    });
}

bool runInstall(const std::vector<fs::path>& archives, const std::shared_ptr<Progress>& progress,
                const std::shared_ptr<InstallThreadContext>& context, const AfterInstall& afterInstall) {
    // Declared before the readers and so destroyed after them: the archives are closed by the time
    // the guard reports completion.
    CompletionGuard guard(progress, context);
    std::vector<std::unique_ptr<Reader>> readers;
    readers.reserve(archives.size());
    // All archives are opened before the first one is installed, so a single unreadable archive
    // ends the run with nothing written.
    for (const fs::path& path : archives) {
        std::unique_ptr<Reader> reader = createReader(path);
        if (!reader) {
            AM_STD::logFormat("ERROR: install failed, archive path '{}' has no reader.", path.string());
            countError(*context, fmt::format("'{}' is no sound set.", path.string()));
            return false;
        }
        if (!reader->open(path, false, [](const fs::path&) { return false; })) {
            AM_STD::logFormat("ERROR: install failed to load archive at path '{}'.", path.string());
            countError(*context, fmt::format("'{}' could not be read.", path.string()));
            return false;
        }
        readers.push_back(std::move(reader));
    }
    try {
        // Exceptions must stop here, because one that leaves a thread's function ends the whole
        // program. Files placed before the throw stay where they are.
        return installSoundsets(readers, *progress, *context, afterInstall);
    } catch (const std::exception& e) {
        AM_STD::logFormat("{}", std::string(e.what()));
        // Shown to the user with the other failures.
        countError(*context, e.what());
        return false;
    }
}

std::vector<std::string> soundsetSubProducts(const Reader& reader) {
    std::vector<std::string> plain;
    // A config without the key yields an empty list, not an error. The names are moved out of a
    // temporary list, which lives as long as the loop.
    for (std::string& name : reader.getUser<std::vector<std::string>>("sub_product").value_or(std::vector<std::string>{})) {
        if (isPlainName(name))
            plain.push_back(std::move(name));
        else
            AM_STD::logFormat("ERROR: sound set '{}' names the sub-product '{}', which is no folder name.",
                              reader.getPath().string(), name);
    }
    return plain;
}

// Each early return hands back a window of zeros. planInstall treats finished == 0 as no window,
// so existing files are then judged by content alone.
InstallWindow installWindow(const ProductIdentity& identity, const Reader& reader) {
    InstallWindow window;
    std::optional<nlohmann::json> receipt;
    try {
        receipt = readReceipt(identity.maker, identity.product, reader.getTitle());
    } catch (const std::exception& e) {
        AM_STD::logFormat("Warning: install receipt of '{}' is unreadable and is ignored - {}", reader.getTitle(),
                          std::string(e.what()));
        return window;
    }
    if (!receipt || !receipt->is_object())
        return window;
    const auto started = receipt->find("LastInstallDateStarted");
    if (started == receipt->end() || !started->is_number_integer())
        return window;
    window.started = started->get<int64_t>();
    const auto finished = receipt->find("LastInstallDateFinished");
    // Without an end time the window shrinks to the single second of the start.
    window.finished = finished != receipt->end() && finished->is_number_integer() ? finished->get<int64_t>()
                                                                                   : window.started;
    const auto revision = receipt->find("revision");
    const std::optional<int32_t> own = reader.getUser<int32_t>("revision");
    // The archive must name a revision itself. An archive without one gets 0 in its receipt, but
    // own is empty here, so the match stays false and contents are compared.
    window.sameRevision = own && revision != receipt->end() && revision->is_number_integer() &&
                          revision->get<int64_t>() == *own;
    return window;
}

bool classifyEntry(const fs::path& entry) {
    if (entry.extension() == ".json")
        return true;
    // Looks at the elements at each depth, so "A/.hidden/b" is left out as well. A trailing slash
    // gives an empty last element, on which front() would be undefined.
    for (const fs::path& element : entry)
        if (!element.empty() && element.string().front() == '.')
            return true;
    return firstElement(entry) == "__MACOSX";
}

// The first matching row wins, so the order of the map matters. Rows of category 2 and up also
// need the exact sub-product, case included; lower ones ignore it. The result points into the
// vector and is valid only while that stays unchanged.
const FolderMap* findFolderMap(const std::vector<FolderMap>& folderMap, const fs::path& name,
                               const std::string& subProduct) {
    for (const FolderMap& row : folderMap) {
        if (row.name.compare(name) != 0)
            continue;
        if (row.category >= 2 && row.subProduct != subProduct)
            continue;
        return &row;
    }
    return nullptr;
}

// Picks the row by the first two elements, then keeps what follows the start element. In a row
// below category 2, "A/B/c" becomes "B/c". From category 2 on the sub-product is dropped too: with
// sub-product "Foo", "A/Foo/Bass/c" becomes "Bass/c". An entry that is only the top folder yields
// an empty relative path, meaning the destination folder itself.
std::optional<MappedPath> mapArchivePath(const std::vector<FolderMap>& folderMap, const fs::path& entry,
                                         bool isDirectory, const std::vector<std::string>& subProducts,
                                         bool installNks) {
    auto element = entry.begin();
    if (element == entry.end())
        return std::nullopt;
    const fs::path first = *element;
    const std::string second = std::next(element) != entry.end() ? std::next(element)->string() : std::string();
    if (!installNks && (first == "NKS Presets" || first == "NKS Previews"))
        return std::nullopt;
    const FolderMap* row = findFolderMap(folderMap, first, second);
    if (!row)
        return std::nullopt;
    auto start = entry.begin();
    if (row->category >= 2) {
        // The bare top folder names no sub-product; it is dropped here without the error logged
        // below.
        if (entry.compare(row->name) == 0)
            return std::nullopt;
        for (; start != entry.end(); ++start) {
            const std::string text = start->string();
            if (std::any_of(subProducts.begin(), subProducts.end(),
                            [&](const std::string& s) { return equalsIgnoringCase(s, text); }))
                break;
        }
        if (start == entry.end()) {
            AM_STD::logFormat("ERROR[map]: no subproduct for path {}", entry.string());
            return std::nullopt;
        }
    }
    fs::path relative;
    for (auto it = std::next(start); it != entry.end(); ++it)
        relative /= *it;
    // Previews go to a hidden folder beside the sounds: "Bass/a.ogg" becomes
    // "Bass/.previews/a.ogg", and the folder "Bass" becomes "Bass/.previews". The name filter runs
    // on the archive path before this mapping, so the added dot folder does not get entries left
    // out.
    if (row->category == 3) {
        if (isDirectory)
            relative /= ".previews";
        else if (relative.extension() == ".ogg")
            relative = relative.parent_path() / ".previews" / relative.filename();
        else
            return std::nullopt;  // only previews belong in the previews folders
    }
    return MappedPath{row->destination, relative};
}

// Reads the disk but writes nothing there, so the user can still stop with all files untouched.
// Identical files stay in the plan as items, which lets the final stage text tell "already
// installed" from "nothing usable".
InstallPlan planInstall(const Reader& reader, const std::vector<FolderMap>& folderMap,
                        const std::vector<std::string>& subProducts, std::unordered_set<std::string>& moduleNames,
                        bool installNks, const InstallWindow& window) {
    InstallPlan plan;
    for (const Entry& entry : reader.getEntries()) {
        if (classifyEntry(entry.path))
            continue;
        const fs::path extension = entry.path.extension();
        if (extension == ".plist" || extension == ".xml")
            continue;
        const std::optional<MappedPath> mapped =
            mapArchivePath(folderMap, entry.path, entry.isDirectory, subProducts, installNks);
        if (!mapped)
            continue;
        // Module names are collected even when the module's files turn out identical, since this
        // comes before the comparison.
        if (firstElement(entry.path) == "Modules") {
            auto second = std::next(entry.path.begin());
            if (second != entry.path.end())
                moduleNames.insert(second->string());
        }
        fs::path target = mapped->destinationFolder;
        if (!mapped->relativePath.empty()) {
            std::string why;
            const std::optional<fs::path> inside = entryTarget(mapped->destinationFolder, mapped->relativePath, &why);
            if (!inside) {
                AM_STD::logFormat("ERROR: install skips '{}' - {}", entry.path.string(), why);
                continue;
            }
            target = *inside;
        } else if (!entry.isDirectory) {
            // A file with no relative path would have the destination folder itself as its target.
            continue;
        }
        std::error_code ec;
        const bool exists = fs::exists(fs::symlink_status(target, ec));
        // Folders that already exist need no item; missing ones are planned but not counted as
        // files to install.
        if (entry.isDirectory) {
            if (!exists)
                plan.items.push_back({entry.path, mapped->destinationFolder, mapped->relativePath, true, false, false});
            continue;
        }
        InstallItem item{entry.path, mapped->destinationFolder, mapped->relativePath, false, exists, false};
        if (!exists) {
            ++plan.toInstallCount;
        } else {
            const std::optional<int64_t> t = lastWriteSeconds(target);
            // Both ends count: with a window of 1000 to 1060, times 1000 and 1060 are inside and
            // 1061 is not. Ends and file times are all whole seconds, so a file written in the
            // first or last second still matches.
            const bool inWindow = t && window.started <= *t && *t <= window.finished && window.finished != 0;
            if (inWindow && window.sameRevision) {
                item.identical = true;
            } else {
                // Without stored entry data there is no checksum to compare, so the file counts as
                // different and the target is not read.
                item.identical = entry.hasStat && entry.crc == fileCrc(target);
                // A differing file is written in either case, but only one outside the window
                // counts as changed. With one of each, changedCount is 1 and toInstallCount is 2,
                // and the question arises from the first alone.
                if (!item.identical) {
                    // A file of the previous install that the user left alone takes the new revision.
                    item.unedited = inWindow;
                    if (!inWindow)
                        ++plan.changedCount;
                    ++plan.toInstallCount;
                }
            }
        }
        plan.items.push_back(std::move(item));
    }
    return plan;
}

std::optional<fs::path> makeBackupFolder(const fs::path& base, const std::string& operation, const std::string& title) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. The numbers are not padded,
    // so minute 5 gives "m5".
    const std::string name = fmt::format("Y{}M{}D{}h{}m{}s{}-{}-{}", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                         utc.tm_hour, utc.tm_min, utc.tm_sec, operation, titleFileName(title));
    fs::path folder = base / name;
    std::error_code ec;
    // Two backups of one title within the same second would get the same name; the later one is
    // numbered.
    if (fs::exists(fs::symlink_status(folder, ec)))
        folder = AM_STD::uniqueNumberedName(base, name, 255, "");
    // createFolders returns a text on failure, so a value here means that the folder could not be
    // made.
    if (folder.empty() || createFolders(folder))
        return std::nullopt;
    return folder;
}

// Failures are of two kinds. A folder or file that cannot be created is counted and the loop goes
// on; an existing file that cannot be moved or deleted throws and ends the whole run, before its
// replacement is written.
bool executeInstall(const InstallPlan& plan, Reader& reader, const std::optional<fs::path>& backupFolder, int32_t mode,
                    InstallThreadContext& context, Progress& progress) {
    const size_t n = plan.items.size();
    for (size_t k = 0; k < n; ++k) {
        // Polled between items, so a cancel does not fall between moving an old file away and
        // writing the new one.
        if (context.isCancelled() || context.isAbandoned())
            return false;
        const InstallItem& item = plan.items[k];
        const fs::path target =
            item.relativePath.empty() ? item.destinationFolder : item.destinationFolder / item.relativePath;
        std::error_code ec;
        if (item.identical) {
        } else if (item.isDirectory) {
            // Checked again because an earlier file in the same plan may have created this folder
            // as its parent.
            if (!fs::exists(fs::symlink_status(target, ec))) {
                if (fs::exists(target.parent_path(), ec))
                    AM_FilesystemSupport::fixPermissions(target.parent_path());
                if (const std::optional<std::string> failure = createFolders(target)) {
                    countError(context, *failure);
                    AM_STD::logFormat("Error: Could not create directory at '{}', error: '{}'.", target.string(),
                                      *failure);
                }
            }
        } else {
            bool copy = true;
            bool inPlace = false;
            // Unedited files bypass the overwrite mode, so they are updated even when the user
            // chose to skip changed ones.
            if (item.exists && item.unedited) {
                inPlace = true;
                if (isPresetSource(item.source))
                    context.replacedPresets.push_back(target);
            } else if (item.exists) {
                switch (mode) {
                    case Skip:
                        copy = false;
                        break;
                    case Delete: {
                        // A free name, so that a user's file that happens to carry the suffix stays.
                        const fs::path doomed = asideName(target, "_delete");
                        // Moving first frees the target's name before anything is deleted. If the
                        // move fails, the run ends before the delete.
                        if (doomed.empty() || !AM_FilesystemSupport::moveOrCopy(target, doomed))
                            throw std::runtime_error(fmt::format("ERROR: could not move '{}' to '{}'.", target.string(),
                                                                 doomed.string()));
                        // remove returns false without an error when nothing was there, which is
                        // the case reported as "missing".
                        if (!fs::remove(doomed, ec) || ec)
                            throw std::runtime_error(fmt::format("ERROR: could not delete '{}' - {}.", doomed.string(),
                                                                 ec ? ec.message() : std::string("missing")));
                        if (isPresetSource(item.source))
                            context.replacedPresets.push_back(target);
                        break;
                    }
                    case Backup:
                        if (backupFolder) {
                            std::string why;
                            // The backup keeps the entry's whole archive path, so files of the
                            // same name from different folders do not collide.
                            const std::optional<fs::path> old = entryTarget(*backupFolder, item.source, &why);
                            if (!old)
                                throw std::runtime_error(
                                    fmt::format("ERROR: no backup place for '{}' - {}", item.source.string(), why));
                            if (const std::optional<std::string> failure = createFolders(old->parent_path()))
                                throw std::runtime_error(fmt::format("ERROR: could not create backup folder '{}' - {}",
                                                                     old->parent_path().string(), *failure));
                            if (!AM_FilesystemSupport::moveOrCopy(target, *old))
                                throw std::runtime_error(fmt::format("ERROR: could not back up '{}' to '{}'.",
                                                                     target.string(), old->string()));
                            if (isPresetSource(item.source))
                                context.replacedPresets.push_back(target);
                        }
                        break;
                    // Ask does not get here from installSoundsets: it is settled when any file
                    // changed, and with no changed files no item enters this switch.
                    default:
                        throw std::runtime_error("ERROR: overwrite mode invalid.");
                }
            } else if (isPresetSource(item.source)) {
                context.newPresets.push_back(target);
            }
            if (copy) {
                const fs::path parent = target.parent_path();
                // An archive need not list its folders before its files, so a missing parent is
                // made here. An existing one gives nullopt, meaning no failure.
                if (const std::optional<std::string> failure =
                        fs::is_directory(parent, ec) ? std::nullopt : createFolders(parent)) {
                    const std::string text =
                        fmt::format("Destination parent directory '{}' could not be created. Could not copy '{}', "
                                    "error: '{}'",
                                    parent.string(), item.source.string(), *failure);
                    countError(context, text);
                    AM_STD::logString("Error: " + text);
                } else {
                    AM_FilesystemSupport::fixPermissions(parent);
                    const bool written =
                        inPlace ? replaceInPlace(reader, item.source, target) : reader.extractFile(item.source, target);
                    if (!written)
                        countError(context, reader.lastError());
                }
            }
        }
        progress.setPercent(stepPercent(k, n));
    }
    return true;
}

// Any answer other than "Replace" or "Skip" counts as a stop. "Replace" selects Backup, not
// Delete.
void askOverwrite(InstallThreadContext& context, int32_t changed, int32_t items) {
    const bool answered = context.runGuiStep([&context, changed, items] {
        const std::string answer = messageBox("Items already exist in the location. Do you want to replace them?",
                                              "Replaced files will loose all user defined edits and tags.",
                                              {"Replace", "Skip", "Stop"}, 2);
        if (answer == "Replace") {
            AM_STD::logFormat("installing soundset overwriting {} of {} files.", changed, items);
            context.overwriteMode = Backup;
        } else if (answer == "Skip") {
            AM_STD::logFormat("installing soundset skipping {} of {} files, that already exist.", changed, items);
            context.overwriteMode = Skip;
        } else {
            AM_STD::logFormat("installing soundset aborted by user. {} of {} files already exist.", changed, items);
            context.overwriteMode = Abort;
        }
    });
    // If the question could not be put, the mode would still be Ask, which executeInstall rejects.
    // Abort ends the run before anything is written.
    if (!answered)
        context.overwriteMode = Abort;
}

// Plans all readers first and then installs them in the same order, so plans[i] belongs to
// readers[i]. Returns false on an abort or a cancel; counted errors alone still return true.
bool installSoundsets(const std::vector<std::unique_ptr<Reader>>& readers, Progress& progress,
                      InstallThreadContext& context, const AfterInstall& afterInstall) {
    AM_STD::setThreadName("com.ovra.install-soundarchive");
    progress.setStage("preparing installation");
    const ProductIdentity& identity = context.productIdentity;

    int32_t changed = 0, items = 0, toInstall = 0;
    std::vector<InstallPlan> plans;
    plans.reserve(readers.size());
    for (const std::unique_ptr<Reader>& reader : readers) {
        const std::vector<std::string> subProducts = soundsetSubProducts(*reader);
        const std::vector<FolderMap> folderMap = buildFolderMaps(identity.maker, identity.product, subProducts);
        // The mere presence of the key is enough; its value is not looked at. Without it, the
        // entries are installed if the destination folder of at least one sub-product already
        // exists.
        bool installNks = reader->getUserString("install_nks_content").has_value();
        for (size_t i = 0; !installNks && i < subProducts.size(); ++i) {
            std::error_code ec;
            const FolderMap* row = findFolderMap(folderMap, "NKS Presets", subProducts[i]);
            installNks = row && fs::is_directory(row->destination, ec);
        }
        plans.push_back(planInstall(*reader, folderMap, subProducts, context.moduleNames, installNks,
                                    installWindow(identity, *reader)));
        changed += plans.back().changedCount;
        items += static_cast<int32_t>(plans.back().items.size());
        toInstall += plans.back().toInstallCount;
        context.installedTitles.push_back(reader->getTitle());
    }

    // The count spans all archives: 3 changed files in one and 2 in another lead to one question
    // about 5. A mode set beforehand is used without asking.
    if (changed > 0) {
        context.modifiedFilesFound = true;
        if (context.overwriteMode == Ask)
            askOverwrite(context, changed, items);
        if (context.overwriteMode == Abort) {
            progress.setStage("soundset installation aborted");
            return false;
        }
    }

    const SPath backups = SFindDirectory(kDirBackups, kDomainShared, identity.maker, identity.product,
                                         identity.productFolder, kCreateIfMissing);
    progress.setTotal(static_cast<int32_t>(readers.size()));
    bool cancelled = false;
    for (size_t i = 0; i < readers.size() && !cancelled; ++i) {
        Reader& reader = *readers[i];
        const std::string title = reader.getTitle();
        const int64_t t0 = nowSeconds();
        progress.setCurrent(static_cast<int32_t>(i + 1));
        progress.setStage(fmt::format("installing '{}'", title));
        std::optional<fs::path> backupFolder;
        // No backup folder is made when the plans found no changed files.
        if (backups && context.overwriteMode == Backup && changed > 0)
            backupFolder = makeBackupFolder(*backups, "install", title);
        if (!executeInstall(plans[i], reader, backupFolder, context.overwriteMode, context, progress)) {
            // What is placed stays; without a receipt the next install compares contents again.
            cancelled = true;
            break;
        }
        // t0 is taken before the first write and t1 after the last, so the receipt's window
        // encloses the times of the files written in between.
        const int64_t t1 = nowSeconds();
        const int32_t revision = reader.getUser<int32_t>("revision").value_or(0);
        const uint32_t minimum = reader.getUser<uint32_t>("min_product_version").value_or(0);
        // Counted errors do not hold back the receipt. A file that is still missing is planned
        // again next time, because planInstall looks at the disk before the window.
        writeReceipt(identity.maker, identity.product, identity.productFolder, static_cast<int32_t>(minimum), title,
                     revision, {t0, t1});
        progress.setStage(fmt::format("'{}' installed", title));
    }
    progress.setTotal(0);
    progress.setCurrent(0);
    // Also runs after a cancel, since files placed by then are on disk. An abort or an exception
    // leaves before this point.
    if (afterInstall)
        afterInstall(context, progress);
    // The order of the tests matters: 4 identical files give 4 items and nothing to install, hence
    // "already installed", while plans without items fall through to the last text.
    if (cancelled)
        progress.setStage("cancelled");
    else if (toInstall > 0)
        progress.setStage("soundsets installed");
    else if (items > 0 || changed > 0)
        progress.setStage("soundset already installed");
    else
        progress.setStage("could not install soundset");
    return !cancelled;
}

}  // namespace AM_FileArchive
