// Randomized inputs for the readers of outside text: the binary section decoder, the metadata
// parser, the header and load checks and the tuning reader. Bounded and seeded, so every run
// sees the same inputs; the sanitizer build turns any out-of-bounds access into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/AM_Parser.h"
#include "engine/presets/AM_TuningText.h"
#include "engine/presets/PresetTextTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both tests run this many rounds, and each takes its cases from the round number by modulo. The
// closing minimum counts are derived from it, so they move along when it changes.
constexpr int kRounds = 3000;

// One generator serves every draw, so the order of calls decides the inputs. An added or removed
// draw changes everything generated after it under the same seed.
class Fuzz {
public:
    explicit Fuzz(uint32_t seed) : rng_(seed) {}

    // Gives a value from 0 to n - 1. For n == 0 it returns 0 without drawing, because n - 1 would
    // wrap to the largest size_t.
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }

    Bytes bytes(size_t maxLength) {
        Bytes b(below(maxLength + 1));
        // Limits how many different byte values can occur, from constant data to the full range.
        // Since 7 is odd, multiplying modulo 256 keeps the values distinct: 40 * 7 = 280 is stored
        // as 24. With distinct == 1 every byte is 0.
        const int distinct = 1 + static_cast<int>(below(256));
        for (uint8_t& v : b)
            v = static_cast<uint8_t>(below(static_cast<size_t>(distinct)) * 7);
        return b;
    }
    // Text drawn from an alphabet, with the occasional arbitrary byte.
    std::string text(std::string_view alphabet, size_t maxLength) {
        std::string t(below(maxLength + 1), ' ');
        // The alphabet must not be empty: below(0) gives 0, and alphabet[0] would then not exist.
        for (char& c : t)
            c = chance(3) ? static_cast<char>(below(256)) : alphabet[below(alphabet.size())];
        return t;
    }
    // Replaces, inserts, deletes or duplicates a few characters, or cuts the text.
    std::string mutate(std::string t, std::string_view alphabet) {
        const int edits = 1 + static_cast<int>(below(4));
        // An erase or a cut can empty the text, and then there is no valid position left to edit,
        // so the loop ends early.
        for (int e = 0; e < edits && !t.empty(); ++e) {
            const size_t at = below(t.size());
            switch (below(5)) {
            case 0: t[at] = alphabet[below(alphabet.size())]; break;
            case 1: t.insert(at, 1, alphabet[below(alphabet.size())]); break;
            case 2: t.erase(at, 1 + below(8)); break;
            // substr makes a separate copy first, so inserting the text into itself is well
            // defined. Up to 39 characters are doubled; a length of 0 changes nothing.
            case 3: t.insert(at, t.substr(at, below(40))); break;
            default: t.resize(at); break;
            }
        }
        return t;
    }

private:
    std::mt19937 rng_;
};

// Gives the text a correct checksum, so that the decoder reaches its header and body.
std::string reseal(std::string text) {
    // Text without a '?' has no start to sum from and is returned unchanged.
    const size_t start = text.find('?');
    if (start == std::string::npos)
        return text;
    // Drops an old checksum from the first '=' after the '?'. Without one, find returns npos and
    // substr keeps the whole text.
    text = text.substr(0, text.find('=', start));
    uint64_t sum = 0;
    // Sums the bytes above 32 from the '?' on, the '?' included. The cast keeps bytes from 128 up
    // positive where char is signed. Example: "?AB=9" becomes "?AB=194", from 63 + 65 + 66.
    for (size_t i = start; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) > 32)
            sum += static_cast<unsigned char>(text[i]);
    return text + "=" + std::to_string(sum);
}

std::string encode(const Bytes& input) {
    // The encoder writes into a buffer of its stated capacity, and its return value then cuts the
    // string to the length really used.
    std::string text(AM_BinaryCodec::encodedCapacity(input.size()), '\0');
    text.resize(AM_BinaryCodec::encode(std::span<char>(text.data(), text.size()), input));
    return text;
}

TEST(PresetTextFuzz, DecoderStaysInsideItsBoundsOnAnyText) {
    presettext_test::QuietLog quiet;
    Fuzz fuzz(20261227);
    constexpr std::string_view alphabet = "?!:=abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n \x7f~";
    int decoded = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Multiples of 10 are even, so the long inputs meet only the untouched and the resealed
        // cases below, never cases 1 and 3.
        const Bytes input = fuzz.bytes(round % 10 == 0 ? 5000 : 300);
        const std::string valid = encode(input);
        ASSERT_FALSE(valid.empty());
        std::string text;
        switch (round % 4) {
        case 0: text = valid; break;
        case 1: text = fuzz.mutate(valid, alphabet); break;
        case 2: text = reseal(fuzz.mutate(valid, alphabet)); break;
        default: text = reseal(std::string("?").append(fuzz.text(alphabet, 400))); break;
        }
        // Half the rounds offer exactly the input's size. The others offer 0 to size + 63 bytes,
        // so the decoder also meets buffers that are too small or too large.
        const size_t maxBytes = fuzz.chance(50) ? input.size() : fuzz.below(input.size() + 64);
        // Exactly maxBytes of room: a write beyond it is caught by the address sanitizer.
        Bytes out(maxBytes);
        size_t produced = 0;
        const bool ok = AM_BinaryCodec::decode(out.data(), text, maxBytes, &produced);
        if (ok) {
            ++decoded;
            EXPECT_LE(produced, maxBytes);
            size_t counted = 0;
            // With a null destination decode only counts, and it must reach the same length as the
            // writing call.
            EXPECT_TRUE(AM_BinaryCodec::decode(nullptr, text, maxBytes, &counted));
            EXPECT_EQ(counted, produced) << "counting agrees with writing";
        }
        // Only untouched text with exactly fitting room has to decode. In the other rounds a
        // refusal is a valid result.
        if (round % 4 == 0 && maxBytes == input.size()) {
            ASSERT_TRUE(ok) << "round " << round;
            EXPECT_TRUE(std::equal(input.begin(), input.end(), out.begin())) << "round " << round;
        }
    }
    // Keeps the test from passing when nearly everything is refused: more than 375 of the 3000
    // rounds must decode.
    EXPECT_GT(decoded, kRounds / 8);
}

