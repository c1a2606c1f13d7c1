// MIDI program banks from the "MIDI Programs" folder, program changes, single preset files and
// the bank cache file.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/manager/AM_MidiPrograms.h"
#include "engine/manager/StateRig.h"
#include "support/LogCapture.h"

namespace {

using namespace vexa_state_test;
using vexa_test::LogCapture;

// Runs each test against its own data folder and its own engine. `data` is declared before
// `engine`, so the folder exists when the engine is constructed and is destroyed only after it.
class MidiProgramsTest : public ::testing::Test {
protected:
    // The plug-in ID goes in before the engine is engaged. Preset files are checked against it,
    // and a second engine with the same ID shares this one's program list.
    void SetUp() override {
        engine.setPlugInID(kPlugInId);
        engine.engageAt48k();
    }
    // Turns a refused lookup into "-", so that a missing program can be told apart from a program
    // with an empty name.
    std::string programName(int32_t bank, int32_t program) {
        char name[64] = {};
        return engine.getMidiProgramName(bank, program, name, sizeof(name)) ? std::string(name) : std::string("-");
    }

    DataFolder data;
    StateProduct engine;
};

TEST_F(MidiProgramsTest, BanksComeFromTheFolderAndItsSubFolders) {
    // Presets lying directly in the folder form bank 0 and the sub-folder X forms bank 1. Within a
    // bank the numbers follow the file names, so a.h2p is 0 and b.fxp is 1.
    const fs::path folder = data.midiPrograms();
    data.write(folder / "a.h2p", engine.presetWith(10.0f, 1.0f));
    data.write(folder / "b.fxp", fxpFile(engine.presetWith(20.0f, 2.0f)));
    data.write(folder / "notes.txt", "not a preset");
    data.write(folder / "X" / "c.h2p", engine.presetWith(30.0f, 3.0f));
    data.write(folder / "X" / ".hidden", "");
    data.write(folder / "X" / "d.nksf", "RIFF");
    // No preset here holds -5, so a value left over from building the banks would show in the
    // checks below.
    engine.setValue(0, -5.0f);
    const std::string before = engine.state();

    engine.createMidiPrograms();

    EXPECT_EQ(programName(0, 0), "0:0 a");
    EXPECT_EQ(programName(0, 1), "0:1 b");
    EXPECT_EQ(programName(0, 2), "-");  // notes.txt takes no number
    EXPECT_EQ(programName(1, 0), "1:0 c");
    EXPECT_EQ(programName(1, 1), "-");  // nor does an NKS file
    // Building loads every preset and leaves the engine as it was.
    EXPECT_FLOAT_EQ(engine.value(0), -5.0f);
    EXPECT_EQ(engine.state(), before);

    // The cache names every bank folder with its count of visible files.
    engine.writeMidiBankCache();
    // X holds three files, but .hidden is not counted. c.h2p and d.nksf make the 2, although
    // d.nksf got no program number. Bank 0, the folder itself, has no line.
    EXPECT_EQ(vexa_test::TempFolder::read(folder / "Midi.Bank.Cache.txt"),
              "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\nBank 0: " +
                  (folder / "X").string() + " (2)\n");
}

TEST_F(MidiProgramsTest, ASinglePresetMakesOneProgramAndASingleFolderIsBankOne) {
    data.write(data.midiPrograms() / "one.h2p", engine.presetWith(10.0f, 1.0f));
    engine.createMidiPrograms();
    EXPECT_EQ(programName(0, 0), "0:0 one");

    // The second build has to drop the program of the first, otherwise 0:0 would still answer with
    // "one".
    fs::remove(data.midiPrograms() / "one.h2p");
    // Both extensions are cut from the name, so "Warm.fxp.h2p" becomes "Warm". With no loose
    // preset, bank 0 stays empty and the sub-folder is still bank 1, not bank 0.
    data.write(data.midiPrograms() / "Strings" / "Warm.fxp.h2p", engine.presetWith(1.0f, 1.0f));
    engine.createMidiPrograms();
    EXPECT_EQ(programName(0, 0), "-");
    EXPECT_EQ(programName(1, 0), "1:0 Warm");
}

TEST_F(MidiProgramsTest, WithoutTheFolderThereAreNoProgramsAndOnlyTheCacheHeader) {
    engine.createMidiPrograms();
    EXPECT_EQ(programName(0, 0), "-");
    EXPECT_FALSE(engine.setMidiProgram(0, nullptr));
    engine.writeMidiBankCache();
    EXPECT_FALSE(fs::exists(data.midiPrograms()));  // nothing creates the folder

    fs::create_directories(data.midiPrograms());
    data.write(data.midiPrograms() / "loose.h2p", engine.presetWith(1.0f, 1.0f));
    engine.createMidiPrograms();
    engine.writeMidiBankCache();
    // The loose preset makes a program in bank 0, yet the cache lists sub-folders only, so the
    // file ends after its header.
    EXPECT_EQ(vexa_test::TempFolder::read(data.midiPrograms() / "Midi.Bank.Cache.txt"),
              "// Cache file that speeds up loading of MIDI Banks\n\n\n#Banks: up to date\n");
}

TEST_F(MidiProgramsTest, AProgramChangeAppliesTheSnapshotWithMuteAndFade) {
    data.write(data.midiPrograms() / "a.h2p", engine.presetWith(10.0f, 1.0f));
    data.write(data.midiPrograms() / "X" / "c.h2p", engine.presetWith(30.0f, 3.0f));
    // Audio runs already: loads before the first block are neither muted nor faded.
    std::vector<float> l, r;
    engine.block(64, l, r);
    engine.createMidiPrograms();
    // Building loaded presets: the output fades back in first.
    for (int i = 0; i < 200 && engine.getFadeGain() < 1.0f; ++i)
        engine.block(64, l, r);
    // The gain has to be exactly 1 before the program change, so that the zero measured after it
    // can only come from that change.
    ASSERT_EQ(engine.getFadeGain(), 1.0f);

    // `setMidiProgram` takes only a program number; the bank comes from the last `setBank`.
    engine.setBank(1);
    // The text is a sentinel: a refused change must leave the caller's buffer as it was.
    char name[64] = "unchanged";
    // Bank 1 holds the single program 0, so 5 lies past its end.
    EXPECT_FALSE(engine.setMidiProgram(5, name));
    EXPECT_STREQ(name, "unchanged");
    EXPECT_TRUE(engine.setMidiProgram(0, name));
    EXPECT_STREQ(name, "1:0 c");
    EXPECT_FLOAT_EQ(engine.value(0), 30.0f);
    EXPECT_FLOAT_EQ(engine.value(1), 3.0f);
    EXPECT_EQ(engine.getMidiActivity(), 1.0f);

    // The first block after the change is silent. The fade then has at most 200 blocks of 64
    // frames, 12800 frames or about 0.27 s at 48 kHz, to return to full gain.
    engine.block(64, l, r);
    EXPECT_EQ(engine.getFadeGain(), 0.0f);
    for (int i = 0; i < 200 && engine.getFadeGain() < 1.0f; ++i)
        engine.block(64, l, r);
    EXPECT_EQ(engine.getFadeGain(), 1.0f);

    engine.setBank(0);
    // A null name buffer is allowed when the caller doesn't want the name.
    EXPECT_TRUE(engine.setMidiProgram(0, nullptr));
    EXPECT_FLOAT_EQ(engine.value(0), 10.0f);
}

TEST_F(MidiProgramsTest, AProgramChangeWhileAnotherThreadHoldsTheStateLockToReadIsAppliedByTheTimer) {
    data.write(data.midiPrograms() / "a.h2p", engine.presetWith(10.0f, 1.0f));
    data.write(data.midiPrograms() / "b.h2p", engine.presetWith(20.0f, 2.0f));
    engine.createMidiPrograms();
    // Another thread holds the lock for a moment, as a state save or the timer's latency walk
    // does: no load is under way, so the change must not be lost.
    std::atomic<bool> held{false}, release{false};
    // The lock has to be held by a second thread: the mutex is recursive, so the test's own thread
    // could take it again and would never find it busy. `held` tells the test that the lock is
    // taken, `release` tells the thread to let go.
    std::thread reader([&] {
        std::lock_guard<std::recursive_mutex> lock(engine.stateLock());
        held = true;
        while (!release.load())
            std::this_thread::yield();
    });
    while (!held.load())
        std::this_thread::yield();
    LogCapture log;
    char name[64] = {};
    // The call succeeds and fills in the name at once, although the values aren't applied yet. The
    // change is only noted as pending while the other thread owns the lock.
    EXPECT_TRUE(engine.setMidiProgram(1, name));
    EXPECT_STREQ(name, "0:1 b");
    EXPECT_TRUE(engine.midiProgramPending());
    release = true;
    reader.join();
    EXPECT_FALSE(log.has("not changed while a preset loads")) << log.text();

    // Called by hand here, this applies the noted change now that the lock is free: program 1 is
    // b.h2p, hence 20 and 2.
    engine.serviceObjects();
    EXPECT_FALSE(engine.midiProgramPending());
    EXPECT_FLOAT_EQ(engine.value(0), 20.0f);
    EXPECT_FLOAT_EQ(engine.value(1), 2.0f);
}

TEST_F(MidiProgramsTest, APresetThatFailsIsSkippedButKeepsItsNumber) {
    // Four bytes are far fewer than an .fxp header needs, so loading fails. The name sorts first,
    // which gives the broken file number 0 and the good one number 1.
    data.write(data.midiPrograms() / "a-broken.fxp", "CcnK");
    data.write(data.midiPrograms() / "b-good.h2p", engine.presetWith(40.0f, 4.0f));
    LogCapture log;
    engine.createMidiPrograms();
    EXPECT_TRUE(log.has("ERROR: Could not load preset at '" + (data.midiPrograms() / "a-broken.fxp").string()));
    EXPECT_TRUE(log.has("MIDI program 0:0 left empty"));
    EXPECT_EQ(programName(0, 0), "-");
    EXPECT_EQ(programName(0, 1), "0:1 b-good");
    // The empty number refuses a program change as well as a name lookup.
    EXPECT_FALSE(engine.setMidiProgram(0, nullptr));
}

TEST_F(MidiProgramsTest, PresetFilesThatAreRefused) {
    const std::string text = engine.presetWith(25.0f, 2.0f);
    std::string lying = fxpFile(text);
    // Byte 59 is the last of the 60-byte header and the low byte of the big-endian chunk size, so
    // adding 1 claims one byte more than the file has.
    lying[59] = static_cast<char>(lying[59] + 1);  // a chunk one byte longer than the file
    std::string sized = fxpFile(text);
    // Bytes 4 to 7 hold the program's byte size, also big-endian. Raising the low byte makes it
    // disagree with the chunk while the chunk itself still fits the file.
    sized[7] = static_cast<char>(sized[7] + 1);  // a byte size that is not the chunk's
    std::string foreign = fxpFile(text);
    // The four bytes at offset 16 are the plug-in ID.
    foreign.replace(16, 4, "XyZw");
    struct Case { const char* name; std::string content; const char* reason; };
    const Case cases[] = {
        {"short.fxp", std::string(59, 'x'), "shorter than its 60-byte header"},
        {"magic.fxp", fxpFile(text, "KnCc"), "no 'CcnK'"},
        {"params.fxp", fxpFile(text, "CcnK", "FxCk"), "no 'FPCh'"},
        {"lying.fxp", lying, "the chunk size does not match the file"},
        {"sized.fxp", sized, "the program's byte size does not match its chunk"},
        {"foreign.fxp", foreign, "the program belongs to another plug-in"},
        {"tiny.fxp", fxpFile("x"), "the preset text could not be read"},
        {"empty.h2p", "", "the file is empty"},
        {"sound.wav", "RIFF", "not a preset file type"},
        {"other.nksf", "RIFF\x04\0\0\0WAVE", "Not a NKS file"},
        {"patch.nksf", std::string("RIFF\x04\0\0\0NIKS", 12), "NKS presets cannot be read by this build"},
    };
    for (const Case& c : cases) {
        const fs::path file = data.write(data.root() / "files" / c.name, c.content);
        // A fresh capture for each file keeps a reason logged for an earlier case from satisfying
        // this one.
        LogCapture log;
        EXPECT_FALSE(engine.loadPreset(file.c_str())) << c.name;
        EXPECT_TRUE(log.has("ERROR: Could not load preset at '" + file.string() + "' - ")) << c.name;
        EXPECT_TRUE(log.has(c.reason)) << c.name << ": " << log.text();
        // The preset text would set 25, so 0 shows that a refused file changed nothing.
        EXPECT_FLOAT_EQ(engine.value(0), 0.0f) << c.name;
    }
    LogCapture log;
    EXPECT_FALSE(engine.loadPreset((data.root() / "files" / "missing.h2p").c_str()));
    EXPECT_TRUE(log.has("ERROR: Could not load preset at '"));

    // The good forms load; the .fxp chunk ends where its header says, whatever follows it.
    EXPECT_TRUE(engine.loadPreset(data.write(data.root() / "files" / "good.fxp", fxpFile(text) + "trailing").c_str()));
    EXPECT_FLOAT_EQ(engine.value(0), 25.0f);
    EXPECT_TRUE(engine.loadPreset(data.write(data.root() / "files" / "good.h2p", engine.presetWith(-3.0f, 1.0f)).c_str()));
    EXPECT_FLOAT_EQ(engine.value(0), -3.0f);
}

// Another program rewrites the preset (shortened to nothing, then written again) while it is
// loaded over and over: each load takes the whole preset or refuses it with its log line.
TEST_F(MidiProgramsTest, APresetRewrittenWhileItLoadsIsLoadedWholeOrRefused) {
    const std::string text = engine.presetWith(17.0f, 1.0f);
    const fs::path file = data.write(data.root() / "files" / "busy.h2p", text);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load()) {
            // Emptying the file first and writing it afterwards gives the loader a chance to meet
            // an empty or a partly written file.
            fs::resize_file(file, 0);
            std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        }
    });
    int loaded = 0, refused = 0;
    for (int i = 0; i < 400; ++i) {
        // Back to 0 before each load, so that 17 can only come from the load just made and not
        // from an earlier one.
        engine.setValue(0, 0.0f);
        LogCapture log;
        if (engine.loadPreset(file.c_str())) {
            ++loaded;
            EXPECT_FLOAT_EQ(engine.value(0), 17.0f) << "load " << i;
        } else {
            ++refused;
            EXPECT_TRUE(log.has("ERROR: Could not load preset at '" + file.string() + "' - ")) << log.text();
        }
    }
    stop = true;
    writer.join();
    // How many loads succeed depends on timing, so only their sum is checked.
    EXPECT_EQ(loaded + refused, 400);
}

