#pragma once
// One stored search of the preset library (a history entry or a saved search) and the SQL of its
// count and list queries. Items are held through shared pointers by their search list; an item
// belongs to the thread that owns its list (the editors' GUI thread).
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

struct SearchItem {
    int64_t ID = 0;
    int64_t created = 0;  // seconds since 1970
    std::string name;     // empty for history entries
    std::string searchString;
    std::string searchPath;  // only rows of older libraries carry one
    std::vector<int64_t> tagsIncluded;
    std::vector<int64_t> tagsExcluded;
    std::vector<int64_t> allInGroup;
    std::string userInput;

    // The search content: text, path and the three ID lists, in order.
    bool equals(const SearchItem& other) const;
    bool isEmpty() const;

    // Fills the content from what the user typed and the tags chosen in the tag filter.
    void setFromUserInput(std::span<const int64_t> includedTags, std::span<const int64_t> allInGroupIDs,
                          const AM_Tags::Description& tagDescription, const std::string& userInput);
    // Includes a tag, dropping what it excludes: the partner of an opposite pair, the single
    // tags of a sub-group (for its first tag) or the sub-group's first tag, and its group.
    void addIncludedTag(int64_t tagID, const AM_Tags::Description& tagDescription);

    // The tag part of the queries as they select: a preset carries one of the marks, one of
    // the alternatives, every requirement (its tag map rows of those tags, repeats counted, as
    // many as the list has entries) and the context tag, for each list that is not empty.
    struct TagTerms {
        std::vector<int64_t> marks, anyOf, allOf;
        std::optional<int64_t> context;
    };
    TagTerms makeTagTerms(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag) const;
    // The tag part of the queries; needAnd says whether a condition stands before and is set
    // once this part writes one. The context tag (the tag of the folder showing the search)
    // restricts the search to the presets that carry it.
    std::string makeTagCondition(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag, bool& needAnd) const;
    // Complete statements; the folder is a database folder path (UTF-8).
    std::string makeCountQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                               const std::optional<std::string>& folder, bool showJunk) const;
    std::string makePresetQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                const std::optional<std::string>& folder, bool showJunk) const;
    // The presets of makePresetQuery, once each, without their marks and in no order: for a
    // caller that sorts the rows itself and reads the marks apart
    // (Database::Impl::queryPresetsWithMarks), which reads many rows faster than the joined
    // and ordered statement.
    std::string makeUnorderedPresetQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                                         const std::optional<std::string>& folder, bool showJunk) const;

private:
    enum class Form { Count, Rows, UnorderedRows };
    std::string makeQuery(const AM_Tags::Description& tagDescription, std::optional<int64_t> contextTag,
                          const std::optional<std::string>& folder, bool showJunk, Form form) const;
};

using SearchItemPtr = std::shared_ptr<SearchItem>;

// The IDs in decimal, in order, with the separator between neighbours.
std::string joinIDs(std::span<const int64_t> ids, const std::string& separator = ",");
// The storage form back to IDs. A piece that is not a signed decimal 64-bit number raises
// std::invalid_argument or std::out_of_range.
std::vector<int64_t> parseIDList(const std::string& text);

}  // namespace AM_Presets