// Checks that every text handed over lies inside the parsed text.
class BoundsDelegate : public AM_Parser::Delegate {
public:
    // Keeps a view and no copy, so the text must outlive the delegate. The two flags are handed
    // back to the parser as its options.
    BoundsDelegate(std::string_view text, bool perItem, bool needsHeader)
        : text_(text), perItem_(perItem), needsHeader_(needsHeader) {}

    void onKey(std::string_view key) override { check(key); }
    void onCategory(std::string_view key, std::string_view main, std::string_view extra) override {
        check(key), check(main), check(extra);
    }
    void onValue(std::string_view key, std::string_view main, std::string_view value, std::string_view extra,
                 int32_t kind) override {
        check(key), check(main), check(value), check(extra);
        EXPECT_TRUE(kind == 0 || kind == 2 || kind == 3);
        ++values;
    }
    bool oneCategoryPerItem() override { return perItem_; }
    bool needsMetaHeader() override { return needsHeader_; }

    int values = 0;

private:
    void check(std::string_view part) {
        // An empty view may hold a null pointer, for which a comparison with the text's bounds
        // says nothing.
        if (part.empty())
            return;
        EXPECT_GE(part.data(), text_.data());
        EXPECT_LE(part.data() + part.size(), text_.data() + text_.size());
    }
    std::string_view text_;
    bool perItem_, needsHeader_;
};

TEST(PresetTextFuzz, MetadataParserAndHeaderReadersOnAnyText) {
    presettext_test::QuietLog quiet;
    Fuzz fuzz(77);
    constexpr std::string_view alphabet = "/*@Meta:',\\\n\r \tBankAuthorCategoriesHiddenFavourites09xyz#cm=AM";
    const std::string block =
        "/*@Meta\n\nBank:\n'Factory'\n\nAuthor:\n'Jo \\'J\\''\n\nDescription:\n'A pad, it\\'s warm'\n\nUsage:\n'MW'\n\n"
        "Categories:\n'Pad:Warm, Bass/Bässe:Sub'\n\nCategoriesHidden:\n'Keys:EP'\n\nFavourites: 3\n\nFeatures:\n"
        "'Analog, Wide // x'\n\nCharacter:\n'Dark'\n\n*/\n#AM=VexaKT\n#Vers=10001\n#cm=main\n";
    int values = 0;
    for (int round = 0; round < kRounds; ++round) {
        // Exactly sized copies, so that a read past the end is caught by the address sanitizer.
        const std::string source = round % 2 == 0 ? fuzz.mutate(block, alphabet) : fuzz.text(alphabet, 300);
        const std::unique_ptr<char[]> exact(new char[source.size() + 1]);
        std::copy(source.begin(), source.end(), exact.get());
        const std::string_view text(exact.get(), source.size());

        BoundsDelegate delegate(text, fuzz.chance(50), fuzz.chance(50));
        AM_Parser::parseMetaComment(text, delegate);
        values += delegate.values;

        std::string module, product;
        AM_Parser::readPresetHeader(text, module, product);
        // As 6 is a multiple of 2 and 3, each name always meets the same two strings: "p.h2p" goes
        // with "Solm" and "main", "p.tun" with "VexaKT" and "main".
        const char* names[] = {"p.h2p", "p.h2p.bak", "p.fxp", "p.nksf", "p.tun", "p.wav"};
        const AM_Parser::LoadCheck check =
            AM_Parser::scanBuffer(names[round % 6], text, round % 3 == 0 ? "Solm" : "VexaKT",
                                  round % 2 == 0 ? "main" : "OSC1", true, true);
        EXPECT_GE(check.verdict, 0);
        EXPECT_LE(check.verdict, 4);

        std::array<float, kTuningTableSize> table;
        // The array starts uninitialized and parsing sets only the keys it finds lines for, so it
        // is filled anew in each round.
        initStandardTuning(table);
        parseTuningSection(table, text);
        for (float pitch : table)
            EXPECT_TRUE(std::isfinite(pitch));
    }
    // Shows that the parser still reaches onValue often enough: on average more than one value per
    // round, though half the rounds use random text.
    EXPECT_GT(values, kRounds);
}

}  // namespace
