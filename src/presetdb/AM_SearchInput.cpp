#include "presetdb/AM_SearchInput.h"

#include <algorithm>
#include <exception>

#include "foundation/AM_StringHelpers.h"
#include "presetdb/AM_SqlHelpers.h"
#include "presetdb/AM_TagDescription.h"

namespace AM_Presets {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

void removeFirst(std::vector<int64_t>& ids, int64_t id) {
    if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end())
        ids.erase(it);
}

void removeRange(std::vector<int64_t>& ids, int64_t first, int64_t last) {
    std::erase_if(ids, [&](int64_t id) { return first <= id && id <= last; });
}

bool contains(const std::vector<int64_t>& ids, int64_t id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// Copies the IDs, dropping one that repeats the one before it.
void copyWithoutRepeats(std::span<const int64_t> from, std::vector<int64_t>& to) {
    to.clear();
    for (int64_t id : from)
        if (to.empty() || to.back() != id)
            to.push_back(id);
}

}  // namespace

void SearchItem::setFromUserInput(std::span<const int64_t> includedTags, std::span<const int64_t> allInGroupIDs,
                                  const AM_Tags::Description& tagDescription, const std::string& input) {
    userInput = input;
    tagsExcluded.clear();
    searchPath.clear();
    copyWithoutRepeats(includedTags, tagsIncluded);
    copyWithoutRepeats(allInGroupIDs, allInGroup);
    if (!input.empty())
        parseUserInput(*this, input, tagDescription);
    else
        searchString.clear();
}

void SearchItem::addIncludedTag(int64_t tagID, const AM_Tags::Description& tagDescription) {
    if (contains(tagsIncluded, tagID) || contains(tagsExcluded, tagID))
        return;
    const AM_Tags::TagGroup* group = tagDescription.findSubGroupByTagID(tagID);
    if (!group)
        group = tagDescription.findTopGroupByTagID(tagID);
    if (group) {
        if (group->mode == AM_Tags::kGroupOppositePairs) {
            const int64_t partner = tagID % 2 == 0 ? tagID + 1 : tagID - 1;
            if (contains(tagsIncluded, partner))
                removeFirst(tagsIncluded, partner);
            else
                removeFirst(tagsExcluded, partner);
        } else if (group->parent) {
            // The sub-group's first tag stands for the whole sub-group.
            if (tagID == group->firstTagId) {
                removeRange(tagsIncluded, group->firstTagId, group->lastTagId);
                removeRange(tagsExcluded, group->firstTagId, group->lastTagId);
            } else {
                std::erase(tagsIncluded, group->firstTagId);
                std::erase(tagsExcluded, group->firstTagId);
            }
        }
        removeFirst(allInGroup, group->id);
    }
    tagsIncluded.push_back(tagID);
}

std::pair<std::string, std::vector<std::string>> splitUserInput(const std::string& userInput) {
    std::pair<std::string, std::vector<std::string>> result;
    std::string segment;
    bool inQuotes = false;
    bool inWord = false;
    bool first = true;
    const auto endSegment = [&] {
        std::string text = AM_STD::trimString(segment, true);
        segment.clear();
        if (!text.empty()) {
            if (first)
                result.first = std::move(text);
            else
                result.second.push_back(std::move(text));
        }
        first = false;
    };
    for (size_t i = 0; i < userInput.size(); ++i) {
        const char c = userInput[i];
        if (i + 1 == userInput.size()) {
            segment += c;
            break;
        }
        if (inQuotes) {
            segment += c;
            if (c == '"')
                inQuotes = false;
            continue;
        }
        if (c == '#' && !inWord) {
            endSegment();
            continue;
        }
        segment += c;
        if (c == '"')
            inQuotes = true;
        inWord = static_cast<signed char>(c) >= '!';
    }
    endSegment();
    return result;
}

bool parseUserInput(SearchItem& item, const std::string& userInput, const AM_Tags::Description& tagDescription) {
    bool applied = true;
    try {
        auto [freeText, terms] = splitUserInput(userInput);
        item.searchString = std::move(freeText);
        for (const std::string& term : terms) {
            const std::vector<std::string> pieces = AM_STD::splitAndTrim(term, "[=]");
            if (pieces.empty() || pieces.size() > 3) {
                applied = false;
                continue;
            }
            const auto handler = termHandlers().find(lowerAscii(pieces.front()));
            const TermHandler apply = handler != termHandlers().end() ? handler->second : &applyTagTerm;
            if (!apply(pieces, item, tagDescription))
                applied = false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return applied;
}

bool applyTagTerm(const std::vector<std::string>& pieces, SearchItem& item, const AM_Tags::Description& tagDescription) {
    if (pieces.empty() || pieces.size() > 2)
        return false;
    const std::string& name = pieces.back();
    const std::vector<int64_t> ids = tagDescription.findTagsByPath(name, AM_Tags::compareNoCase);
    if (ids.size() == 1) {
        item.addIncludedTag(ids.front(), tagDescription);
        return true;
    }
    if (ids.size() > 1 && ids.back() >= 12000) {
        item.addIncludedTag(ids.back(), tagDescription);
        return true;
    }
    const std::vector<std::string> parts = AM_STD::splitAndTrim(name, "[:]");
    if (parts.size() == 2) {
        const std::string which = lowerAscii(parts[1]);
        if (which == "any" || which == "all" || (!which.empty() && which.front() == '*')) {
            if (const AM_Tags::TagGroup* group = tagDescription.findGroupByName(parts[0], AM_Tags::compareNoCase)) {
                item.allInGroup.push_back(group->id);
                if (!group->tags.empty()) {
                    removeRange(item.tagsIncluded, group->firstTagId, group->lastTagId);
                    removeRange(item.tagsExcluded, group->firstTagId, group->lastTagId);
                }
            }
        }
    }
    return false;
}

const std::map<std::string, TermHandler>& termHandlers() {
    static const std::map<std::string, TermHandler> handlers{{"tag", &applyTagTerm}};
    return handlers;
}

std::string describeSearchText(const SearchItem& item, const AM_Tags::Description& tagDescription, bool withTags) {
    std::string text;
    bool inQuotes = false;
    bool afterEquals = false;  // from an "=" to the next blank "*" is a wildcard
    for (const char c : item.searchString) {
        if (c == '"')
            inQuotes = !inQuotes;
        else if (!inQuotes && c == ' ')
            afterEquals = false;
        else if (!inQuotes && c == '=')
            afterEquals = true;
        else if (!inQuotes && c == '*' && !afterEquals)
            continue;
        text += c;
    }
    const auto append = [&](const char* mark, const std::string& piece) {
        text += text.empty() ? mark + 1 : mark;
        text += piece;
    };
    if (!item.searchPath.empty())
        append(" @", item.searchPath);
    if (withTags) {
        for (int64_t groupID : item.allInGroup)
            for (const AM_Tags::TagGroup& group : tagDescription.groups())
                if (group.id == groupID) {
                    append(" #", group.name + ":*");
                    break;
                }
        for (int64_t tagID : item.tagsIncluded)
            append(" #", tagDescription.getTagName(tagID, 1));
    }
    return text;
}

}  // namespace AM_Presets
