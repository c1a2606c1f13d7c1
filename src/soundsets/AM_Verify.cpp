/*
 * Checks sound-set folders or archives and writes a log for each one, optionally packing them when
 * all have passed. verifySoundsets opens a reader per path and sends its entries through
 * verifyEntry, which files errors and notes in a report and records presets, NKS presets and
 * previews by product. When all entries are through, checkCounterparts compares these records. The
 * reports gather in the context on the worker thread; onFinished turns them into log files on the
 * GUI thread after the join. An error in any report keeps verifyThenPack from packing.
 */
#include "soundsets/AM_Verify.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/presets/AM_Parser.h"
#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "instrument/VexaKT.h"
#include "platform/AM_Desktop.h"
#include "presets/AM_PresetManager.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Pack.h"

namespace fs = std::filesystem;

namespace AM_FileArchive {

namespace {

// Guards both hooks below. Users copy a hook under the lock and call the copy after releasing it,
// so a hook may itself call the setters without a deadlock.
std::mutex gHooksMutex;
ModuleLookup gModuleLookup;
LogOpener gLogOpener;

std::optional<std::string> moduleShortName(const std::string& folder) {
    ModuleLookup lookup;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        lookup = gModuleLookup;
    }
    return lookup ? lookup(folder) : AM_PresetManager::findModulePresetType(folder);
}

// For "Presets/Synth/a.txt" index 0 gives "Presets", 1 gives "Synth" and 3 gives "". For a file
// directly in a top folder, index 1 is the file name itself.
std::string elementAt(const fs::path& path, size_t index) {
    size_t i = 0;
    for (const fs::path& element : path)
        if (i++ == index)
            return element.string();
    return {};
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// The recorded files of both NKS kinds: instruments and effects.
struct Collections {
    // Each maps a product name to the counterpart keys of its files. Of the two Collections that
    // verifyEntry receives, index 0 takes products of category 0 (instruments) and index 1 all
    // others (effects).
    RecordedFiles presets, nks, previews;
};

// Null for an empty or unknown name; the callers report either as a product that is not supported.
const PlugInDefinition* definitionOf(const std::string& product) {
    return product.empty() ? nullptr : findPlugInDefinitionByName(product.c_str());
}

// The first path element picks the rules for an entry. Errors make the verification fail, while
// notes only feed the manifest part of the log. Files that may need a partner are also recorded in
// `kinds`, since their partner can be listed later; checkCounterparts does the matching at the
// end.
void verifyEntry(const Entry& entry, Reader& reader, const std::vector<std::string>& subProducts, bool factoryContent,
                 bool isArchiveFile, const VerifyThreadContext& context, Report& result, Collections kinds[2]) {
    const fs::path& path = entry.path;
    const std::string text = path.string();
    // Folders and files of size zero are passed over silently: they get no note, and an empty
    // preset is not recorded as a counterpart either.
    if (entry.isDirectory || entry.size == 0)
        return;
    if (path == "config.json")
        return;
    // The macOS Finder leaves this file in folders, so it is ignored in a plain folder. Inside an
    // archive it goes through the checks below like any other file.
    if (!isArchiveFile && path.filename() == ".DS_Store")
        return;
    const std::string first = elementAt(path, 0);
    const std::string second = elementAt(path, 1);
    const std::string extension = path.extension().string();
    const std::string& expected = context.productIdentity.productFolder;
    auto problem = [&](std::string message) { result.errors.push_back(std::move(message)); };
    auto note = [&](std::string message) { result.notes.push_back(std::move(message)); };

    if (first == "Presets" || first == "Modules") {
        const std::optional<AM_FileView> data = reader.loadFile(path);
        if (!data) {
            problem(fmt::format("'{}' could not be loaded.", text));
            return;
        }
        std::string product;
        std::optional<std::string> module;
        if (first == "Presets") {
            module = "main";
            // True means that the error is already in the report, so the entry is left without a
            // second message.
            if (checkProductFolder(subProducts, path, result, "Presets", product, factoryContent))
                return;
        } else {
            module = moduleShortName(second);
            // The path of a module names no product, so the first listed sub-product stands in.
            // With an empty list the name stays empty, and definitionOf then leads to the "not
            // supported" error.
            product = subProducts.empty() ? std::string() : subProducts.front();
        }
        if (!module) {
            problem(fmt::format("'{}' could not determine module shortname for '{}'.", text, second));
            return;
        }
        const AM_Parser::LoadCheck check = AM_Parser::scanBuffer(path, data->text(), product, *module, false, false);
        const PlugInDefinition* definition = definitionOf(product);
        // Tested before the verdict is used, so an unsupported product gives this one error
        // whatever the scan found.
        if (!definition) {
            problem(fmt::format("preset '{}', subproduct {} not supported", text, product));
            return;
        }
        switch (check.verdict) {
            case AM_Parser::kLoadable:
                if (first == "Presets") {
                    // Recorded before author and bank are looked at: a preset lacking them is
                    // reported for that alone, and its NKS preset does not also appear as one
                    // without a counterpart.
                    kinds[definition->category != 0 ? 1 : 0].presets[product].push_back(counterpartKey(path));
                    AM_Parser::MetaTexts meta;
                    AM_Parser::MetaDelegate delegate(&meta);
                    AM_Parser::parseMetaComment(data->text(), delegate);
                    // At most one of the two gaps is reported. When both are missing, the bank
                    // shows up only in the next run, after the author has been filled in.
                    if (meta.author.empty())
                        problem(fmt::format("preset '{}' requires Author name.", text));
                    else if (meta.bank.empty())
                        problem(fmt::format("preset '{}' requires Bank name.", text));
                    else
                        note(fmt::format("preset '{}' (verified)", text));
                }
                break;
            case AM_Parser::kOtherProduct:
                problem(fmt::format("'{}' wrong product name, found: '{}' expected: '{}'", text, check.text, expected));
                break;
            case AM_Parser::kOtherTarget:
                problem(fmt::format("'{}' wrong module name, found: '{}' expected: '{}'", text, check.text, *module));
                break;
            case AM_Parser::kSolmSample:
                note(fmt::format("'{}' is support file. Please check if it is required.", text));
                break;
            default:
                problem(fmt::format("'{}' unknown or misplaced file", text));
                break;
        }
    } else if (first == "Tunefiles") {
        // Extensions are compared as spelled, here and in the other branches, so "a.TUN" counts as
        // an unknown file.
        if (extension == ".tun")
            note(fmt::format("tunefile: '{}'", text));
        else
            problem(fmt::format("'{}' unknown file in directory", text));
    } else if (first == "Documentation") {
        if (extension == ".pdf" || extension == ".txt")
            note(fmt::format("documentation file: '{}'", text));
        else
            problem(fmt::format("'{}' unknown or misplaced file", text));
    } else if (first == "Wavetables") {
        const std::string title = reader.getTitle();
        // With the title "Pads", "Wavetables/a.wav" lacks a subfolder, "Wavetables/Strings/a.wav"
        // has the wrong one and "Wavetables/Pads/a.wav" passes. Deeper folders such as
        // "Wavetables/Pads/x/a.wav" pass too, since only the second element is compared.
        if (path.parent_path().filename() == "Wavetables")
            problem(fmt::format("'{}' requires a subfolder.", text));
        else if (second != title)
            problem(fmt::format("'{}' requires subfolder of same name as soundset: '{}'.", text, title));
        else if (extension == ".wav" || extension == ".ovm")
            note(fmt::format("wavetable file: '{}'", text));
        else
            problem(fmt::format("'{}' unknown or misplaced file", text));
    } else if (first == "NKS Presets") {
        // Either extension will do at this point; which of them is right depends on the category
        // of the product, known only further down.
        if (extension != ".nksf" && extension != ".nksfx") {
            problem(fmt::format("'{}' unknown or misplaced file", text));
            return;
        }
        const std::optional<AM_FileView> data = reader.loadFile(path);
        if (!data) {
            problem(fmt::format("'{}' could not be loaded", text));
            return;
        }
        std::string product;
        if (checkProductFolder(subProducts, path, result, "NKS Presets", product, factoryContent))
            return;
        const PlugInDefinition* definition = definitionOf(product);
        if (!definition) {
            problem(fmt::format("nks preset '{}', subproduct {} not supported", text, product));
            return;
        }
        const bool effect = definition->category != 0;
        if (effect && extension != ".nksfx") {
            problem(fmt::format("'{}' extension should be '.nksfx' but is '.nksf'", text));
            return;
        }
        if (!effect && extension != ".nksf") {
            problem(fmt::format("'{}' extension should be '.nksf' but is '.nksfx'", text));
            return;
        }
        const AM_Parser::LoadCheck check = AM_Parser::scanBuffer(path, data->text(), product, "main", true, false);
        if (check.verdict == AM_Parser::kLoadable) {
            // Only a loadable file is recorded. One that fails the scan is missing from the
            // comparison, so its preset can be reported as lacking an NKS counterpart as well.
            kinds[effect ? 1 : 0].nks[product].push_back(counterpartKey(path));
            note(fmt::format("nks preset '{}' (verified)", text));
        } else if (check.verdict == AM_Parser::kOtherProduct) {
            problem(fmt::format("'{}' wrong product name, found: '{}' expected: '{}'", text, check.text, expected));
        } else {
            problem(fmt::format("'{}' unkown or misplaced file", text));
        }
    } else if (first == "NKS Previews") {
        if (extension != ".ogg") {
            problem(fmt::format("'{}' unknown file in directory", text));
            return;
        }
        // Takes off ".ogg" and looks at the extension beneath it: "lead.nksf.ogg" gives ".nksf",
        // while "lead.ogg" gives an empty text and is refused.
        const std::string inner = fs::path(path).replace_extension().extension().string();
        if (inner != ".nksf" && inner != ".nksfx") {
            problem(fmt::format("'{}' ogg file requires extension '.nksf.ogg' or '.nksfx.ogg'", text));
            return;
        }
        std::string product;
        if (checkProductFolder(subProducts, path, result, "NKS Previews", product, factoryContent))
            return;
        if (const PlugInDefinition* definition = definitionOf(product)) {
            // The category of the product decides the kind here, not the inner extension.
            kinds[definition->category != 0 ? 1 : 0].previews[product].push_back(counterpartKey(path));
            note(fmt::format("nks preview '{}' found", text));
        } else {
            problem(fmt::format("NKS Preview '{}', subproduct {} not supported", text, product));
        }
    } else {
        problem(fmt::format("'{}' file not recognized", text));
    }
}

// "Bass/Deep" gives "Deep"; a key without a slash is returned whole.
std::string lastElement(const std::string& key) {
    const size_t slash = key.rfind('/');
    return slash == std::string::npos ? key : key.substr(slash + 1);
}

}  // namespace

void setModuleLookup(ModuleLookup lookup) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gModuleLookup = std::move(lookup);
}

