#pragma once
// Helpers of the NKS tests: byte strings written as hex, msgpack payloads built with msgpack's own
// packer (which also writes forms our writer never does) and a small tag vocabulary.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>
#include <cstdio>
#include <string>
#include <string_view>

#include <msgpack.hpp>

#include "nks/NKS_Mapping.h"

namespace nks_test {

// "A4 6E 61" -> the three bytes; blanks are ignored.
inline std::string bytes(std::string_view hex) {
    std::string out;
    int nibbles = 0, value = 0;
    for (const char c : hex) {
        if (c == ' ')
            continue;
        value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
        if (++nibbles == 2) {
            out.push_back(static_cast<char>(value));
            nibbles = value = 0;
        }
    }
    return out;
}

inline std::string hex(std::string_view data) {
    std::string out;
    char cell[4];
    for (const char c : data) {
        std::snprintf(cell, sizeof(cell), out.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
        out += cell;
    }
    return out;
}

// A fixstr (below 32 bytes) of the text, header and all.
inline std::string fixstr(std::string_view text) {
    return std::string(1, static_cast<char>(0xA0 | text.size())) + std::string(text);
}

// A msgpack payload written by msgpack's packer.
class Payload {
public:
    Payload& map(uint32_t n) {
        packer_.pack_map(n);
        return *this;
    }
    Payload& array(uint32_t n) {
        packer_.pack_array(n);
        return *this;
    }
    Payload& str(std::string_view s) {
        packer_.pack_str(static_cast<uint32_t>(s.size()));
        packer_.pack_str_body(s.data(), static_cast<uint32_t>(s.size()));
        return *this;
    }
    template <typename T>
    Payload& value(const T& v) {
        packer_.pack(v);
        return *this;
    }
    std::string bytes() const { return std::string(buffer_.data(), buffer_.size()); }

private:
    msgpack::sbuffer buffer_;
    msgpack::packer<msgpack::sbuffer> packer_{buffer_};
};

// A tag vocabulary of named groups whose tags may carry alternate names.
class FakeGroup : public NKS_TagGroupLookup {
public:
    FakeGroup(std::string name, std::vector<std::string> alternates, std::map<std::string, std::vector<std::string>> tags)
        : name_(std::move(name)), alternates_(std::move(alternates)), tags_(std::move(tags)) {}
    std::optional<std::string> canonicalTagName(std::string_view text) const override {
        for (const auto& [tag, alternates] : tags_)
            if (tag == text)
                return tag;
        for (const auto& [tag, alternates] : tags_)
            for (const std::string& alternate : alternates)
                if (alternate == text)
                    return tag;
        return std::nullopt;
    }
    const std::string& groupName() const override { return name_; }
    const std::vector<std::string>& alternates() const { return alternates_; }

private:
    std::string name_;
    std::vector<std::string> alternates_;
    std::map<std::string, std::vector<std::string>> tags_;
};

class FakeDescription : public NKS_TagDescriptionLookup {
public:
    std::vector<FakeGroup> groups;
    const NKS_TagGroupLookup* groupNamed(std::string_view name) const override {
        for (const FakeGroup& g : groups)
            if (g.groupName() == name)
                return &g;
        return nullptr;
    }
    const NKS_TagGroupLookup* groupWithAlternateName(std::string_view name) const override {
        for (const FakeGroup& g : groups)
            for (const std::string& alternate : g.alternates())
                if (alternate == name)
                    return &g;
        return nullptr;
    }
};

}  // namespace nks_test
