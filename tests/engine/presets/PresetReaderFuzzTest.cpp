// Randomized texts for the preset reader: written states cut short, damaged, resealed with a
// correct checksum over random records, hostile directives and random bytes after the text's
// end. Seeded and bounded, so every run reads the same inputs; the sanitizer build turns any
// out-of-bounds access into a failure, and every read must come back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/presets/AM_BinaryCodec.h"
#include "engine/presets/PresetInstrument.h"
#include "engine/presets/PresetTextTestSupport.h"

using namespace presetrw_test;

namespace {

constexpr int kRounds = 5000;

class Draw {
public:
    explicit Draw(uint32_t seed) : rng_(seed) {}
    size_t below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < static_cast<size_t>(percent); }
    uint32_t word() { return static_cast<uint32_t>(rng_()); }

private:
    std::mt19937 rng_;
};

// Gives an encoded section a correct checksum again, so that its records are walked.
std::string reseal(std::string text) {
    const size_t start = text.find('?', text.find("$$$$"));
    if (start == std::string::npos)
        return text;
    const size_t end = text.find('=', start);
    if (end == std::string::npos)
        return text;
    uint64_t sum = 0;
    for (size_t i = start; i < end; ++i)
        if (static_cast<unsigned char>(text[i]) > 32)
            sum += static_cast<unsigned char>(text[i]);
    size_t digitsEnd = end + 1;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9')
        ++digitsEnd;
    return text.substr(0, end + 1) + std::to_string(sum) + text.substr(digitsEnd);
}

// Random records: mostly well formed, with sizes, tags and lengths that lie now and then.
std::vector<uint8_t> randomRecords(Draw& d) {
    std::vector<uint8_t> out;
    const size_t count = d.below(6);
    for (size_t r = 0; r < count; ++r) {
        const bool big = d.chance(30);
        const char* tag = d.chance(10) ? "XXXX" : big ? "AMbc" : "cbMA";
        out.insert(out.end(), tag, tag + 4);
        const uint32_t payload = static_cast<uint32_t>(d.below(64));
        const uint32_t size = d.chance(10) ? d.word() : payload;
        for (const uint32_t v : {size, d.word(), d.word()})
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<uint8_t>(v >> (8 * (big ? 3 - b : b))));
        for (uint32_t i = 0; i < payload; ++i)
            out.push_back(static_cast<uint8_t>(d.below(256)));
    }
    return out;
}

std::string section(const std::vector<uint8_t>& records, int32_t claimed) {
    std::string encoded(AM_BinaryCodec::encodedCapacity(records.size()), '\0');
    encoded.resize(AM_BinaryCodec::encode(encoded, records));
    return "\n\n// Section\n\n$$$$" + std::to_string(claimed) + "\n" + encoded + "\n";
}

const char* const kLines[] = {"#cm=OSC1\n", "#cm=OSC2\n", "#cm=PCore\n", "#cm=Nowhere\n", "#nm=3\n", "#nm=4097\n",
                              "#nm=2147483647\n", "#ms=ADSR1\n", "#ms=\n", "#nv=2\n", "#mv=Env9\n", "#defaults=no\n",
                              "#defaults=yes\n", "#Vers=FFFFFFFF\n", "#lock=OSC1:Tune\n", "#lock=:\n", "Curve=0\n",
                              "Curve=-1\n", "Curve=2147483647\n", "Name=1\n", "Wave='Tri\n", "Wave=''\n",
                              "Src=99999\n", "Src=2147483647\n", "Wide=-2147483648\n", "Wide=-5\n", "Ref=OSC2:Tune\n", "Ref=:x\n", "Tune=1e39\n",
                              "Tune=-,\n", "Rev=12102\n", "/* open comment\n", "<?\n", "<? never closed",
                              "'unbalanced\n", "$$$$\n", "$$$$0\n", "/*@Meta\nAuthor:\n'x\n"};

}  // namespace