void setLogOpener(LogOpener opener) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    gLogOpener = std::move(opener);
}

// Answers true when it has added an error, and the caller then drops the entry. `product` is set
// only once the subfolder rule is met, so it is meaningful to the caller only after false.
bool checkProductFolder(const std::vector<std::string>& subProducts, const fs::path& entry, Report& result,
                        const std::string& top, std::string& product, bool factoryContent) {
    if (!factoryContent) {
        const std::string parent = entry.parent_path().filename().string();
        // With the sub-product "Synth", "Presets/a.txt" and "Presets/Synth/a.txt" both lack the
        // required subfolder, while "Presets/Synth/Bass/a.txt" has it. Factory content is excused
        // from this rule and may lie directly in the folder of its product.
        if (parent == top || contains(subProducts, parent)) {
            result.errors.push_back(fmt::format("'{}' requires a subfolder.", entry.string()));
            return true;
        }
    }
    product = elementAt(entry, 1);
    if (contains(subProducts, product))
        return false;
    result.errors.push_back(fmt::format("in path '{}' product '{}' not supported.", entry.string(), product));
    return true;
}

// Makes the files of one sound comparable across the top folders: "NKS
// Presets/Synth/Bass/Deep.nksf" and "NKS Previews/Synth/Bass/Deep.nksf.ogg" both become
// "Bass/Deep". The top folder and the product are dropped, and the second removal of an extension
// is there for the double one of previews.
std::string counterpartKey(const fs::path& entry) {
    fs::path key;
    size_t i = 0;
    for (const fs::path& element : entry)
        if (i++ >= 2)
            key /= element;
    key.replace_extension();
    key.replace_extension();
    return key.generic_string();
}

