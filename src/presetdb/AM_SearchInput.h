#pragma once
// The user's search line ("warm pad #Bass #Character:any") turned into the fields of a search
// item, and a search item back into a one-line description for the browser. Pure functions of
// the item and the tag vocabulary; the caller's thread.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "presetdb/AM_SearchItem.h"

namespace AM_Tags {
class Description;
}

namespace AM_Presets {

// The free text (before the first "#" that starts a word) and the tag terms after each such "#",
// trimmed; empty terms are dropped. A "#" inside a word ("G#") or as the last character stays text.
std::pair<std::string, std::vector<std::string>> splitUserInput(const std::string& userInput);

// Sets the item's search string to the free text and applies every tag term; true when every
// term was applied. Stops quietly at a standard-library failure.
bool parseUserInput(SearchItem& item, const std::string& userInput, const AM_Tags::Description& tagDescription);

// A term's pieces ("tag", name) or (name): the tag of that name is included; "Group:any",
// "Group:all" and "Group:*" include the whole group (and answer false, as a group is no tag).
bool applyTagTerm(const std::vector<std::string>& pieces, SearchItem& item, const AM_Tags::Description& tagDescription);

using TermHandler = bool (*)(const std::vector<std::string>& pieces, SearchItem& item, const AM_Tags::Description& tagDescription);
// Lower-case key word -> handler; a term with another key goes to "tag".
const std::map<std::string, TermHandler>& termHandlers();

// The search string without its display-only "*" (wildcards after "=" stay), " @" and the path,
// and with the tags: " #Group:*" for each whole group, " #" and the tag's name for each tag.
std::string describeSearchText(const SearchItem& item, const AM_Tags::Description& tagDescription, bool withTags);

}  // namespace AM_Presets
