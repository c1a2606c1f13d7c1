/*
 * Turns a search item into one SQL statement over main.presets, and ID lists into text and back.
 * The public query builders differ only in the form they pass to makeQuery, which appends folder,
 * tag, exclusion, text and path conditions to a single WHERE. A needAnd flag travels through these
 * steps, so a condition knows whether an AND goes before it. makeTagTerms sorts the tag IDs into
 * lists by ID range, and makeTagCondition writes the lists as subqueries on main.tagMap.
 */
#include "presetdb/AM_SearchItem.h"

#include <limits>
#include <stdexcept>

#include "presetdb/AM_SearchQueries.h"
#include "presetdb/AM_SqlHelpers.h"
#include "presetdb/AM_TagDescription.h"

namespace AM_Presets {

namespace {

// Null for an ID the vocabulary does not hold; makeTagTerms then skips that group.
const AM_Tags::TagGroup* groupWithID(const AM_Tags::Description& description, int64_t groupID) {
    for (const AM_Tags::TagGroup& group : description.groups())
        if (group.id == groupID)
            return &group;
    return nullptr;
}

// Call it only when a condition's text surely follows: it writes the AND at once and marks the
// statement as started, so a call for an empty condition would leave an AND with nothing behind
// it.
void appendAnd(std::string& sql, bool& needAnd) {
    if (needAnd)
        sql += " AND";
    needAnd = true;
}

}  // namespace

// ID, time, name and typed text do not count, so two entries typed differently are equal when they
// select by the same content. The lists compare element by element: {1,2} and {2,1} differ.
bool SearchItem::equals(const SearchItem& other) const {
    return searchString == other.searchString && searchPath == other.searchPath && tagsIncluded == other.tagsIncluded &&
           tagsExcluded == other.tagsExcluded && allInGroup == other.allInGroup;
}

bool SearchItem::isEmpty() const {
    return searchString.empty() && searchPath.empty() && tagsIncluded.empty() && tagsExcluded.empty() && allInGroup.empty();
}

// The context tag is set before the early return, so a search without tags is still held to its
// folder's tag.
SearchItem::TagTerms SearchItem::makeTagTerms(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag) const {
    TagTerms terms;
    terms.context = contextTag;
    if (tagsIncluded.empty() && allInGroup.empty())
        return terms;
    // Marks lie below the first bound, features from the second up; the category-like groups
    // between them are alternatives.
    int64_t firstBound = 10000;
    const AM_Tags::TagGroup* favourites = tagDescription.findGroupByName("Favourites");
    // The bound is one past the last favourite: with a lastTagId of 9 it is 10, so tag 9 is a mark
    // and tag 10 is not. Without such a group, or with an empty one, 10000 stays.
    if (favourites && !favourites->tags.empty())
        firstBound = favourites->lastTagId + 1;
    const AM_Tags::TagGroup* features = tagDescription.findGroupByName("Features");
    // With no features the bound is 0, so a tag that is not a mark becomes a requirement and none
    // an alternative.
    const int64_t secondBound = features && !features->tags.empty() ? features->firstTagId : 0;

    for (int64_t id : tagsIncluded) {
        // The order of the tests matters: marks are taken out first, since with a second bound of
        // 0 they would pass the next test too.
        if (id < firstBound)
            terms.marks.push_back(id);
        else if (id >= secondBound)
            terms.allOf.push_back(id);
        else
            terms.anyOf.push_back(id);
    }
    // A whole group becomes alternatives, even the features: a preset needs just one tag of it.
    // The IDs run from first to last inclusive, so the group's tags are taken as one unbroken
    // range. They share the list with single alternatives, so a chosen group widens that choice.
    for (int64_t groupID : allInGroup)
        if (const AM_Tags::TagGroup* group = groupWithID(tagDescription, groupID); group && !group->tags.empty())
            for (int64_t id = group->firstTagId; id <= group->lastTagId; ++id)
                terms.anyOf.push_back(id);
    return terms;
}

std::string SearchItem::makeTagCondition(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                         bool& needAnd) const {
    std::string sql;
    const TagTerms terms = makeTagTerms(tagDescription, contextTag);
    // Marks and alternatives are separate conditions, so a preset must meet both when both lists
    // have entries. An empty list is skipped, as it restricts nothing.
    for (const std::vector<int64_t>* list : {&terms.marks, &terms.anyOf}) {
        if (list->empty())
            continue;
        appendAnd(sql, needAnd);
        sql += " p.presetID IN (SELECT DISTINCT(tm.presetID) FROM main.tagMap tm WHERE tm.tagID IN (" + joinIDs(*list) + "))";
    }
    // One tag map row per required tag is counted: for two requirements a preset with both gives 2
    // and passes, one with a single tag gives 1 and fails.
    if (!terms.allOf.empty()) {
        appendAnd(sql, needAnd);
        sql += " p.presetID IN (SELECT tm.presetID FROM main.tagMap tm WHERE tm.tagID IN (" + joinIDs(terms.allOf) +
               ") GROUP BY tm.presetID HAVING COUNT(tm.presetID)=" + std::to_string(terms.allOf.size()) + ")";
    }
    if (terms.context) {
        appendAnd(sql, needAnd);
        sql += " p.presetID IN (SELECT tm.presetID FROM main.tagMap tm WHERE tm.tagID=" + std::to_string(*terms.context) + ")";
    }
    return sql;
}

std::string SearchItem::makeQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                  const std::optional<std::string>& folder, bool showJunk, Form form) const {
    bool needAnd = false;
    const bool count = form == Form::Count;
    // The Rows form gives a row for each mark of a preset, so one with two marks comes twice. The
    // mark limit stands in the join's ON; in the WHERE it would drop presets without marks, which
    // now come once with a NULL tag. The unordered form puts -1 in that column to keep five
    // columns.
    std::string sql = count                      ? "SELECT COUNT(p.presetID) FROM main.presets p WHERE"
                      : form == Form::Rows ? "SELECT p.presetID, p.name, p.path, p.format, m.tagID FROM main.presets p LEFT JOIN main.tagMap m ON "
                                             "m.presetID = p.presetID AND m.tagID < 10000 WHERE"
                                           : "SELECT p.presetID, p.name, p.path, p.format, -1 FROM main.presets p WHERE";
    if (folder) {
        sql += " " + makeFolderCondition("path", *folder);
        needAnd = true;
    }
    sql += makeTagCondition(tagDescription, contextTag, needAnd);
    // Tag 0 marks the presets hidden unless junk is shown. Excluding 5 and 7 gives "IN (0,5,7)"
    // with junk hidden and "IN (5,7)" with it shown; with nothing excluded only the test for 0 is
    // left.
    if (!tagsExcluded.empty() || !showJunk) {
        appendAnd(sql, needAnd);
        sql += count ? " p.presetID NOT IN (SELECT DISTINCT(tm.presetID) FROM main.tagMap tm WHERE "
                     : " p.presetID NOT IN (SELECT tm.presetID FROM main.tagMap tm WHERE ";
        if (tagsExcluded.empty())
            sql += "tm.tagID=0";
        else
            sql += std::string("tm.tagID IN (") + (showJunk ? "" : "0,") + joinIDs(tagsExcluded) + ")";
        sql += count ? ")" : " GROUP BY tm.presetID)";
    }
    if (!searchString.empty()) {
        // The same tokens feed the condition that decides and the index query that only narrows.
        // If they yield no condition, the text adds nothing, not even an AND.
        const std::vector<std::string> tokens = tokenizeSearchText(searchString);
        const std::string condition = makeTextCondition(tokens);
        if (!condition.empty()) {
            // On the row itself rather than as "p.presetID IN (SELECT ...)": the subquery would
            // match the texts of every preset in the library, this only those the tag and folder
            // conditions leave. The text columns are named only by presets, so they mean p's.
            appendAnd(sql, needAnd);
            sql += " (" + condition + ")";
            // The candidates from the full-text index: the presets that hold the search's words,
            // looked up instead of read one by one. The condition above still decides.
            if (const std::string query = makeTextIndexQuery(tokens); !query.empty())
                sql += " AND p.presetID IN (SELECT rowid FROM main.presetText WHERE presetText MATCH '" + sqlEscape(query) + "')";
        }
    }
    // A path kept from an older library: presets whose folder path contains it.
    if (!searchPath.empty()) {
        appendAnd(sql, needAnd);
        sql += " p.path LIKE '%" + escapeLikePattern(searchPath) + "%' ESCAPE '\\'";
    }
    // The statement already ends in WHERE, which needs an expression: without any condition it
    // becomes "WHERE 1".
    if (!needAnd)
        sql += " 1";  // nothing to select by: every preset
    // Only the name orders the rows, so those of two presets with equal names may come mixed.
    sql += form == Form::Rows ? " ORDER BY p.name COLLATE NOCASE;" : ";";
    return sql;
}

