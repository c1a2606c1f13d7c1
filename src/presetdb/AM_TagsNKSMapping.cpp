/*
 * Turns the NKS mapping text into rows of the NKS tables. processNKSMappingText walks the lines
 * and keeps the running state, the line number, kind and version, as locals that it hands down to
 * processMapLine and from there to one writer per sort of line. Each writer removes the quotes,
 * checks the NKS names against the vocabulary and stores a row through storeRow. A refused line is
 * logged and answers 1, and these are summed, so one bad line does not stop the rest. Kind and
 * version lines act on the lines after them and so belong at the top.
 */
#include "presetdb/AM_TagsNKSMapping.h"

#include <fmt/format.h>

#include <initializer_list>

#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"
#include "nks/NKS_Vocabulary.h"
#include "presetdb/AM_SqlHelpers.h"

namespace AM_Tags {

namespace {

// SQLite's result code for a statement that has run to its end, which is what a successful insert
// answers.
constexpr int kDone = 101;

// Every argument stands in quotes of the writer's choice: its first and last character go,
// whatever they are. Lines whose arguments are too short for that are refused before this.
std::string unquote(const std::string& argument) {
    // A six-character field holding a quoted Bass gives the four letters, and a field of just two
    // quotes gives an empty text. The length test matters because size() - 2 would wrap round for
    // shorter fields.
    return argument.size() >= 2 ? argument.substr(1, argument.size() - 2) : std::string();
}

// The index counts from the keyword at 0, so 1 is the first argument. A missing field reads as
// empty, which lets a Category line leave out its subtype.
std::string argument(const std::vector<std::string>& fields, size_t index) {
    return index < fields.size() ? unquote(fields[index]) : std::string();
}

// Prepares the insert, binds the texts in order (after an optional leading integer) and steps
// once. Answers the step's result; SQLite failures raise.
int insertRow(const AM_Sqlite::Connection& database, const char* sql, std::optional<int64_t> leading,
              std::initializer_list<const std::string*> texts) {
    // SQLite numbers parameters from 1, and a leading integer moves the texts up by one, so the
    // order of the list must match the columns in the statement. The list holds pointers, and the
    // strings must live until the step is done.
    AM_Sqlite::Statement insert(database, sql);
    int parameter = 1;
    if (leading)
        insert.bindInt64(parameter++, *leading);
    for (const std::string* text : texts)
        insert.bindText(parameter++, text->data(), text->size());
    return insert.step();
}

// The common tail of every writer: store the row, log a step that does not finish or an SQLite
// failure with the writer's own texts.
int storeRow(int line, const AM_Sqlite::Connection& database, const char* sql, std::optional<int64_t> leading,
             std::initializer_list<const std::string*> texts, const char* queryText, const char* errorText,
             bool errorTextHasLine = true) {
    // Answers 0 for a stored row and 1 for a logged failure, ready to be added to the error count.
    // Exceptions other than SQLite's pass through to the caller.
    try {
        const int rc = insertRow(database, sql, leading, texts);
        if (rc == kDone)
            return 0;
        AM_STD::log(queryText, line, rc);
    } catch (const AM_Sqlite::sqlite_exception& e) {
        // The texts are formats, so their placeholders must fit the arguments: queryText takes the
        // line and the result code, while errorText takes the line only when it has a place for
        // it.
        if (errorTextHasLine)
            AM_STD::log(errorText, line, e.what());
        else
            AM_STD::log(errorText, e.what());
    }
    return 1;
}

// Must name the same keywords as kMapKeywords, because processMapLine looks up the entry without
// testing whether it found one.
bool isMapKeyword(const std::string& keyword) {
    for (const char* name : {"Category", "MonoCategory", "PolyCategory", "Application", "Feature", "Character",
                             "CategoryMode", "Type", "Mode"})
        if (keyword == name)
            return true;
    return false;
}

// The argument limits leave out the keyword itself. The shown number is separate because Category
// accepts three or four arguments while its message names four.
struct MapKeyword {
    const char* name;
    size_t minimum, maximum;  // arguments
    size_t shown;             // the number the count message names
};

// A new keyword needs an entry here, its name in isMapKeyword and a branch in processMapLine;
// without the branch it would be stored as a predefined mode.
constexpr MapKeyword kMapKeywords[] = {
    {"Category", 3, 4, 4},    {"MonoCategory", 4, 4, 4}, {"PolyCategory", 4, 4, 4},
    {"Feature", 2, 2, 2},     {"Application", 2, 2, 2},  {"Character", 2, 2, 2},
    {"CategoryMode", 3, 3, 3}, {"Type", 2, 2, 2},        {"Mode", 1, 1, 1},
};

// One map line: kind check, argument count, quoting, then its table writer.
int processMapLine(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                   int version) {
    const std::string& keyword = fields[0];
    // Kind 0 comes from a Synth line and 1 from an FX line. Application is accepted only with 1
    // and Feature only with 0, the same numbers that are passed to addFeatureMode as its flag
    // further down.
    if (keyword == "Application" && kind != 1) {
        AM_STD::log("ERROR(line %d): used keyword %s in an effect!%s", line, keyword, kind == 0 ? " use 'Feature' instead." : "");
        return 1;
    }
    if (keyword == "Feature" && kind != 0) {
        AM_STD::log("ERROR(line %d): used keyword %s in an effect!%s", line, keyword, kind == 1 ? " use 'Application' instead." : "");
        return 1;
    }
    const MapKeyword* entry = nullptr;
    for (const MapKeyword& k : kMapKeywords)
        if (keyword == k.name)
            entry = &k;
    // The first field is the keyword: a Category line split into four fields has three arguments,
    // which is its minimum.
    const size_t arguments = fields.size() - 1;
    if (arguments < entry->minimum || arguments > entry->maximum) {
        AM_STD::log("ERROR(line %d): keyword %s expects %d arguments.", line, keyword, static_cast<int>(entry->shown));
        return 1;
    }
    for (size_t i = 1; i < fields.size(); ++i) {
        // Only the length is tested, not which characters stand at the ends. It has to come before
        // the writers, since unquote would turn a one-character field into an empty text without a
        // word.
        if (fields[i].size() < 2) {
            AM_STD::log("ERROR(line %d): argument %d of keyword %s is not written in quotes.", line, static_cast<int>(i), keyword);
            return 1;
        }
    }
    // The three category keywords share one writer and one table; the 0, 1 or 2 passed here is
    // stored as maptype and is all that tells their rows apart.
    if (keyword == "Category")
        return addTypeMapping(line, fields, database, 0, kind, version);
    if (keyword == "MonoCategory")
        return addTypeMapping(line, fields, database, 1, kind, version);
    if (keyword == "PolyCategory")
        return addTypeMapping(line, fields, database, 2, kind, version);
    if (keyword == "Feature")
        return addFeatureMode(line, fields, database, 0, version);
    if (keyword == "Application")
        return addFeatureMode(line, fields, database, 1, version);
    if (keyword == "Character")
        return addCharacterMode(line, fields, database, kind, version);
    if (keyword == "CategoryMode")
        return addCategoryMode(line, fields, database, kind, version);
    if (keyword == "Type")
        return addPredefinedType(line, fields, database, kind, version);
    // Mode is the one keyword left, as the caller lets only map keywords through.
    return addPredefinedMode(line, fields, database, kind, version);
}

}  // namespace

// The update has no condition because tagGlobals holds a single row. createTables must have
// written it, or nothing is changed and no error is raised.
void setNKSKind(int value, const AM_Sqlite::Connection& database) {
    AM_Sqlite::execute(database, fmt::format("UPDATE tagGlobals SET NKSKind={};", value));
}

void setNKSVersion(int value, const AM_Sqlite::Connection& database) {
    AM_Sqlite::execute(database, fmt::format("UPDATE tagGlobals SET NKSVersion={};", value));
}

int addTypeMapping(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database,
                   int64_t mapType, int kind, int version) {
    const std::string category = argument(fields, 1), subCategory = argument(fields, 2);
    const std::string type = argument(fields, 3), subType = argument(fields, 4);
    // Type and subtype are checked as a pair, with an empty subtype when the line has only three
    // arguments. The category names are not checked, so a mapping from a category the tag list
    // lacks is still stored.
    if (!NKS_hasType(type, subType, kind, version)) {
        AM_STD::log("ERROR(%d): '%s':'%s' is not a correct NKS type! (mapped from '%s':'%s')", line, type, subType,
                    category, subCategory);
        return 1;
    }
    // mapType fills the first placeholder and the four texts follow in column order.
    return storeRow(line, database, "INSERT INTO NKSTypes(maptype,category,subcategory,type,subtype) VALUES(?,?,?,?,?);",
                    mapType, {&category, &subCategory, &type, &subType},
                    "ERROR(line %d): createTypeMap - query returned %d",
                    "ERROR(line %d): createTypeMap - sqlite error:%s\n");
}

// The flag takes the place of the kind in the vocabulary check. Features and applications go to
// the same table, and the row does not record which keyword it came from.
int addFeatureMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int flag,
                   int version) {
    const std::string feature = argument(fields, 1), mode = argument(fields, 2);
    if (!NKS_hasMode(mode, flag, version)) {
        AM_STD::log("ERROR(line %d): '%s' is not a correct NKS mode! (mapped from feature:'%s')", line, mode, feature);
        return 1;
    }
    return storeRow(line, database, "INSERT INTO NKSFeatureApplicationModes(feature,mode) VALUES(?,?);", std::nullopt,
                    {&feature, &mode}, "ERROR(line %d): createFeatureOrApplicationMap - query returned %d",
                    "ERROR(line %d): createFeatureApplicationMap - sqlite error:%s\n");
}

int addCharacterMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                     int version) {
    const std::string character = argument(fields, 1), mode = argument(fields, 2);
    // Checked against the kind and version in force at this line, so the same mode may pass under
    // one header and fail under another.
    if (!NKS_hasMode(mode, kind, version)) {
        AM_STD::log("ERROR(line %d): '%s' is not a correct NKS mode! (mapped from character:'%s')", line, mode, character);
        return 1;
    }
    return storeRow(line, database, "INSERT INTO NKSCharacterModes(character,mode) VALUES(?,?);", std::nullopt,
                    {&character, &mode}, "ERROR(line %d): createCharacterMap - query returned %d",
                    "ERROR(line %d): createCharacterMap - sqlite error:%s\n");
}

int addCategoryMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                    int version) {
    const std::string category = argument(fields, 1), subCategory = argument(fields, 2), mode = argument(fields, 3);
    // The mode alone is checked; category and sub-category are stored as written.
    if (!NKS_hasMode(mode, kind, version)) {
        AM_STD::log("ERROR(line %d): '%s' is not a correct NKS mode! (mapped from '%s':'%s')", line, mode, category, subCategory);
        return 1;
    }
    return storeRow(line, database, "INSERT INTO NKSCategoryModes(category,subcategory,mode) VALUES(?,?,?);", std::nullopt,
                    {&category, &subCategory, &mode}, "ERROR(line %d): createCategoryModeMap - query returned %d",
                    "ERROR(line %d): createCategoryModeMap - sqlite error:%s\n");
}

