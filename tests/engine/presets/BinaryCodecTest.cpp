/*
 * Encodes byte blocks as printable text, decodes them again, and feeds the decoder hand-written
 * sections. A section is "?", a header with 10 reference words and 26 reference bytes, "!", the
 * operations, "=" and a checksum. In the operations a pair of letters a to p is a literal byte, A
 * to Z repeat a reference byte and q to z a reference word; a number after a letter counts the
 * further copies. The helpers build such sections with a correct checksum, so a test can reach the
 * defect it is about. When decoding fails, the target must stay unchanged.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/PresetTextTestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;
using presettext_test::LogRecorder;

std::string encode(const Bytes& input) {
    // Sized for the worst case the codec states, then cut to the length actually written.
    std::string text(AM_BinaryCodec::encodedCapacity(input.size()), '\0');
    const size_t length = AM_BinaryCodec::encode(std::span<char>(text.data(), text.size()), input);
    EXPECT_GT(length, 0u);
    text.resize(length);
    return text;
}

std::string withoutLineFeeds(std::string text) {
    std::erase(text, '\n');
    return text;
}

// The operations between "!" and "=".
std::string bodyOf(const std::string& encoded) {
    const std::string flat = withoutLineFeeds(encoded);
    const size_t start = flat.find('!') + 1;
    return flat.substr(start, flat.find('=') - start);
}

// Decodes into a buffer of exactly maxBytes (so that any write past it is an out-of-bounds
// write for the sanitizers); nullopt on failure.
std::optional<Bytes> decode(std::string_view text, size_t maxBytes) {
    Bytes out(maxBytes);
    size_t produced = 0;
    if (!AM_BinaryCodec::decode(out.data(), text, maxBytes, &produced))
        return std::nullopt;
    // maxBytes is an upper limit; a section may produce fewer bytes, and the result then shrinks
    // to that number.
    out.resize(produced);
    return out;
}

// The text with "=" and its correct checksum appended.
std::string closed(const std::string& text) {
    // The sum starts at "?", so leading text does not count, and characters up to code 32 are left
    // out, so line breaks do not change it. "?A" gives 63 + 65 = 128 and becomes "?A=128". The
    // text must contain a "?", otherwise substr throws.
    uint64_t sum = 0;
    for (char c : text.substr(text.find('?')))
        if (static_cast<unsigned char>(c) > 32)
            sum += static_cast<unsigned char>(c);
    return text + "=" + std::to_string(sum);
}

// A hand-written section: "?" + header + "!" + body, closed with its checksum.
std::string section(const std::string& header, const std::string& body) {
    return closed(std::string("?").append(header).append("!").append(body));
}

// The standard header: 10 zero words and the reference bytes 0, 1, ... 25, unless given.
std::string header(std::vector<std::string> bytes = {}) {
    std::string h;
    // Each byte is two letters, one per half, with a standing for 0 and p for 15; a zero word is
    // therefore eight times a.
    for (int k = 0; k < 10; ++k)
        h += "aaaaaaaa:";
    for (int k = 0; k < 26; ++k) {
        if (k > 0)
            h += ":";
        // Given entries replace the table from its start, and the rest keep their default.
        if (static_cast<size_t>(k) < bytes.size()) {
            h += bytes[k];
        } else {
            // High half first: k = 25 is 0x19 and gives "bj".
            h += static_cast<char>('a' + (k >> 4));
            h += static_cast<char>('a' + (k & 15));
        }
    }
    return h;
}

Bytes randomBytes(std::mt19937& rng, size_t n, int distinct) {
    std::uniform_int_distribution<int> pick(0, distinct - 1);
    Bytes b(n);
    // 37 is odd, so multiplying modulo 256 keeps up to 256 picks distinct. With distinct = 5 the
    // values are 0, 37, 74, 111 and 148.
    for (uint8_t& v : b)
        v = static_cast<uint8_t>(pick(rng) * 37);
    return b;
}

Bytes floats(std::initializer_list<float> values) {
    Bytes b(values.size() * 4);
    std::memcpy(b.data(), values.begin(), b.size());
    return b;
}

TEST(BinaryCodec, ZeroBlocksGiveTheDocumentedBodies) {
    const std::string sixteen = encode(Bytes(16, 0));
    EXPECT_EQ(bodyOf(sixteen), "q3") << "four copies of empty slot 0's word";
    EXPECT_EQ(decode(sixteen, 16), Bytes(16, 0));

    // 15 is no multiple of 4, so words are not used. Byte 0 takes the first table entry, and "A14"
    // means one copy and 14 more.
    const std::string fifteen = encode(Bytes(15, 0));
    EXPECT_EQ(bodyOf(fifteen), "A14");
    std::string expectedBytes = "aa";  // byte 0 first, then 1 to 25 in ascending order
    for (int k = 1; k < 26; ++k)
        expectedBytes += std::string(":") + static_cast<char>('a' + (k >> 4)) + static_cast<char>('a' + (k & 15));
    EXPECT_NE(withoutLineFeeds(fifteen).find(expectedBytes + "!"), std::string::npos) << fifteen;
    EXPECT_EQ(decode(fifteen, 15), Bytes(15, 0));
}

TEST(BinaryCodec, OutputIsPrintableInLinesOf64AndStartsWithTheHeader) {
    std::mt19937 rng(7);
    const std::string text = encode(randomBytes(rng, 3000, 200));
    ASSERT_EQ(text.substr(0, 1), "?");
    // The header length includes both "?" and "!": 1 + 10 * 9 + 26 * 2 + 25 + 1 = 169, which puts
    // "!" at index 168.
    EXPECT_EQ(withoutLineFeeds(text).find('!'), AM_BinaryCodec::kHeaderLength - 1);
    for (char c : text)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr(":!?=\n", c)) << int(c);
    size_t lineStart = 0;
    // Runs one step past the last character so that the final line is measured too.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            EXPECT_LE(i - lineStart, 64u);
            if (i < text.size()) {
                EXPECT_EQ(i - lineStart, 64u) << "only the last line is shorter";
            }
            lineStart = i + 1;
        }
    }
}

TEST(BinaryCodec, RoundTripsTypicalAndAwkwardRecords) {
    std::mt19937 rng(11);
    const Bytes tag = {'c', 'b', 'M', 'A'};
    Bytes tagged;
    // Each round adds 4 tag bytes and a run of 12, so every tag starts at a multiple of 4 and can
    // be referred to as a word.
    for (int k = 0; k < 40; ++k) {
        tagged.insert(tagged.end(), tag.begin(), tag.end());
        tagged.insert(tagged.end(), 12, static_cast<uint8_t>(k));
    }
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The sizes fall on both sides of the word rule: 4096 is a multiple of 4, while 4097 and
    // 100003 are not. The long run therefore has to be a byte operation with the count 100002.
    const Case cases[] = {
        {"empty", {}},
        {"one byte", {0x41}},
        {"three 0x41 (letter A in the text, not the byte)", {0, 1, 0, 2, 0, 3, 0x41, 0x41, 0x41}},
        {"floats", floats({0.5f, 0.5f, 0.5f, 1.0f, -2.25f, 0.5f, 1.0f, 0.0f, 0.0f, 440.0f})},
        {"tags and runs", tagged},
        {"every byte value", [] {
             Bytes b(256);
             for (int v = 0; v < 256; ++v)
                 b[v] = static_cast<uint8_t>(v);
             return b;
         }()},
        {"long run (count of several digits)", Bytes(100003, 0xEE)},
        {"random, few values", randomBytes(rng, 4096, 5)},
        {"random, many values", randomBytes(rng, 4097, 256)},
    };
    for (const Case& c : cases) {
        const std::string text = encode(c.bytes);
        EXPECT_EQ(decode(text, c.bytes.size()), c.bytes) << c.name;
        EXPECT_LE(text.size(), AM_BinaryCodec::encodedCapacity(c.bytes.size())) << c.name;
    }
}

TEST(BinaryCodec, ReferenceLongsFollowTheWordRules) {
    const Bytes w = {1, 2, 3, 4};
    // Fewer than 10 words chosen: four zero bytes refer to the first empty slot (here 1).
    Bytes twoWordsAndZeros = w;
    twoWordsAndZeros.insert(twoWordsAndZeros.end(), w.begin(), w.end());
    twoWordsAndZeros.insert(twoWordsAndZeros.end(), 4, 0);
    // q1 stands for the two copies of w in slot 0, and r for the four zero bytes.
    const std::string a = encode(twoWordsAndZeros);
    EXPECT_EQ(withoutLineFeeds(a).substr(0, 10), "?abacadae:") << "the word in memory order";
    EXPECT_EQ(bodyOf(a), "q1r");

    // Ten words fill the slots; w also stands unaligned after a single byte in the tail.
    Bytes unaligned;
    // Every word stands twice, giving 80 aligned bytes. The tail adds 1 + 4 + 3 = 8, so the total
    // of 88 is still a multiple of 4 and words stay allowed.
    for (int k = 0; k < 10; ++k) {
        const Bytes word = k == 0 ? w : Bytes{static_cast<uint8_t>(k), 0x10, 0x20, static_cast<uint8_t>(0x30 + k)};
        for (int copy = 0; copy < 2; ++copy)
            unaligned.insert(unaligned.end(), word.begin(), word.end());
    }
    unaligned.push_back(0x77);
    unaligned.insert(unaligned.end(), w.begin(), w.end());
    unaligned.insert(unaligned.end(), 3, 0x77);
    const std::string b = encode(unaligned);
    const std::string body = bodyOf(b);
    // One q covers the two copies at the start through its count; the second is the copy at offset
    // 81.
    EXPECT_EQ(std::count(body.begin(), body.end(), 'q'), 2) << body;
    EXPECT_EQ(decode(b, unaligned.size()), unaligned);

    // A length that is not a multiple of 4 uses no words in the body; they stay in the header.
    Bytes odd = twoWordsAndZeros;
    // The thirteenth byte is what rules words out of the body.
    odd.push_back(9);
    const std::string c = encode(odd);
    EXPECT_EQ(withoutLineFeeds(c).substr(0, 10), "?abacadae:");
    EXPECT_EQ(bodyOf(c).find_first_of("qrstuvwxyz"), std::string::npos) << bodyOf(c);
    EXPECT_EQ(decode(c, odd.size()), odd);
}

TEST(BinaryCodec, AnyChangedCharacterFailsTheChecksumAndWritesNothing) {
    const Bytes input = floats({1.0f, 0.25f, 1.0f, 3.5f, 0.0f, 0.0f, 7.0f});
    const std::string text = encode(input);
    int changed = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Line feeds are not part of the sum, and changing "?" or "=" would damage the frame of
        // the section rather than its sum.
        if (text[i] == '\n' || text[i] == '?' || text[i] == '=')
            continue;
        std::string bad = text;
        // The replacement must differ from the original, so a b becomes c and everything else
        // becomes b.
        bad[i] = bad[i] == 'b' ? 'c' : 'b';
        LogRecorder log;
        // The fill pattern shows whether anything was written: the checksum has to be verified
        // before the first byte goes out.
        Bytes out(input.size(), 0xCC);
        EXPECT_FALSE(AM_BinaryCodec::decode(out.data(), bad, out.size())) << "position " << i;
        EXPECT_EQ(out, Bytes(input.size(), 0xCC)) << "position " << i;
        EXPECT_TRUE(log.contains("Checksum mismatch: ")) << "position " << i << ": " << log.text();
        ++changed;
    }
    // The header alone offers 168 characters to change, so a loop that skipped most of the text
    // would fail here.
    EXPECT_GT(changed, 170);
}

TEST(BinaryCodec, LineFeedsAndLeadingTextDoNotMatter) {
    std::mt19937 rng(3);
    const Bytes input = randomBytes(rng, 300, 12);
    const std::string text = encode(input);
    const std::string flat = withoutLineFeeds(text);
    EXPECT_EQ(decode(flat, input.size()), input);
    // The inserted characters all have codes up to 32. They land in the header, the operations and
    // the checksum, and between the two letters of a pair as well.
    for (size_t i = 1; i < flat.size(); i += 7) {
        const std::string spread = flat.substr(0, i) + "\n\r \t" + flat.substr(i);
        EXPECT_EQ(decode(spread, input.size()), input) << "line feed at " << i;
    }
    EXPECT_EQ(decode("$$$$300\n// any text\n" + text + "\n", input.size()), input);
}

TEST(BinaryCodec, DecoderUsesItsTablesAndCountsWithoutTarget) {
    // "A" is reference byte 0, here 0x7F: the letter stands for the table entry.
    const std::string text = section(header({"hp"}), "A2ebr");
    EXPECT_EQ(decode(text, 16), (Bytes{0x7F, 0x7F, 0x7F, 0x41, 0, 0, 0, 0}));
    size_t produced = 0;
    // A null target makes the decoder count without writing, and the limit of 8 is just enough.
    EXPECT_TRUE(AM_BinaryCodec::decode(nullptr, text, 8, &produced));
    EXPECT_EQ(produced, 8u);
    // Characters above "z" are skipped; header groups of other lengths are ignored.
    EXPECT_EQ(decode(section("abc:" + header(), "B~C"), 4), (Bytes{1, 2}));
}

TEST(BinaryCodec, DefectiveSectionsFailCleanlyWithTheirLogLine) {
    // The standard header already fills both tables, so one more group of either length is one too
    // many.
    std::string elevenLongs = "aaaaaaaa:" + header();
    std::string twentySevenBytes = header() + ":aa";
    struct Case {
        const char* name;
        std::string text;
        size_t maxBytes;
        const char* log;
    };
    // Most rows carry a correct checksum, so the logged reason is the defect named and not a
    // mismatch. A15 means 16 bytes against a limit of 15. A count of 15 digits is still read as a
    // number and then fails on the byte limit, while 16 digits are refused as such.
    const Case cases[] = {
        {"more bytes than the maximum", section(header(), "A15"), 15, "BUG! - bytesExpanded > maxBytes 16 : 15"},
        {"word run past the maximum", section(header(), "q"), 3, "bytesExpanded > maxBytes"},
        {"11 reference longs", section(elevenLongs, "A"), 4, "more than 10 reference longs!"},
        {"27 reference bytes", section(twentySevenBytes, "A"), 4, "more than 26 reference bytes!"},
        {"16 letters in one group", section(std::string(16, 'a') + ":" + header(), "A"), 4, "more than 15 letters"},
        {"no body start", closed(std::string("?").append(header())), 4, "reached EOF too early!"},
        {"no checksum", std::string("?").append(header()).append("!A"), 4, "reached EOF too early!"},
        {"cut inside the checksum", section(header(), "A").substr(0, section(header(), "A").size() - 1), 4,
         "reached EOF too early!"},
        {"count without operation", section(header(), "5"), 4, "Number identifier omitted"},
        {"16-digit count", section(header(), "A1234567890123456"), 4, "more than 15 digits"},
        {"15-digit count", section(header(), "A999999999999999"), 4, "bytesExpanded"},
        {"literal without second letter", section(header(), "aB"), 4, "literal byte without its second letter"},
        {"no start mark", "no section here", 4, "without its start mark"},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        Bytes out(c.maxBytes, 0xCC);
        EXPECT_FALSE(AM_BinaryCodec::decode(out.data(), c.text, c.maxBytes)) << c.name;
        EXPECT_EQ(out, Bytes(c.maxBytes, 0xCC)) << c.name << ": nothing written";
        EXPECT_TRUE(log.contains(c.log)) << c.name << ": " << log.text();
    }
    // The same section as in the first row, with a limit one byte higher.
    EXPECT_EQ(decode(section(header(), "A15"), 16), Bytes(16, 0)) << "exactly the maximum is fine";
}

TEST(BinaryCodec, EncoderRefusesTooSmallATarget) {
    LogRecorder log;
    // 100 characters cannot even hold the header, so the encoder must return 0 and leave the
    // target as it was.
    std::string small(100, '#');
    EXPECT_EQ(AM_BinaryCodec::encode(std::span<char>(small.data(), small.size()), Bytes(16, 0)), 0u);
    EXPECT_EQ(small, std::string(100, '#'));
    EXPECT_TRUE(log.contains("binary section encoder")) << log.text();
}

}  // namespace