// Counts the first part of each pair; the key plays no part. The names Lead, Bass, Lead leave only
// Lead with 2.
std::map<std::string, int32_t> findDuplicateNames(const std::vector<std::pair<std::string, std::string>>& names) {
    std::map<std::string, int32_t> counts;
    for (const auto& [name, key] : names)
        ++counts[name];
    std::erase_if(counts, [](const auto& item) { return item.second < 2; });
    return counts;
}

// Called once for the instruments and once for the effects. Within a product, presets and NKS
// presets are matched by their last name alone, but NKS presets and previews by their whole key.
void checkCounterparts(Report& result, const RecordedFiles& presets, const RecordedFiles& nks,
                       const RecordedFiles& previews, const std::vector<std::string>& subProducts) {
    auto problem = [&](std::string message) { result.errors.push_back(std::move(message)); };
    // Having no previews at all is accepted. The sizes compared are numbers of products, not of
    // files: with NKS presets for A, B and C and previews only for A, the message names B and C.
    if (!previews.empty() && previews.size() != nks.size()) {
        std::vector<std::string> missing;
        for (const auto& [product, files] : nks)
            if (!previews.count(product))
                missing.push_back(product);
        if (missing.size() >= 2)
            problem(fmt::format("products {} have no NKS previews", fmt::join(missing, ", ")));
        else if (missing.size() == 1)
            problem(fmt::format("product {} has no NKS previews", missing.front()));
    }
    for (const std::string& g : subProducts) {
        const auto own = presets.find(g);
        const auto ownNks = nks.find(g);
        const auto ownPreviews = previews.find(g);
        if (own != presets.end() && !own->second.empty()) {
            std::vector<std::pair<std::string, std::string>> names;
            for (const std::string& key : own->second)
                names.emplace_back(lastElement(key), key);
            for (const auto& [name, count] : findDuplicateNames(names))
                problem(fmt::format("preset name '{}' is not unique, appears {} times.", name, count));
            if (ownNks != nks.end() && !ownNks->second.empty()) {
                // A working copy from which each match is taken out, so one NKS preset answers for
                // one preset only. The presets "Bass/Deep" and "Low/Deep" need two NKS presets
                // named "Deep", in whatever folders.
                std::vector<std::string> left = ownNks->second;
                for (const auto& [name, key] : names) {
                    const auto match = std::find_if(left.begin(), left.end(),
                                                    [&](const std::string& k) { return lastElement(k) == name; });
                    if (match == left.end())
                        problem(fmt::format("preset '{}' has no NKS preset counterpart", key));
                    else
                        left.erase(match);
                }
                // What was not taken out above belongs to no preset.
                for (const std::string& key : left)
                    problem(fmt::format("NKS preset '{}' has no preset counterpart", key));
            } else if (ownPreviews != previews.end() && !ownPreviews->second.empty()) {
                problem(fmt::format("Archive contains Ovra presets and NKS previews for product {}, but no NKS presets",
                                    g));
            }
        }
        // Here the folder counts as well: the NKS preset "Bass/Deep" is not satisfied by a preview
        // "Low/Deep", and both are reported. A product missing from either map is not compared
        // file by file.
        if (ownNks != nks.end() && ownPreviews != previews.end()) {
            std::vector<std::string> left = ownPreviews->second;
            for (const std::string& key : ownNks->second) {
                const auto match = std::find(left.begin(), left.end(), key);
                if (match == left.end())
                    problem(fmt::format("NKS preset '{}' has no NKS preview", key));
                else
                    left.erase(match);
            }
            for (const std::string& key : left)
                problem(fmt::format("NKS preview '{}' has no NKS preset counterpart", key));
        }
    }
}

