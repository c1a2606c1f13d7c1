/*
 * Reads and judges the config.json of an archive, resolves where its folders install, and keeps
 * install receipts as JSON files. Two paths share parseConfig and member: Reader::readConfig
 * copies well-typed values into the reader's user data through ConfigReader and logs the rest,
 * while verifyConfig collects findings in a Report through ConfigChecker. An exception from a
 * value ends either path in its catch, and what was stored or reported before it stays. Folder
 * maps come from a fixed table resolved per sub-product, and receipts are read and written at the
 * path that receiptPath builds.
 */
#include "soundsets/AM_SoundsetConfig.h"

#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "engine/manager/AM_AudioMan.h"
#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "soundsets/AM_FileArchive.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace AM_FileArchive {

namespace {

// config.json is a few hundred bytes; anything far larger is not a description file.
constexpr uint64_t kMaxConfigSize = 1 << 20;

const char* const kConfigName = "config.json";

// Returns a pointer into the document, valid only while that lives, or null when the key is
// missing. The object test comes first because a document can be any JSON value; one with an array
// at the top simply lacks every key. A key set to null is present and fails the caller's type test
// instead.
const json* member(const json& document, const char* key) {
    if (!document.is_object())
        return nullptr;
    const auto it = document.find(key);
    return it == document.end() ? nullptr : &*it;
}

// The reading side: each key into the reader's user data, or a log line.
class ConfigReader {
public:
    // Reader and document are held by reference and must outlive this object; the archive path is
    // copied for the log lines.
    ConfigReader(Reader& reader, const json& document) : reader_(reader), document_(document), archive_(reader.getPath().string()) {}

    void text(const char* key) {
        const json* value = member(document_, key);
        if (!value)
            missed(key);
        else if (!value->is_string())
            AM_STD::logFormat("Error: config file of {} key '{}' is not of type string.", archive_, key);
        else
            reader_.setUser(key, value->get<std::string>());
    }

    // Takes an array of texts or a single text, which becomes a list of one, so that users of the
    // key meet a single form. The exception for a non-text element makes readConfig return false.
    void list(const char* key) {
        const json* value = member(document_, key);
        if (!value)
            missed(key);
        else if (value->is_array())
            reader_.setUser(key, value->get<std::vector<std::string>>());  // a non-text element throws
        else if (value->is_string())
            reader_.setUser(key, std::vector<std::string>{value->get<std::string>()});
        else
            AM_STD::logFormat("Warning: wrong type of key '{}' in config file of archive {}.", key, archive_);
    }

    // Stores a packed number instead of the text: "1.2" gives the parts 1, 2 and 0 and so 65536 +
    // 512 = 66048, which lets versions be compared as plain integers.
    void version(const char* key) {
        const json* value = member(document_, key);
        if (!value) {
            missed(key);
            return;
        }
        if (!value->is_string()) {
            AM_STD::logFormat("Error: key '{}' of config file '{}' is not of type string.", key, archive_);
            return;
        }
        const std::string text = value->get<std::string>();
        const std::vector<std::string> pieces = AM_STD::splitByRegex(text, "[.]");
        if (pieces.empty() || pieces.size() > 3)
            return;
        // Parts that are not given stay zero, so "2" is stored like "2.0.0".
        int parts[3] = {0, 0, 0};
        try {
            // stoi throws when a part does not start with a number or does not fit an int. A minus
            // sign gets through and is caught by the range test below.
            for (size_t i = 0; i < pieces.size(); ++i)
                parts[i] = std::stoi(pieces[i]);
        } catch (const std::exception& e) {
            AM_STD::logString(fmt::format("Error: config file of {} key '{}' value '{}' creates exception: '{}'.",
                                          archive_, key, text, std::string(e.what())));
            return;
        }
        // A part beyond its field would wrap into a lower version ("1.256" would read as 1.0).
        if (parts[0] < 0 || parts[0] > 0xFFFF || parts[1] < 0 || parts[1] > 0xFF || parts[2] < 0 || parts[2] > 0xFF) {
            AM_STD::logFormat("Error: config file of {} key '{}' value '{}' has a part out of range.", archive_, key, text);
            reader_.setUser(key, kUnreachableVersion);
            return;
        }
        reader_.setUser(key, packVersion(static_cast<uint32_t>(parts[0]), static_cast<uint32_t>(parts[1]),
                                         static_cast<uint32_t>(parts[2])));
    }

