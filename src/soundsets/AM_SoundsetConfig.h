#pragma once
// The description file "config.json" at the root of every sound-set archive and locale pack, how
// it is judged, the install receipts that record an installed sound set, the table of sound-set
// folders and the identity of the running product. Readers copy config.json into their user data
// when they open (AM_FileArchive::Reader::readConfig); the keys below are stored under their own
// names: texts as std::string, "sub_product" as a list of texts, "min_product_version" as a
// uint32_t packed version, "revision" as an int32_t. A key that is missing or of the wrong type
// is not stored.
// Everything here runs on the thread that owns the reader; the folder table is read-only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct ProcessDescription;

namespace AM_FileArchive {

class Reader;

// The packed form of "min_product_version" that no product version reaches: a version whose
// parts do not fit the packing is stored as this, so that no product takes it for a lower one.
inline constexpr uint32_t kUnreachableVersion = 0xFFFFFFFFu;

// (major AND 0xFFFF) << 16 | (minor AND 0xFF) << 8 | (patch AND 0xFF).
constexpr uint32_t packVersion(uint32_t major, uint32_t minor, uint32_t patch) {
    return ((major & 0xFFFFu) << 16) | ((minor & 0xFFu) << 8) | (patch & 0xFFu);
}

// Findings of a verification: errors make it fail, notes only inform.
struct Report {
    std::vector<std::string> errors;
    std::vector<std::string> notes;
};

// Checks config.json of an opened reader and appends its findings.
void verifyConfig(Reader& reader, Report& report);

// The running product, as compatibility is judged against it.
struct ProductIdentity {
    std::string maker;
    std::string product;
    std::string productFolder;  // the product name of its folders and files
    bool isInstrument = false;

    void assign(const ProcessDescription& description);
};

// One row of the sound-set folder table: an archive's top folder and where it installs.
struct FolderMap {
    std::filesystem::path name;  // the folder inside the archive
    int32_t scope = 0;           // resolver scope and kind for SFindDirectory
    int32_t kind = 0;
    int32_t category = 0;  // 2 and 3: one folder per sub-product; 0 and 1: shared
    std::filesystem::path destination;
    std::string subProduct;
};

// The seven rows, in table order, destinations and sub-products empty.
const std::vector<FolderMap>& soundsetFolders();

// Appends the row resolved for one sub-product, or logs why it cannot be.
void resolveFolderMap(const FolderMap& row, const ProductIdentity& identity, const std::string& productName,
                      const std::string& subProduct, std::vector<FolderMap>& maps);
// Every table row resolved for every sub-product (rows outer, sub-products inner).
std::vector<FolderMap> buildFolderMaps(const std::string& maker, const std::string& product,
                                       const std::vector<std::string>& subProducts);

// The title as one file name: separators and reserved characters become blanks, a leading "."
// gets a "_" before it, an empty result becomes "_". Titles come from archives and must not name
// another folder.
std::string titleFileName(std::string_view title);

// Receipts: "<title>.json" in the product's "Receipts" folder.
std::optional<std::filesystem::path> receiptPath(const std::string& maker, const std::string& product,
                                                 const std::string& title);
// The receipt's JSON, or nothing when there is none; a file that is no JSON throws the parser's
// error.
std::optional<nlohmann::json> readReceipt(const std::string& maker, const std::string& product,
                                          const std::string& title);
struct InstallDates {
    int64_t started = 0;
    int64_t finished = 0;
};
// Writes (replaces) the receipt; false when there is no receipt folder or the file cannot be written.
bool writeReceipt(const std::string& maker, const std::string& product, const std::string& subProduct,
                  int32_t minProductVersion, const std::string& title, int32_t revision, InstallDates dates);

}  // namespace AM_FileArchive