TEST_F(MidiProgramsTest, NksPresetsGoThroughTheInstalledReader) {
    // The reader lambda below captures nothing, so the text it hands out lives in a static
    // variable that it can reach without a capture.
    static std::string handedOut;
    handedOut = engine.presetWith(12.0f, 1.0f);
    // A reader returns true with `state` filled in, or false with the reason in `error`.
    AM_MidiPrograms::installNksStateReader([](const char*, std::span<const char>, int32_t id, std::string& state,
                                              std::string& error) {
        if (id != kPlugInId) {
            error = "wrong plug-in";
            return false;
        }
        state = handedOut;
        return true;
    });
    // The explicit length of 12 keeps the zero bytes in the header; a plain literal would end at
    // the first of them.
    const fs::path file = data.write(data.root() / "p.nksf", std::string("RIFF\x04\0\0\0NIKS", 12));
    EXPECT_TRUE(engine.loadPreset(file.c_str()));
    EXPECT_FLOAT_EQ(engine.value(0), 12.0f);
    // The reader is installed for the whole class, not for one engine. Removing it restores the
    // refusal that other tests expect for NKS files.
    AM_MidiPrograms::installNksStateReader(nullptr);
}

TEST_F(MidiProgramsTest, RebuildingWhileAnotherInstanceChangesProgramsNeverUsesAFreedList) {
    data.write(data.midiPrograms() / "a.h2p", engine.presetWith(10.0f, 1.0f));
    data.write(data.midiPrograms() / "b.h2p", engine.presetWith(20.0f, 2.0f));
    engine.createMidiPrograms();
    StateProduct other;  // same plug-in ID: the list is shared
    other.setPlugInID(kPlugInId);
    other.engageAt48k();
    std::atomic<bool> stop{false};
    std::atomic<int> applied{0};
    // `i & 1` switches between programs 0 and 1, so the shared list is read on each pass.
    std::thread changer([&] {
        char name[64];
        for (int i = 0; !stop.load(); ++i)
            applied += other.setMidiProgram(i & 1, name) ? 1 : 0;
    });
    // Waits up to 2000 times 1 ms for the first applied change, so that the rebuilds below run
    // while the other thread is already using the list.
    for (int i = 0; i < 2000 && applied.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (int i = 0; i < 5; ++i)
        engine.createMidiPrograms();
    stop = true;
    changer.join();
    EXPECT_GT(applied.load(), 0);
}

TEST_F(MidiProgramsTest, ProgramChangesAndLoadsOfOneEngineNeverOverlap) {
    data.write(data.midiPrograms() / "a.h2p", engine.presetWith(10.0f, 1.0f));
    engine.createMidiPrograms();
    const std::string b = engine.presetWith(20.0f, 2.0f);
    std::atomic<bool> stop{false};
    std::atomic<int> applied{0}, refused{0};
    // A change may be refused while a load is under way. Both outcomes are counted, since either
    // one shows that the two threads met.
    std::thread changer([&] {
        while (!stop.load())
            (engine.setMidiProgram(0, nullptr) ? applied : refused) += 1;
    });
    // Makes at least 30 loads, then goes on until the other thread has tried 20 changes, but stops
    // at 5000 so that a stalled thread can't hang the test.
    for (int i = 0; i < 30 || (applied.load() + refused.load() < 20 && i < 5000); ++i)
        if (!engine.setStateInfo(b.data(), static_cast<int32_t>(b.size()), 1)) {
            // An ASSERT would return from the test with `changer` still joinable, and destroying
            // such a thread ends the process. Recording the failure and leaving the loop lets the
            // join below run.
            ADD_FAILURE() << "load " << i;
            break;
        }
    stop = true;
    changer.join();
    EXPECT_GT(applied.load() + refused.load(), 0);
    // Whichever operation came last decides the value, so both presets' values are accepted, but
    // nothing else.
    const float tune = engine.value(0);
    EXPECT_TRUE(tune == 10.0f || tune == 20.0f) << tune;
}

}  // namespace
