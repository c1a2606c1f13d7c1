#pragma once
// Text and schema helpers shared by the preset library, its searches and the tags database:
// splitting with trimming, escaping for quoted SQL literals and GLOB patterns, and the test
// whether a table exists. Pure functions (tableExists runs one query); any thread.
#include <string>
#include <string_view>
#include <vector>

#include "presetdb/AM_Sqlite.h"

namespace AM_STD {

// The pieces between the matches of an ECMAScript regular expression, in order, each trimmed of
// white space at both ends. An empty text gives no pieces; pieces between adjacent matches stay
// (as empty texts), and a text that ends with a match has no empty last piece.
std::vector<std::string> splitAndTrim(const std::string& text, const std::string& pattern);

}  // namespace AM_STD

namespace AM_Presets {

// Every single quote doubled, for use inside a single-quoted SQL literal.
std::string sqlEscape(std::string_view text);

// For a single-quoted GLOB pattern that must match the text literally: quotes doubled, and each
// of the GLOB characters "[", "]", "*" and "?" written as a one-character set ("[[]", "[]]",
// "[*]", "[?]"), so that a folder named "Pad*" does not also select "PadX".
std::string sqlGlobEscape(std::string_view text);

// Whether the schema holds an object of that type ("table", "index") and name. A name of the form
// "schema.object" is looked up in that schema's master table. An empty name gives false. Failures
// (such as an unknown schema) raise the access layer's exceptions.
bool tableExists(const AM_Sqlite::Connection& database, const std::string& name, const std::string& type);

}  // namespace AM_Presets
