// The export of recorded wave frames and the script method on the wave-table rows.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "synth/modules/ModuleRig.h"
#include "synth/oscillator/CurveOsc.h"
#include "synth/oscillator/CurveOscWavetableSetGet.h"

namespace {

using namespace AM_Osc;
using Rig = vexa_test::ModuleRig<CurveOsc>;
namespace fs = std::filesystem;

// Gives a rig whose oscillator has recorded wave frames, by switching recording on and running
// blocks until the count is reached. It may return with fewer frames than asked for, so a test
// that relies on the number must check recordedFrames.
std::unique_ptr<Rig> recorded(int frames) {
    auto rig = std::make_unique<Rig>("OSC1: Oscillator1");
    rig->engage();
    rig->setDefaults();
    // Set after the defaults, so that they cannot replace the limit.
    rig->set(kMaxNo, static_cast<float>(frames));
    float on = 1.0f;
    int32_t at = kRecord;
    rig->module->parameterChanged(&at, &on, nullptr);
    AM_ModuleRecord r = rig->record(0);
    // The cap of 200 blocks ends the loop even if no frame is ever recorded.
    for (int block = 0; block < 200 && rig->module->recordedFrames() < frames; ++block)
        rig->run(r, 0, 4);
    return rig;
}

// Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
// cannot be opened gives an empty vector.
std::vector<char> bytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the bytes, as the offset need not be aligned for the type. The value comes out in the
// byte order of the host, which matches the little-endian WAV fields only on a little-endian
// machine. The caller must make sure that at + 4 lies within the data.
uint32_t word(const std::vector<char>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
uint16_t half(const std::vector<char>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

TEST(WavetableExport, ThreeFramesMakeAMonoFloatFileOf6144Samples) {
    auto rig = recorded(3);
    ASSERT_EQ(rig->module->recordedFrames(), 3);
    vexa_test::TempFolder folder;
    vexa_test::LogCapture log;
    ASSERT_TRUE(rig->module->exportWavetable(folder.path()));
    const fs::path file = folder.path() / "Vx2 Wavetable Export -WT2048 x3.wav";
    ASSERT_TRUE(fs::exists(file));
    const std::vector<char> b = bytesOf(file);
    // Three frames of 2048 samples make 6144 floats, or 24576 bytes, after a header of 44. This
    // has to stop the test on failure, because the reads below use fixed offsets.
    ASSERT_EQ(b.size(), 44u + 6144u * 4u);
    EXPECT_EQ(std::string(b.data(), 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 24620 - 8 = 24612.
    EXPECT_EQ(word(b, 4), 36u + 6144u * 4u);
    EXPECT_EQ(std::string(b.data() + 8, 4), "WAVE");
    EXPECT_EQ(half(b, 20), 3);  // IEEE float
    // One channel; the fields below are the sample rate, the bits per sample and the byte count of
    // the sample data.
    EXPECT_EQ(half(b, 22), 1);
    EXPECT_EQ(word(b, 24), 48000u);
    EXPECT_EQ(half(b, 34), 32);
    EXPECT_EQ(word(b, 40), 6144u * 4u);
    std::vector<float> samples(6144);
    std::memcpy(samples.data(), b.data() + 44, samples.size() * 4);
    // Compared bit for bit, so the export may not rescale, clip or dither the recorded frames.
    EXPECT_EQ(std::memcmp(samples.data(), rig->module->recordingBuffer(), samples.size() * 4), 0);
    EXPECT_TRUE(log.has("Wave path: '"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

// The export name comes with presets: whatever it holds, the file is one entry of the folder.
TEST(WavetableExport, TheNameBecomesOneSafeFileNameInsideTheFolder) {
    struct Case { const char* name; const char* file; };
    // Empty and blank names fall back to the default name. Separators, the colon and the line
    // break turn into spaces, and those at the end are dropped. A name of dots alone becomes
    // underscores, while UTF-8 letters pass unchanged.
    for (const Case& c : {Case{"", "Vx2 Wavetable Export -WT2048 x2.wav"},
                          Case{"   ", "Vx2 Wavetable Export -WT2048 x2.wav"},
                          Case{"../../escape", ".. .. escape -WT2048 x2.wav"},
                          Case{"..", "__ -WT2048 x2.wav"},
                          Case{"a/b\\c:d\n", "a b c d -WT2048 x2.wav"},
                          Case{"Pad \xc3\xa9t\xc3\xa9", "Pad \xc3\xa9t\xc3\xa9 -WT2048 x2.wav"}}) {
        // The name is checked on its own first, then again through a real export that reads it
        // from the parameter.
        EXPECT_EQ(CurveOsc::exportFileName(c.name, 2), c.file) << c.name;
        auto rig = recorded(2);
        // Every name here is shorter than 31 bytes, so its terminating zero is copied too.
        std::strncpy(static_cast<char*>(rig->module->getParameterPointer(kWTName)), c.name, 31);
        vexa_test::TempFolder parent;
        const fs::path folder = parent.path() / "Wavetables";
        fs::create_directory(folder);
        ASSERT_TRUE(rig->module->exportWavetable(folder)) << c.name;
        // Built from a u8string so that the accented name is read as UTF-8 on every platform,
        // whatever its narrow encoding.
        EXPECT_TRUE(fs::exists(folder / fs::path(std::u8string(c.file, c.file + std::strlen(c.file))))) << c.name;
        // The parent may hold nothing but the Wavetables folder; a file written one level too high
        // would be a second entry.
        EXPECT_EQ(std::distance(fs::directory_iterator(parent.path()), fs::directory_iterator()), 1) << c.name;
    }
}

TEST(WavetableExport, SaveWithoutFramesDoesNothing) {
    auto rig = std::make_unique<Rig>("OSC1: Oscillator1");
    rig->engage();
    vexa_test::TempFolder folder;
    vexa_test::LogCapture log;
    float on = 1.0f;
    int32_t at = kSave;
    rig->module->parameterChanged(&at, &on, nullptr);
    // At this point recording has never been switched on.
    EXPECT_FALSE(rig->module->exportWavetable(folder.path()));
    at = kRecord;
    rig->module->parameterChanged(&at, &on, nullptr);  // a buffer, but no frame yet
    at = kSave;
    rig->module->parameterChanged(&at, &on, nullptr);
    EXPECT_FALSE(rig->module->exportWavetable(folder.path()));
    // Neither save may log anything, not even the dialog message that a save with a recorded frame
    // gives.
    EXPECT_EQ(log.text(), "");
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

// `Save` itself resolves the product's folder; an engine without product names has none, so
// nothing is written anywhere.
TEST(WavetableExport, SaveWithoutAWavetableFolderWritesNothing) {
    auto rig = recorded(1);
    vexa_test::LogCapture log;
    float on = 1.0f;
    int32_t at = kSave;
    rig->module->parameterChanged(&at, &on, nullptr);
    // This message shows that the save got past the check for frames, so the missing path line
    // below is due to the folder and not to an empty recording.
    EXPECT_TRUE(log.has("open a save dialog!!!"));
    EXPECT_FALSE(log.has("Wave path"));
}

// ---- script access --------------------------------------------------------------------------

TEST(WavetableScript, OnlyWaveTableSetAndGetGiveAMethod) {
    // A mode of -1 marks names that must give no method. The match depends on case: "Wavetable" is
    // refused, although the printed text spells it that way.
    Rig rig("OSC1: Oscillator1");
    struct Case { const char* first; const char* second; int mode; const char* printed; };
    for (const Case& c : {Case{"WaveTable", "set", 0, "okay, let's do CurveOsc.Wavetable.set()\n"},
                          Case{"WaveTable", "get", 1, "okay, let's do CurveOsc.Wavetable.get()\n"},
                          Case{"Wavetable", "set", -1, ""}, Case{"WaveTable", "put", -1, ""},
                          Case{"WaveTable", "", -1, ""}}) {
        const char* names[2] = {c.first, c.second};
        // Made anew for each case, so the check for silence cannot see the text of an earlier one.
        vexa_test::LogCapture log;
        AM_AudioObjectMethod* method = rig.module->getScriptMethods(names, 2);
        if (*c.printed != 0)
            EXPECT_TRUE(log.has(c.printed)) << c.printed;
        else
            EXPECT_FALSE(log.has("okay, let's do")) << c.first << "." << c.second;
        // A dynamic_cast of a null pointer gives null, so the cast may come before the check for a
        // missing method.
        auto* accessor = dynamic_cast<CurveOscWavetableSetGet*>(method);
        if (c.mode < 0) {
            EXPECT_EQ(method, nullptr) << c.first << "." << c.second;
            continue;
        }
        ASSERT_NE(accessor, nullptr);
        EXPECT_EQ(accessor->mode(), c.mode);
        EXPECT_STREQ(accessor->signature, "IIf");
        // The caller owns the method it gets, hence the delete here and the unique_ptr below.
        delete method;
    }
    // The keyword object's form: the names after the module joined by dots.
    std::unique_ptr<AM_AudioObjectMethod> dotted(rig.module->getScriptMethods("WaveTable.get", 2));
    ASSERT_NE(dynamic_cast<CurveOscWavetableSetGet*>(dotted.get()), nullptr);
    EXPECT_EQ(rig.module->getScriptMethods("WaveTable", 1), nullptr);
}

// The instance number picks among the bound oscillators: 0 and 1 the first, beyond the bound
// ones the last; set writes the row (clamped as the row operations do), get reads it back.
TEST(WavetableScript, SetAndGetAddressTheChosenOscillator) {
    Rig first("OSC1: Oscillator1"), second("OSC2: Oscillator2");
    first.engage();
    second.engage();
    CurveOscWavetableSetGet set(CurveOscWavetableSetGet::kSet), get(CurveOscWavetableSetGet::kGet);
    // The order of these calls sets the numbering: the module added first answers to 1, the next
    // to 2.
    for (CurveOscWavetableSetGet* m : {&set, &get}) {
        m->addModule(first.module.get());
        m->addModule(second.module.get());
    }
    struct Case { int16_t instance; CurveOsc* expected; };
    for (const Case& c : {Case{0, first.module.get()}, Case{1, first.module.get()}, Case{2, second.module.get()},
                          Case{9, second.module.get()}}) {
        set.index[0] = get.index[0] = c.instance;
        EXPECT_EQ(set.chosenOscillator(), c.expected) << c.instance;
        std::vector<float> row(128, 0.5f);
        // Lies above the range on purpose and must be stored as 1.
        row[0] = 3.0f;
        // Gives 0, 0.1, 0.2 and 0.9, all within the range and all different, so a row left by an
        // earlier case cannot pass for this one.
        row[1] = static_cast<float>(c.instance) * 0.1f;
        // Row numbers count from 1 in a script call, so 4 reaches row[3].
        EXPECT_EQ(set.callInt(4, row), 1);
        EXPECT_EQ(c.expected->waveTableData().row[3][0], 1.0f);
        EXPECT_FLOAT_EQ(c.expected->waveTableData().row[3][1], row[1]);
        // Starts at zero, so the 0.5 expected in the last place shows that get filled all 128
        // values.
        std::vector<float> back(128, 0.0f);
        EXPECT_EQ(get.callInt(4, back), 1);
        EXPECT_FLOAT_EQ(back[1], row[1]);
        EXPECT_EQ(back[127], 0.5f);
    }
    vexa_test::LogCapture log;
    EXPECT_EQ(set.callFloat(), 0.0f);
    EXPECT_TRUE(log.has("CurveOscWavetableSet::callFloat"));
    // With no module added there is no row to write, yet the call must still return 1. The vector
    // is also shorter than a full row.
    CurveOscWavetableSetGet unbound(CurveOscWavetableSetGet::kSet);
    std::vector<float> row(4, 1.0f);
    EXPECT_EQ(unbound.callInt(1, row), 1);
}

}  // namespace