std::string SearchItem::makeCountQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                       const std::optional<std::string>& folder, bool showJunk) const {
    return makeQuery(tagDescription, contextTag, folder, showJunk, Form::Count);
}

std::string SearchItem::makePresetQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                        const std::optional<std::string>& folder, bool showJunk) const {
    return makeQuery(tagDescription, contextTag, folder, showJunk, Form::Rows);
}

std::string SearchItem::makeUnorderedPresetQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                                 const std::optional<std::string>& folder, bool showJunk) const {
    return makeQuery(tagDescription, contextTag, folder, showJunk, Form::UnorderedRows);
}

// {3,7} gives "3,7" and an empty list an empty text, so the query code checks for entries before
// it writes an "IN (...)".
std::string joinIDs(std::span<const int64_t> ids, const std::string& separator) {
    std::string text;
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += separator;
        text += std::to_string(ids[i]);
    }
    return text;
}

std::vector<int64_t> parseIDList(const std::string& text) {
    std::vector<int64_t> ids;
    for (const std::string& piece : AM_STD::splitAndTrim(text, "[,]")) {
        size_t used = 0;
        long long value = 0;
        // The messages name the failure the same way whichever standard library is used.
        try {
            value = std::stoll(piece, &used, 10);
        } catch (const std::out_of_range&) {
            throw std::out_of_range("stoll argument out of range");
        } catch (const std::invalid_argument&) {
            // No piece can be this long, so the length check below raises the error for text
            // without a leading number as well.
            used = std::string::npos;
        }
        // "12x" is no number either, though stoll would stop quietly at the "x".
        if (used != piece.size())
            throw std::invalid_argument("invalid stoll argument");
        ids.push_back(static_cast<int64_t>(value));
    }
    return ids;
}

}  // namespace AM_Presets