// Unlike a Category line, a Type line must have both arguments, so a type without a subtype is
// written with an empty pair of quotes.
int addPredefinedType(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                      int version) {
    const std::string type = argument(fields, 1), subType = argument(fields, 2);
    if (!NKS_hasType(type, subType, kind, version)) {
        AM_STD::log("ERROR(line %d):  '%s':'%s' is not a correct predefined NKS type!", line, type, subType);
        return 1;
    }
    return storeRow(line, database, "INSERT INTO NKSPreDefinedTypes(type,subtype) VALUES(?,?);", std::nullopt,
                    {&type, &subType}, "ERROR(line %d): addPreDefinedType - query returned %d",
                    "ERROR(line %d): addPreDefinedType - sqlite error:%s\n");
}

int addPredefinedMode(int line, const std::vector<std::string>& fields, const AM_Sqlite::Connection& database, int kind,
                      int version) {
    const std::string mode = argument(fields, 1);
    if (!NKS_hasMode(mode, kind, version)) {
        // The message shows the field as written, with its quotes, and not the shortened text that
        // was checked.
        AM_STD::log("ERROR(line %d): '%s' is not a correct predefinded NKS mode!", line, fields.size() > 1 ? fields[1] : std::string());
        return 1;
    }
    // The last argument says that the SQLite error text has no place for a line number.
    return storeRow(line, database, "INSERT INTO NKSPreDefinedModes(mode) VALUES(?);", std::nullopt, {&mode},
                    "ERROR(line %d): addPreDefinedMode - query returned %d\n", "Tags::addPreDefinedMode - sqlite error:%s\n",
                    false);
}

