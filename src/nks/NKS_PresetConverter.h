#pragma once
// Fills an NKS_Data from one preset: the identity the caller gives (name, vendor, device type,
// the start of the bank chain), the metadata block inside the preset text (bank, author,
// description, usage, categories, features, character) and the preset text as the plug-in
// state. Categories, features and characters become NKS types and modes through the mapping
// and are kept only where the NKS vocabulary of the product's kind and version has them.
// Runs on its caller's thread; reads the tag vocabulary and the mapping without changing them.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "nks/NKS_Mapping.h"

class NKS_Data;

namespace NKS_PresetConverter {

struct Input {
    std::string name;
    std::string vendor;
    std::string deviceType;  // "INST" or "FX"
    std::vector<std::string> bankChain;
    std::string_view presetText;  // metadata searches stop at a NUL byte
    const NKS_TagDescriptionLookup* description = nullptr;
    int32_t nksKind = 0;     // 0 instrument, 1 effect: as the tags database's mapping declares
    int32_t nksVersion = 0;  // 0 NKS 1.0, 1 NKS 1.5
};

// False with a log line for a null data; false without one, leaving the data as it was, for an
// empty name or vendor, another device type, or a bank chain of no or more than 3 entries or
// with an empty first one. Exceptions of the NKS_Data operations pass to the caller.
bool convert(const Input& input, NKS_Data* data, const NKS_Mapping* mapping);

// One value of the metadata block: the text between single quotes after the key ("Bank:"),
// searched from the block's marker on; empty when anything is missing. Backslashes stay.
std::string metaValue(std::string_view key, std::string_view text);
// Backslash and r become a line feed; then \t, \r and \n stay and any other backslash is
// dropped, the character after it taken literally.
void unescape(std::string& text);
// "Bass:Synth Bass, Lead" gives (Bass, Synth Bass) and (Lead, "").
std::vector<NKS_CategoryPair> parseCategories(std::string_view text);

}  // namespace NKS_PresetConverter