    // A number written with a fraction, such as 3.0, is a float to the parser and is refused here.
    void integer(const char* key) {
        const json* value = member(document_, key);
        if (!value)
            missed(key);
        else if (!value->is_number_integer())
            AM_STD::logFormat("Error: config file of {} key '{}' is not of type integer.", archive_, key);
        else
            reader_.setUser(key, static_cast<int32_t>(value->get<int64_t>()));
    }

    // The order shows when the list throws: the two texts before it are already stored, and the
    // keys after it are not read.
    void soundsetKeys() {
        text("manufacturer");
        text("main_product");
        list("sub_product");
        version("min_product_version");
        for (const char* key : {"title", "author", "copyright", "description"})
            text(key);
        integer("revision");
        text("factory_content");
        text("install_nks_content");
    }

private:
    void missed(const char* key) { AM_STD::logFormat("Warning: {} missed key '{}' in config file.", archive_, key); }

    Reader& reader_;
    const json& document_;
    std::string archive_;
};

// The checking side: each finding into the report.
class ConfigChecker {
public:
    ConfigChecker(const json& document, Report& report) : document_(document), report_(report) {}

    // A missing key is an error only when it is required and a note otherwise; a wrong type is an
    // error in both cases.
    void text(const char* key, bool required) {
        const json* value = member(document_, key);
        if (!value) {
            if (required)
                error(fmt::format("config: missing key '{}'.", key));
            else
                report_.notes.push_back(fmt::format("config: key '{}' not set.", key));
        } else if (!value->is_string()) {
            error(fmt::format("config: key '{}' is not of type string.", key));
        } else {
            hasValue(key, value->get<std::string>());
        }
    }

    void list(const char* key) {
        const json* value = member(document_, key);
        if (!value) {
            error(fmt::format("config: missing key '{}'.", key));
        } else if (value->is_array()) {
            std::string joined;
            // The separator carries the inner quotes and the format below adds the outer ones, so
            // Pads and Keys come out as ['Pads', 'Keys'].
            for (const json& element : *value) {
                if (!joined.empty())
                    joined += "', '";
                joined += element.get<std::string>();  // a non-text element throws
            }
            report_.notes.push_back(fmt::format("config: key '{}' has values: ['{}'].", key, joined));
        } else if (value->is_string()) {
            hasValue(key, value->get<std::string>());
        } else {
            error(fmt::format("config: wrong type of key '{}'.", key));
        }
    }

    // Scans character by character and is stricter than the reader's stoi: signs, blanks and
    // letters are errors. For "1.256" the dot stores 1 as the first group, the end of the text
    // stores 256 as the second, and the range test refuses it.
    void version(const char* key) {
        const json* value = member(document_, key);
        if (!value) {
            error(fmt::format("config: missing key '{}'.", key));
            return;
        }
        if (!value->is_string()) {
            error(fmt::format("config: key '{}' is not of type string.", key));
            return;
        }
        const std::string text = value->get<std::string>();
        const std::string badFormat =
            fmt::format("config: key '{}' value '{}' has not the correct format of 'x', 'x.x' or 'x.x.x'", key, text);
        bool groupStart = true;
        int digits = 0, endedGroups = 0;
        long part = 0, largest[3] = {0, 0, 0};
        for (const char c : text) {
            if (c == '.') {
                // A dot at the very start or right after another one would close an empty group,
                // as in ".1" or "1..2".
                if (groupStart) {
                    error(badFormat);
                    return;
                }
                // Surplus groups are counted but not stored, which keeps the index inside the
                // array; their number is judged after the loop.
                if (endedGroups < 3)
                    largest[endedGroups] = part;
                groupStart = true;
                ++endedGroups;
                digits = 0;
                part = 0;
            } else if (c >= '0' && c <= '9') {
                groupStart = false;
                ++digits;
                // The cap lies above every limit tested below, so a very long number is still
                // reported as too large while part cannot overflow.
                part = std::min<long>(part * 10 + (c - '0'), 1000000);
            } else {
                error(fmt::format("config: key '{}' has invalid string value '{}'.", key, text));
                return;
            }
        }
        if (digits == 0 || endedGroups > 2) {
            error(badFormat);
            return;
        }
        largest[endedGroups] = part;
        if (largest[0] > 0xFFFF || largest[1] > 0xFF || largest[2] > 0xFF) {
            error(fmt::format("config: key '{}' value '{}' has a part above 255 (above 65535 for the first).", key, text));
            return;
        }
        hasValue(key, text);
    }

