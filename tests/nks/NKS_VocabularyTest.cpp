/*
 * Checks the NKS lists of modes and types by their lengths and by looking up single entries. Each
 * test runs through a table whose rows choose a list by kind and version. The two approaches
 * complement each other: the lengths reveal a lost or an extra entry, while the lookups reveal a
 * changed spelling or an entry in the wrong list.
 */
#include <gtest/gtest.h>

#include <string>

#include "nks/NKS_Vocabulary.h"

namespace {

constexpr int kInstrument = 0, kEffect = 1;
// Plain numbers passed straight to the lookups. Version 2 is used below as an unknown one, for
// which nothing is found.
constexpr int kNks10 = 0, kNks15 = 1;

TEST(NKS_Vocabulary, ListsHaveTheirPublishedLengths) {
    struct Case { int kind, version; size_t modes, types; };
    // A swapped entry leaves these lengths unchanged, so an edit to a list needs a lookup row as
    // well.
    for (const Case& c : {Case{kInstrument, kNks10, 19, 182}, Case{kEffect, kNks10, 13, 130},
                          Case{kInstrument, kNks15, 44, 222}, Case{kEffect, kNks15, 13, 129}}) {
        EXPECT_EQ(NKS_modes(c.kind, c.version).size(), c.modes) << c.kind << "/" << c.version;
        EXPECT_EQ(NKS_types(c.kind, c.version).size(), c.types) << c.kind << "/" << c.version;
    }
}

TEST(NKS_Vocabulary, ModesMatchExactly) {
    struct Case { const char* mode; int kind, version; bool known; };
    // Case counts, and so does the version: "Lead" is a mode in NKS 1.5 but not in 1.0.
    for (const Case& c : {Case{"Tempo-synced", kInstrument, kNks10, true},
                          Case{"tempo-synced", kInstrument, kNks10, false},
                          Case{"Lead", kInstrument, kNks10, false},
                          Case{"Lead", kInstrument, kNks15, true},
                          Case{"Stabs & Hits", kInstrument, kNks15, true},
                          Case{"Mixbus", kEffect, kNks15, true},
                          Case{"Mixbus", 7, kNks10, true},  // any kind but 0 is an effect
                          Case{"", kInstrument, kNks10, false},
                          Case{"Tempo-synced", kInstrument, 2, false}}) {
        EXPECT_EQ(NKS_hasMode(c.mode, c.kind, c.version), c.known) << c.mode << " " << c.kind << "/" << c.version;
    }
}

TEST(NKS_Vocabulary, TypesMatchTypeAndSubTypeExactly) {
    struct Case { const char* type; const char* subType; int kind, version; bool known; };
    // Spelling differs between versions: "Piano/Keys" in 1.0 has blanks around the slash in 1.5,
    // and neither form matches in the other. An empty sub-type is no wildcard; it matches where
    // the list has the type on its own, as with "Brass" in 1.5 but not in 1.0.
    for (const Case& c : {Case{"Piano/Keys", "Grand Piano", kInstrument, kNks10, true},
                          Case{"Piano/Keys", "Grand Piano", kInstrument, kNks15, false},
                          Case{"Piano / Keys", "Grand Piano", kInstrument, kNks15, true},
                          Case{"Brass", "", kInstrument, kNks10, false},
                          Case{"Brass", "", kInstrument, kNks15, true},
                          Case{"Synth Misc", "", kInstrument, kNks10, true},
                          Case{"Plucked Strings", "koto", kInstrument, kNks10, true},
                          Case{"Plucked Strings", "Koto", kInstrument, kNks10, false},
                          Case{"Specialized Resample", "Resample", kEffect, kNks10, true},
                          Case{"Specialized Resample", "", kEffect, kNks10, false},
                          Case{"Specialized", "Resample", kEffect, kNks15, true},
                          Case{"Reverb", "Plates", kEffect, kNks10, true},
                          Case{"Reverb", "Plates", kEffect, kNks15, false},
                          Case{"Bass", "", kInstrument, 2, false}}) {
        // The message includes kind and version because the same names occur in several rows with
        // different results.
        EXPECT_EQ(NKS_hasType(c.type, c.subType, c.kind, c.version), c.known)
            << c.type << " / " << c.subType << " " << c.kind << "/" << c.version;
    }
}

}  // namespace