// Adds one report per path, in the order of the paths, even when a path cannot be opened. An
// exception becomes an error in the report of its own path, and the next path is still checked.
bool verifySoundsets(const std::vector<fs::path>& paths, Progress& progress, VerifyThreadContext& context) {
    AM_STD::setThreadName("com.ovra.verify-soundarchive");
    bool passed = true;
    progress.setTotal(static_cast<int32_t>(paths.size()));
    int32_t i = 0;
    for (const fs::path& path : paths) {
        progress.setCurrent(++i);
        progress.setStage(fmt::format("verifying '{}'", path.string()));
        Report result;
        try {
            const bool isArchiveFile = path.has_extension();
            std::unique_ptr<Reader> reader = createReader(path);
            if (!reader) {
                result.errors.push_back(fmt::format("'{}' has not archive format or doesn't exists.", path.string()));
            } else if (!reader->open(path, false, [](const fs::path&) { return false; })) {
                result.errors.push_back(fmt::format("'{}' failed to load.", path.string()));
            } else {
                progress.setStage("preparing verify");
                progress.setStage("verifying config file");
                const bool factoryContent = reader->hasUser("factory_content");
                verifyConfig(*reader, result);
                std::vector<std::string> subProducts;
                if (std::optional<std::vector<std::string>> list =
                        reader->getUser<std::vector<std::string>>("sub_product"))
                    subProducts = std::move(*list);
                else
                    result.errors.push_back(fmt::format("soundset has no key '{}'.", "sub_product"));
                progress.setStage("verifying files");
                Collections kinds[2];
                const std::vector<Entry>& entries = reader->getEntries();
                for (size_t k = 0; k < entries.size(); ++k) {
                    progress.setPercent(stepPercent(k, entries.size()));
                    verifyEntry(entries[k], *reader, subProducts, factoryContent, isArchiveFile, context, result,
                                kinds);
                }
                // Must wait until the loop above has recorded all entries, or a partner listed
                // later would be reported as missing.
                for (const Collections& kind : kinds)
                    checkCounterparts(result, kind.presets, kind.nks, kind.previews, subProducts);
                const bool bothHavePresets = !kinds[0].presets.empty() && !kinds[1].presets.empty();
                // Concerns sound sets with presets of both kinds. NKS presets for the instruments
                // but none for the effects, or the reverse, is an error; having them for both or
                // for neither passes.
                if (bothHavePresets && (kinds[0].nks.empty() != kinds[1].nks.empty()))
                    result.errors.push_back("not all preset subproducts have nks presets.");
            }
        } catch (const std::exception& e) {
            result.errors.push_back(fmt::format("INTERNAL ERROR: verify exception {}", std::string(e.what())));
        }
        // The errors are read before the report is moved into the results on the next line; after
        // the move its lists can no longer be relied on.
        passed = passed && result.errors.empty();
        context.results.emplace_back(path, std::move(result));
    }
    return passed;
}