int processNKSMappingText(const std::string& text, const std::string& pathForLog, const AM_Sqlite::Connection& database) {
    // Stores the same version that the local variable starts with, so text without a version line
    // is recorded with the version its lines were checked against.
    setNKSVersion(1, database);
    int line = 0, errors = 0;
    int kind = 0, version = 1;
    bool kindSeen = false, versionSeen = false, orderChecked = false;

    for (const std::string& piece : AM_STD::splitAndTrim(text, "[\n\r]")) {
        // Counted before comments and blank pieces are skipped, so that they too move the number
        // shown in the messages.
        ++line;
        if (piece.empty() || piece[0] == '/')
            continue;
        const std::vector<std::string> fields = AM_STD::splitAndTrim(piece, "[,]");
        const std::string& keyword = fields[0];
        // A later Synth or FX line switches the kind for the lines after it, while tagGlobals
        // keeps the last one read.
        if (keyword == "Synth") {
            AM_STD::logString("NKSMapping: Synth");
            kind = 0;
            kindSeen = true;
            setNKSKind(0, database);
        } else if (keyword == "FX") {
            AM_STD::logString("NKSMapping: FX");
            kind = 1;
            kindSeen = true;
            setNKSKind(1, database);
        } else if (keyword == "NKSVersion=1.0") {
            AM_STD::logString("NKSMapping: NKS Version 1.0");
            version = 0;
            versionSeen = true;
            setNKSVersion(0, database);
        } else if (keyword == "NKSVersion=1.5") {
            AM_STD::logString("NKSMapping: NKS Version 1.5");
            version = 1;
            versionSeen = true;
            setNKSVersion(1, database);
        } else if (isMapKeyword(keyword)) {
            // The missing headers are reported once, at the first map line, and add at most two
            // errors. Headers that follow later do not take them back, and the map lines are still
            // processed with the starting values, kind 0 and version 1.
            if (!orderChecked) {
                orderChecked = true;
                if (!kindSeen) {
                    AM_STD::logString("ERROR: NKSMap needs 'Synth' or 'FX' before map keywords.");
                    ++errors;
                }
                if (!versionSeen) {
                    AM_STD::logString("ERROR: NKSMap needs 'NKSVersion=1.0' or 'NKSVersion=1.5' before map keywords.");
                    ++errors;
                }
            }
            errors += processMapLine(line, fields, database, kind, version);
        } else {
            AM_STD::log("ERROR(line %d): keyword %s not recognized.", line, keyword);
            ++errors;
        }
    }
    AM_STD::log("nksmap file '%s' parsed with %d errors.", pathForLog, errors);
    return errors;
}

// A size that cannot be read leaves the text empty just as an empty file does, and the parse then
// still runs and records the starting version. The view's text is copied because the view ends
// with its block.
int processNKSMapping(const std::filesystem::path& path, const AM_Sqlite::Connection& database) {
    std::string text;
    std::error_code error;
    // An empty file cannot be mapped; it simply holds no lines.
    if (std::filesystem::file_size(path, error) > 0 && !error) {
        AM_FileView view(path);
        text.assign(view.text());
    }
    return processNKSMappingText(text, AM_Sqlite::pathToUtf8(path), database);
}

}  // namespace AM_Tags
