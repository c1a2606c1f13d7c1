#pragma once
// The NKS vocabulary: the preset types (type and optional sub-type) and modes that NKS hosts
// accept, one list per product kind (instrument, effect) and NKS version (1.0, 1.5). Constant
// tables; safe from any thread.
#include <span>
#include <string_view>

// Product kind: 0 instrument ("Synth" in the mapping file), any other value effect ("FX").
// Version: 0 for NKS 1.0, 1 for NKS 1.5; other versions know no names.

struct NKS_TypeRow {
    std::string_view type;
    std::string_view subType;  // empty: the row of the type alone
};

bool NKS_hasMode(std::string_view mode, int kind, int version);
bool NKS_hasType(std::string_view type, std::string_view subType, int kind, int version);

// The lists themselves, in their published order (empty for an unknown version).
std::span<const std::string_view> NKS_modes(int kind, int version);
std::span<const NKS_TypeRow> NKS_types(int kind, int version);