// An exception that leaves the verification is logged and leaves `passed` false, so packing starts
// only after a complete run without errors.
bool verifyThenPack(int32_t writerKind, const std::vector<fs::path>& paths, const std::shared_ptr<Progress>& progress,
                    const std::shared_ptr<VerifyThreadContext>& context) {
    bool passed = false;
    try {
        passed = verifySoundsets(paths, *progress, *context);
    } catch (const std::exception& e) {
        AM_STD::logFormat("ERROR: verify failed - {}", std::string(e.what()));
    }
    if (!passed) {
        // Made only on the failing path. A guard around the whole function would be fine for a
        // failure, but one ending before preparePack would mark the operation ended while packing
        // was still to come.
        CompletionGuard guard(progress, context);
        return false;
    }
    return preparePack(writerKind, paths, std::nullopt, progress, context);
}

std::unique_ptr<std::thread> startVerifyAndPack(std::vector<fs::path> paths, std::shared_ptr<Progress> progress,
                                                std::shared_ptr<VerifyThreadContext> context) {
    return startWorker(context, progress, [paths = std::move(paths), progress, context]() mutable {
        verifyThenPack(Soundset, paths, progress, context);
        progress.reset();
        context.reset();
    });
}

// Errors come first, or a line saying that the path passed; the notes follow as the manifest in
// both cases, so a failed report still lists what was recognized.
void writeReport(const fs::path& path, const Report& report, std::ostream& stream) {
    if (!report.errors.empty()) {
        stream << "verify for path " << path.string() << " reported " << report.errors.size() << " problem(s):\r\n\r\n";
        for (const std::string& problem : report.errors)
            stream << problem << "\r\n" << std::flush;
    } else {
        stream << "verify for path " << path.string() << " passed.";
    }
    stream << "\r\n\r\nmanifest:\r\n\r\n";
    for (const std::string& note : report.notes)
        stream << note << "\r\n" << std::flush;
}

