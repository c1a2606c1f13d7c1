/*
 * Cuts quoted values out of a preset's text, maps them to NKS types and modes, and writes the
 * outcome into the caller's data object. Values come out raw; description and usage then lose
 * their escapes, while the comma lists are split and trimmed. Mapping results are added to the
 * mapping's defaults, sorted, stripped of duplicates and filtered by the vocabulary. The data
 * object is first written to after the required fields have been checked.
 */
#include "nks/NKS_PresetConverter.h"

#include <algorithm>

#include "foundation/AM_Log.h"
#include "foundation/AM_StringHelpers.h"
#include "nks/NKS_File.h"
#include "nks/NKS_Vocabulary.h"

namespace NKS_PresetConverter {

namespace {

// Comma-separated names, each trimmed of blanks, tabs and line ends; empty ones dropped.
std::vector<std::string> nameList(std::string_view text) {
    return AM_STD::trimStrings(AM_STD::splitString(text, ',', '\\', true), true, true);
}

// Lone carriage returns become line feeds; one before a line feed, or after a line feed that
// was there from the start, stays.
void lineFeedsForLoneReturns(std::string& text) {
    // Neighbours are judged in this untouched copy: two returns in a row both become line feeds,
    // whereas in the edited text the first new line feed would shield the second return.
    const std::string original = text;
    for (size_t i = 0; i < original.size(); ++i) {
        if (original[i] != '\r')
            continue;
        const bool beforeLineFeed = i + 1 < original.size() && original[i + 1] == '\n';
        const bool afterLineFeed = i > 0 && original[i - 1] == '\n';
        if (!beforeLineFeed && !afterLineFeed)
            text[i] = '\n';
    }
}

// std::unique drops only adjacent equals, so the sort has to come first; the order in which the
// mapping gave the entries is lost.
template <typename List>
void sortUnique(List& list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Joins a pair back into one name: (Bass, Synth Bass) becomes "Bass:Synth Bass", and (Lead, "")
// just "Lead".
std::string categoryName(const NKS_CategoryPair& pair) {
    return pair.second.empty() ? pair.first : pair.first + ":" + pair.second;
}

}  // namespace

std::string metaValue(std::string_view key, std::string_view text) {
    text = text.substr(0, text.find('\0'));
    // A lower-case marker anywhere in the text wins over a capitalised one, even one that stands
    // earlier.
    size_t marker = text.find("@meta");
    if (marker == std::string_view::npos)
        marker = text.find("@Meta");
    if (marker == std::string_view::npos)
        return {};
    const size_t at = text.find(key, marker);
    if (at == std::string_view::npos)
        return {};
    size_t i = at + key.size();
    // Skips blanks and control characters. Without the cast, bytes from 0x80 up could compare as
    // negative and be skipped too.
    while (i < text.size() && static_cast<unsigned char>(text[i]) < '!')
        ++i;
    if (i >= text.size() || text[i] != '\'')
        return {};
    const size_t start = ++i;
    // A quote right after a backslash does not end the value: 'It\'s' yields It\'s, backslash
    // included. An empty value ends at once, because the character before its closing quote is the
    // opening one. Without a closing quote the value counts as missing.
    for (; i < text.size(); ++i)
        if (text[i] == '\'' && text[i - 1] != '\\')
            return std::string(text.substr(start, i - start));
    return {};
}

// Traced on a\rb\'c\n: the first pass gives a, a line feed, then b\'c\n; the second drops the
// backslash before the quote and keeps the one before n, leaving a, a line feed, then b'c\n.
void unescape(std::string& text) {
    std::string lines;
    lines.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'r') {
            lines.push_back('\n');
            ++i;
        } else {
            lines.push_back(text[i]);
        }
    }
    std::string out;
    out.reserve(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != '\\') {
            out.push_back(lines[i]);
            continue;
        }
        if (i + 1 >= lines.size())
            break;  // a backslash at the end goes
        const char next = lines[i + 1];
        if (next == 't' || next == 'r' || next == 'n')
            out.push_back('\\');
        out.push_back(next);
        // Steps over the character just taken, so the second of two backslashes is kept and starts
        // no escape of its own.
        ++i;
    }
    text = std::move(out);
}

std::vector<NKS_CategoryPair> parseCategories(std::string_view text) {
    std::vector<NKS_CategoryPair> pairs;
    for (const std::string& piece : AM_STD::trimStrings(AM_STD::splitString(text, ',', '\\', true), false, true)) {
        const std::vector<std::string> parts =
            AM_STD::trimStrings(AM_STD::splitString(piece, ':', '\\', true), false, true);
        if (parts.empty())
            continue;
        // Only the first two parts count; anything after a second colon is ignored.
        pairs.emplace_back(parts[0], parts.size() > 1 ? parts[1] : std::string());
    }
    return pairs;
}