    void integer(const char* key) {
        const json* value = member(document_, key);
        if (!value)
            error(fmt::format("config: missing key '{}'.", key));
        else if (!value->is_number_integer())
            error(fmt::format("config: key '{}' is not of type integer.", key));
        else
            hasValue(key, value->dump());
    }

private:
    void error(std::string text) { report_.errors.push_back(std::move(text)); }
    void hasValue(const char* key, const std::string& value) {
        report_.notes.push_back(fmt::format("config: key '{}' has value '{}'.", key, value));
    }

    const json& document_;
    Report& report_;
};

// Has three outcomes: nothing when the file cannot be loaded, a null document with *error filled
// when it is too large or no JSON, and otherwise the parsed document with *error untouched.
// Callers therefore test the result first and the error text second.
std::optional<json> parseConfig(Reader& reader, std::string* error) {
    // The size in the entry list is tested before loading, so an oversized file is not loaded at
    // all. Exactly 1048576 bytes still pass.
    if (const Entry* entry = reader.findEntry(kConfigName); entry && entry->size > kMaxConfigSize) {
        *error = fmt::format("the file holds {} bytes, more than {}", entry->size, kMaxConfigSize);
        return json();
    }
    std::optional<AM_FileView> view = reader.loadFile(kConfigName);
    if (!view)
        return std::nullopt;
    try {
        return json::parse(view->data(), view->data() + view->size());
    } catch (const std::exception& e) {
        *error = e.what();
        return json();
    }
}

}  // namespace

// False means that the file could not be loaded, is malformed, or names a type other than the two
// known here. A missing or non-text "type" is only logged, and the file is then read as a sound
// set.
bool Reader::readConfig() {
    std::string error;
    std::optional<json> document = parseConfig(*this, &error);
    if (!document)
        return false;
    try {
        // Thrown so that size and syntax problems share the log line and the result of the catch
        // below.
        if (!error.empty())
            throw std::runtime_error(error);
        ConfigReader keys(*this, *document);
        const json* type = member(*document, "type");
        if (type && type->is_string()) {
            const std::string kind = type->get<std::string>();
            if (kind == "ovra-soundset") {
                keys.soundsetKeys();
                return true;
            }
            if (kind == "ovra-locale") {
                keys.text("language");
                keys.integer("revision");
                return true;
            }
            return false;
        }
        AM_STD::logFormat("Error: config file of '{}' hasn't required key '{}'.", archivePath_.string(), "type");
        keys.soundsetKeys();
        return true;
    } catch (const std::exception& e) {
        AM_STD::logFormat("Error: config file malformed - {}", std::string(e.what()));
        return false;
    }
}

// Without a stored title the archive's file name stands in, extension included.
std::string Reader::getTitle() const {
    if (std::optional<std::string> title = getUserString("title"))
        return *title;
    return archivePath_.filename().string();
}

// Checks that "type" is a text but does not compare its value, so the same keys are checked
// whatever type the file names.
void verifyConfig(Reader& reader, Report& report) {
    std::string error;
    std::optional<json> document;
    // Looking the entry up first avoids a load attempt for an absent file. One that is listed but
    // cannot be loaded ends in the same finding.
    if (reader.findEntry(kConfigName))
        document = parseConfig(reader, &error);
    if (!document) {
        report.errors.push_back(fmt::format("config: file '{}' not found", kConfigName));
        return;
    }
    report.notes.push_back(fmt::format("'{}' found.", kConfigName));
    try {
        if (!error.empty())
            throw std::runtime_error(error);
        ConfigChecker check(*document, report);
        check.text("type", true);
        check.text("manufacturer", true);
        check.text("main_product", true);
        check.list("sub_product");
        check.version("min_product_version");
        check.text("title", true);
        for (const char* key : {"author", "copyright", "description"})
            check.text(key, false);
        check.integer("revision");
    } catch (const std::exception& e) {
        report.errors.push_back(fmt::format("config: file malformed: '{}'", std::string(e.what())));
    }
}

void ProductIdentity::assign(const ProcessDescription& description) {
    maker = description.makerName;
    product = description.productName;
    productFolder = description.folderName;
    isInstrument = description.isInstrument != 0;
}

// Built on the first call and shared by reference from then on. The columns are name, scope, kind,
// category, destination and sub-product; the two NKS rows agree in scope and kind and differ in
// name and category.
const std::vector<FolderMap>& soundsetFolders() {
    static const std::vector<FolderMap> table = {
        {"Presets", kDomainUser, kDirPresets, 2, {}, {}},
        {"NKS Presets", kDomainShared, kDirNKS, 2, {}, {}},
        {"NKS Previews", kDomainShared, kDirNKS, 3, {}, {}},
        {"Documentation", kDomainShared, kDirDocumentation, 1, {}, {}},
        {"Modules", kDomainShared, kDirModules, 1, {}, {}},
        {"Wavetables", kDomainShared, kDirWavetables, 1, {}, {}},
        {"Tunefiles", kDomainShared, kDirTunefiles, 0, {}, {}},
    };
    return table;
}