// Puts the log beside the folder: "sets/Pads/" loses its final slash and gives
// "sets/Pads.ovra-soundset-log.txt". With the slash left in place, the log would land inside the
// folder that is to be packed.
fs::path verifyLogPath(const fs::path& path) {
    std::string text = path.string();
    if (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        text.pop_back();
    return fs::path(text + ".ovra-soundset-log.txt");
}

void writeVerifyLogs(const VerifyThreadContext& context) {
    LogOpener opener;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        opener = gLogOpener;
    }
    for (const auto& [path, report] : context.results) {
        const fs::path log = verifyLogPath(path);
        // Binary mode keeps the "\r\n" of writeReport as written; in text mode Windows would turn
        // it into "\r\r\n". A log from an earlier run is overwritten.
        std::ofstream stream(log, std::ios::binary | std::ios::trunc);
        if (!stream) {
            AM_STD::logFormat("ERROR: could not write the verify log '{}'.", log.string());
            // When the file cannot be opened, the whole report goes to the program's own log
            // instead, so the findings are not lost, and the next report is tried.
            std::ostringstream text;
            writeReport(path, report, text);
            AM_STD::logString(text.str());
            continue;
        }
        writeReport(path, report, stream);
        // Closed before the log is handed to a viewer, so that the buffered text has been written
        // out by then.
        stream.close();
        // A passed report is written but not opened; only logs with errors are brought before the
        // user.
        if (report.errors.empty())
            continue;
        if (opener) {
            opener(log);
        } else {
            std::string error;
            if (!AM_Platform::openWithDesktop(log, error))
                AM_STD::logFormat("ERROR: could not show the verify log '{}' - {}", log.string(), error);
        }
    }
}

// Reached from onGuiTick after the join, so the results are read without a lock. An Operation
// dropped earlier ticks no more, and its logs are not written.
void VerifyThreadContext::onFinished() { writeVerifyLogs(*this); }

}  // namespace AM_FileArchive