bool convert(const Input& input, NKS_Data* data, const NKS_Mapping* mapping) {
    if (data == nullptr) {
        AM_STD::logString("NKS_PresetConverter error, NKS_DATA pointer is NULL)");
        return false;
    }
    // Without a mapping both lists start empty, and the type list gets only the fallback further
    // down.
    NKS_TypeList types = mapping != nullptr ? mapping->defaultTypes() : NKS_TypeList{};
    NKS_ModeList modes = mapping != nullptr ? mapping->defaultModes() : NKS_ModeList{};
    const std::string_view text = input.presetText;

    // The bank named in the text goes last, so a caller's chain of 3 plus that bank makes 4
    // entries and is refused below.
    std::vector<std::string> bankChain = input.bankChain;
    if (std::string bank = metaValue("Bank:", text); !bank.empty())
        bankChain.push_back(std::move(bank));
    const std::string author = metaValue("Author:", text);

    std::string comment;
    std::string description = metaValue("Description:", text);
    AM_STD::log("description %s", description.c_str());
    unescape(description);
    comment += description;
    std::string usage = metaValue("Usage:", text);
    AM_STD::log("usage %s", usage.c_str());
    unescape(usage);
    // The blank line follows only a description; a usage text on its own starts the comment
    // directly.
    if (!comment.empty())
        comment += "\n\n";
    comment += usage;
    if (!comment.empty())
        lineFeedsForLoneReturns(comment);

    std::vector<NKS_CategoryPair> categories;
    if (const std::string value = metaValue("Categories:", text); !value.empty())
        categories = parseCategories(value);
    else
        AM_STD::logString("ALERT! NKS Preset Without Categories");
    const std::vector<std::string> features = nameList(metaValue("Features:", text));
    const std::vector<std::string> characters = nameList(metaValue("Character:", text));

    if (mapping != nullptr) {
        // The feature and character lookups take all category names at once, so the list is
        // complete before the first of them runs.
        std::vector<std::string> categoryNames;
        for (const NKS_CategoryPair& pair : categories)
            categoryNames.push_back(categoryName(pair));
        for (const NKS_CategoryPair& pair : categories) {
            const NKS_TypeList found = mapping->typesForCategory(pair, features, characters, input.description);
            types.insert(types.end(), found.begin(), found.end());
        }
        for (const std::string& feature : features) {
            const NKS_ModeList found = mapping->modesForFeature(feature, categoryNames, characters, input.description);
            modes.insert(modes.end(), found.begin(), found.end());
        }
        for (const NKS_CategoryPair& pair : categories) {
            const NKS_ModeList found = mapping->modesForCategory(pair, features, characters, input.description);
            modes.insert(modes.end(), found.begin(), found.end());
        }
        for (const std::string& character : characters) {
            const NKS_ModeList found = mapping->modesForCharacter(character, features, categoryNames, input.description);
            modes.insert(modes.end(), found.begin(), found.end());
        }
    }
    sortUnique(types);
    std::erase_if(types, [&](const NKS_TypePair& t) { return !NKS_hasType(t.first, t.second, input.nksKind, input.nksVersion); });
    sortUnique(modes);
    std::erase_if(modes, [&](const std::string& m) { return !NKS_hasMode(m, input.nksKind, input.nksVersion); });
    // Added after the vocabulary filter, so the fallback is not filtered itself and the type list
    // is never empty from here on.
    if (types.empty())
        types.emplace_back("Synth Misc", "");

    // Has to stay ahead of the first write: a refused preset must leave the data unchanged.
    if (input.name.empty() || input.vendor.empty() || (input.deviceType != "INST" && input.deviceType != "FX") ||
        bankChain.empty() || bankChain.size() > 3 || bankChain.front().empty())
        return false;

    data->setSoundInfoValue(&SoundInfoChunkProperty::name, input.name);
    data->setSoundInfoValue(&SoundInfoChunkProperty::vendor, input.vendor);
    data->setSoundInfoValue(&SoundInfoChunkProperty::deviceType, input.deviceType);
    // An empty entry ends the chain: "A", "", "B" adds only A, although all 3 entries counted
    // towards the limit. The check above ensures that at least one bank is added.
    for (const std::string& bank : bankChain) {
        if (bank.empty())
            break;
        data->addBank(bank);
    }
    if (!author.empty())
        data->setSoundInfoValue(&SoundInfoChunkProperty::author, author);
    if (!comment.empty())
        data->setSoundInfoValue(&SoundInfoChunkProperty::comment, comment);
    for (const NKS_TypePair& type : types) {
        if (type.second.empty())
            data->addType(type.first);
        else
            data->addType(type.first, type.second);
    }
    for (const std::string& mode : modes)
        data->addMode(mode);
    // The whole text is stored, including bytes after a NUL that the metadata search does not
    // reach.
    data->setPluginState(input.presetText.data(), input.presetText.size());
    return true;
}

}  // namespace NKS_PresetConverter