// Only the maker is taken from the identity, since the product name comes in separately. A row
// that cannot be resolved is left out, so maps may gain fewer rows than were asked for.
void resolveFolderMap(const FolderMap& row, const ProductIdentity& identity, const std::string& productName,
                      const std::string& subProduct, std::vector<FolderMap>& maps) {
    std::string name = productName;
    // For VexaMX the sub-product Vexa2 is looked up under the product name Vexa2; every other pair
    // keeps the name it came with.
    if (name == "VexaMX" && subProduct == "Vexa2")
        name = "Vexa2";
    const SPath folder = SFindDirectory(row.kind, row.scope, identity.maker, name, subProduct, kPathEvenIfMissing);
    if (!folder) {
        AM_STD::logFormat("FolderMap: Can't find mapping for sub-dir {}.", row.name.string());
        return;
    }
    // Filled in on a copy, because the table row is shared and must keep its empty destination.
    FolderMap resolved = row;
    resolved.destination = *folder;
    resolved.subProduct = subProduct;
    maps.push_back(std::move(resolved));
}

std::vector<FolderMap> buildFolderMaps(const std::string& maker, const std::string& product,
                                       const std::vector<std::string>& subProducts) {
    ProductIdentity identity;
    identity.maker = maker;
    identity.product = product;
    std::vector<FolderMap> maps;
    // This is an upper bound: seven rows and two sub-products give at most 14 maps. An empty
    // sub-product list gives none, even for the rows of the shared categories.
    maps.reserve(soundsetFolders().size() * subProducts.size());
    for (const FolderMap& row : soundsetFolders())
        for (const std::string& subProduct : subProducts)
            resolveFolderMap(row, identity, product, subProduct, maps);
    return maps;
}

// Trimming follows the sanitizing because replaced characters become blanks: "/Pads" turns into "
// Pads" and then "Pads". The dot test comes last, since trimming can bring a dot to the front: "
// .x" ends as "_.x".
std::string titleFileName(std::string_view title) {
    std::string name = AM_STD::sanitizeFileName(title);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    if (name.empty())
        return "_";
    if (name.front() == '.')
        name.insert(name.begin(), '_');
    return name;
}

// The sub-product is no part of the path, only a field inside the receipt, so one title has one
// receipt per maker and product.
std::optional<fs::path> receiptPath(const std::string& maker, const std::string& product, const std::string& title) {
    const SPath folder = SFindDirectory(kDirReceipts, kDomainShared, maker, product, "", kCreateIfMissing);
    if (!folder)
        return std::nullopt;
    return *folder / (titleFileName(title) + ".json");
}

std::optional<json> readReceipt(const std::string& maker, const std::string& product, const std::string& title) {
    const std::optional<fs::path> path = receiptPath(maker, product, title);
    std::error_code ec;
    // A folder of that name counts as no receipt, and so does a failed lookup, because this
    // overload reports errors without throwing.
    if (!path || !fs::is_regular_file(*path, ec))
        return std::nullopt;
    // An empty file is dealt with before a view of it is made.
    if (fs::file_size(*path, ec) == 0)
        return json::parse(std::string_view());  // throws like any other file that is no JSON
    const AM_FileView view(*path);
    return json::parse(view.data(), view.data() + view.size());
}

bool writeReceipt(const std::string& maker, const std::string& product, const std::string& subProduct,
                  int32_t minProductVersion, const std::string& title, int32_t revision, InstallDates dates) {
    const std::optional<fs::path> path = receiptPath(maker, product, title);
    if (!path)
        return false;
    json receipt = json::object();
    receipt["LastInstallDateFinished"] = dates.finished;
    receipt["LastInstallDateStarted"] = dates.started;
    receipt["main_product"] = product;
    receipt["manufacturer"] = maker;
    receipt["min_product_version"] = minProductVersion;
    receipt["revision"] = revision;
    receipt["sub_product"] = subProduct;
    // Keeps the title as given, while the file name carries the cleaned form from titleFileName.
    receipt["title"] = title;
    // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default
    // handler would throw out of this function.
    return AM_STD::writeFileAtomically(*path, receipt.dump(4, ' ', false, json::error_handler_t::replace));
}

}  // namespace AM_FileArchive
