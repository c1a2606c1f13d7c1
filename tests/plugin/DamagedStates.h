#pragma once
// Damaged versions of a saved plug-in state, as hosts, disks and transfers produce them: the table
// that the adapters' tests and the load benchmark share. Every entry but the long author must be
// refused whole.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"

namespace vexa_damaged_test {

struct DamagedState {
    const char* what;
    std::string text;
    bool loads;  // true only for the long author, which loads with its text cut
};

// The state's records decoded, changed and encoded again with a correct checksum; empty when the
// state has no section.
template <typename Change>
std::string withRecords(const std::string& state, Change change) {
    const size_t marker = state.find("$$$$");
    const size_t body = marker == std::string::npos ? marker : state.find('?', marker);
    if (body == std::string::npos)
        return {};
    const size_t count = std::stoul(state.substr(marker + 4));
    std::vector<uint8_t> records(count);
    size_t produced = 0;
    if (!AM_BinaryCodec::decode(records.data(), std::string_view(state).substr(body), records.size(), &produced))
        return {};
    records.resize(produced);
    change(records);
    std::string encoded(AM_BinaryCodec::encodedCapacity(records.size()), '\0');
    encoded.resize(AM_BinaryCodec::encode(encoded, records));
    return state.substr(0, marker) + "$$$$" + std::to_string(records.size()) + "\n" + encoded + "\n";
}

inline std::vector<DamagedState> damagedStates(const std::string& state) {
    std::string random(5000, '\0');
    uint32_t seed = 20261228;
    for (char& c : random)
        c = static_cast<char>((seed = seed * 1664525u + 1013904223u) >> 24);
    std::string flipped = state;
    const size_t body = flipped.find('!', flipped.find("$$$$"));
    if (body != std::string::npos && body + 8 < flipped.size())
        flipped[body + 8] = static_cast<char>(flipped[body + 8] == 'A' ? 'B' : 'A');
    const std::string badTag = withRecords(state, [](std::vector<uint8_t>& r) {
        if (r.size() >= 4)
            r[0] = 'X';
    });
    // The first record four bytes shorter, its size field saying so.
    const std::string shortRecord = withRecords(state, [](std::vector<uint8_t>& r) {
        if (r.size() < 24)
            return;
        const uint32_t size = uint32_t{r[4]} | uint32_t{r[5]} << 8 | uint32_t{r[6]} << 16 | uint32_t{r[7]} << 24;
        for (int b = 0; b < 4; ++b)
            r[4 + static_cast<size_t>(b)] = static_cast<uint8_t>((size - 4) >> (8 * b));
        r.erase(r.begin() + 16, r.begin() + 20);
    });
    // An older text's metadata comes first (no program line) and is converted from Windows-1252.
    const size_t afterName = state.rfind("#pgm=", 0) == 0 ? state.find('\n') + 1 : 0;
    const std::string author = "/*@meta\n\nAuthor:\n'" + std::string(100000, '\xe9') + "'\n\n*/\n\n" + state.substr(afterName);
    return {{"random bytes", random, false},
            {"#pgm= only", "#pgm=", false},
            {"cut at 5 %", state.substr(0, state.size() / 20), false},
            {"cut at 30 %", state.substr(0, state.size() * 3 / 10), false},
            {"cut at 90 %", state.substr(0, state.size() * 9 / 10), false},
            {"one flipped byte in the encoded section", flipped, false},
            {"one bad record tag", badTag, false},
            {"a short record", shortRecord, false},
            {"a 100k-character author", author, true}};
}

}  // namespace vexa_damaged_test