TEST(PresetReaderFuzz, RandomAndDamagedTextsAreReadSafely) {
    presettext_test::QuietLog quiet;
    Instrument writer;
    writer.set(writer.osc1, kWave, 2);
    writer.set(writer.osc1, kTune, 3.5f);
    writer.setMeta(AM_ParaMan::kMetaD, "It's \"quoted\"\tand */ here");
    std::vector<uint8_t> curve(40);
    for (size_t i = 0; i < curve.size(); ++i)
        curve[i] = static_cast<uint8_t>(i * 13);
    writer.setBytes(writer.osc1, kCurve, curve);
    const std::string state = writer.state("#pgm=Fuzz");

    Instrument reader;
    Draw d(20261227);
    int refused = 0, read = 0;
    for (int round = 0; round < kRounds; ++round) {
        std::string text;
        switch (d.below(5)) {
        case 0:  // the state cut anywhere
            text = state.substr(0, d.below(state.size() + 1));
            break;
        case 1: {  // a few characters changed, inserted or removed; resealed half of the time
            text = state;
            for (size_t e = 1 + d.below(6); e > 0 && !text.empty(); --e) {
                const size_t at = d.below(text.size());
                const char c = static_cast<char>(d.chance(50) ? "=:'\"/*<?$#\n\\0a9qZ"[d.below(18)] : d.below(256));
                switch (d.below(3)) {
                case 0: text[at] = c; break;
                case 1: text.insert(at, 1, c); break;
                default: text.erase(at, 1 + d.below(16)); break;
                }
            }
            if (d.chance(50))
                text = reseal(text);
            break;
        }
        case 2: {  // lines of directives and values, with a section of random records
            for (size_t n = d.below(30); n > 0; --n)
                text += kLines[d.below(std::size(kLines))];
            const std::vector<uint8_t> records = randomRecords(d);
            const int32_t claimed = d.chance(80) ? static_cast<int32_t>(records.size())
                                                 : static_cast<int32_t>(d.below(records.size() + 2));
            text += section(records, claimed);
            break;
        }
        case 3: {  // random bytes
            text.resize(d.below(400));
            for (char& c : text)
                c = static_cast<char>(d.below(256));
            break;
        }
        default: {  // a text with raw records after its end
            for (size_t n = d.below(12); n > 0; --n)
                text += kLines[d.below(std::size(kLines))];
            text.push_back('\0');
            while (text.size() % 4 != 0)
                text.push_back('\0');
            const std::vector<uint8_t> records = randomRecords(d);
            text.append(records.begin(), records.end());
            break;
        }
        }
        const int32_t mode = static_cast<int32_t>(d.below(3));
        if (mode == AM_PresetText::kModuleSection || d.chance(10))
            reader.setFixed(AM_ParaMan::kSelMod, d.chance(50) ? static_cast<float>(reader.osc2->getObjectIndex()) : 0.0f);
        // The reader gets exactly the text's bytes: nothing after them is readable.
        std::vector<char> buffer(text.begin(), text.end());
        if (buffer.empty())
            buffer.push_back('\0');
        if (reader.text->readSetting(buffer.data(), static_cast<int32_t>(buffer.size()), mode))
            ++read;
        else
            ++refused;
    }
    reader.setFixed(AM_ParaMan::kSelMod, 0);
    // Damaged texts load whole or not at all, so most are refused; enough still load to reach
    // every part of the reader.
    EXPECT_GT(read, kRounds / 10);
    EXPECT_GT(refused, 10);

    // The reader is still sound: the undamaged state loads completely afterwards.
    ASSERT_TRUE(reader.text->readSetting(state.data(), static_cast<int32_t>(state.size()), AM_PresetText::kCompleteState));
    EXPECT_EQ(reader.value(reader.osc1, kTune), 3.5f);
    EXPECT_EQ(reader.bytes(reader.osc1, kCurve), curve);
}
