// MIDI learn, the 14-bit partner, the assignment lookup with its value laws and pages, and the
// removals; the assignment file is written on the main thread, never by the MIDI call.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

#include "MidiRig.h"
#include "engine/manager/AM_MidiLearn.h"
#include "foundation/AM_Preferences.h"
#include "support/LogCapture.h"

using namespace vexa_midi_test;
using vexa_manager_test::HookLog;
using vexa_test::LogCapture;
namespace Mode = AM_MidiAssignMode;
namespace Type = AM_MidiAssignType;

namespace {

// A file that cannot be opened reads as an empty string, so a caller that needs the file to exist
// has to check that separately.
std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// SetUp() connects the hook log before each test body, so notifications made while the product was
// being constructed are not in it. assigns() returns a list by value: call it again after a change
// to see the new state.
class MidiLearnTest : public ::testing::Test {
protected:
    HookLog hooks;  // outlives the product, whose teardown may still notify
    MidiProduct product;
    void SetUp() override { product.setNotifyCallback(&HookLog::hook, reinterpret_cast<intptr_t>(&hooks)); }
    std::vector<AM_MidiAssign> assigns() { return product.map().getAssigns(); }
    void add(const AM_MidiAssign& a) { ASSERT_TRUE(product.map().addAssign(a)); }
};

}  // namespace

TEST_F(MidiLearnTest, TheNextControllerIsLearnedAppliedAndWrittenOnTheMainThreadNotByTheMidiCall) {
    const auto path = product.assignPath();
    ASSERT_TRUE(path.has_value());
    const int32_t cut = product.index(kCut);
    LogCapture log;
    product.setMidiLearnTarget(cut);
    // Channels are counted from 0 in cc().
    product.cc(3, 74, 126);

    const std::vector<AM_MidiAssign> learned = assigns();
    ASSERT_EQ(learned.size(), 1u);
    // An assignment counts channels from 1, so channel 3 of the message is stored as 4. That
    // leaves 0 free to match every channel, which later tests use.
    EXPECT_EQ(learned[0].channel, 4);
    EXPECT_EQ(learned[0].controller, 74);
    EXPECT_EQ(learned[0].parameterId, cut);
    EXPECT_EQ(learned[0].mode, Mode::kNormal);
    EXPECT_EQ(learned[0].type, Type::kContinuous7bit);
    EXPECT_EQ(learned[0].page, 0);
    EXPECT_EQ(learned[0].pageOnly, 0);
    EXPECT_EQ(learned[0].fromText, 0);
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 0);
    for (const std::string& line : {"Midi Learning " + std::to_string(cut), std::string("mode 1"),
                                   "ch 3, cc 74, page 0, mode 1, type 2, parameter " + std::to_string(cut),
                                   std::string("updated timestamp for last MIDI learn")})
        EXPECT_TRUE(log.has(line)) << line;
    // The learning message moves the parameter too: 126 is already full scale.
    EXPECT_FLOAT_EQ(product.value(kCut), 1.0f);
    // One notification for the moved parameter; the one about the assignment has to wait until the
    // file is written.
    EXPECT_EQ(hooks.count(AM_AudioMan::kNotifyParameter), 1);
    EXPECT_FALSE(fs::exists(*path)) << "the MIDI call wrote the file";
    // With true the tick counts as the timer thread's, which must leave the request pending. The
    // plain timerTick() of a later test stands for the main thread and does write.
    product.timerTick(true);
    EXPECT_FALSE(fs::exists(*path)) << "the timer thread wrote the file and told the wrapper";

    // Called on the main thread, this takes up the pending request: it writes the file and passes
    // on the notifications held back until now.
    EXPECT_GE(product.takeDeferredNotifications(), 1);
    ASSERT_TRUE(fs::exists(*path));
    EXPECT_NE(readAll(*path).find("4:74=KNB:Cut, normal, 0, Continuous7bit, No"), std::string::npos) << readAll(*path);
    EXPECT_GE(hooks.count(AM_AudioMan::kNotifyMidiAssign), 1);
    // The write above used up the request, so a second call finds nothing to do and returns false.
    EXPECT_FALSE(product.writeRequestedMidiAssigns()) << "one write per request";

    // The file reads back into the same assignment.
    MidiAssignMap reread;
    // The file names the parameter as KNB:Cut; the product is passed in so that the name can be
    // resolved to an index again.
    ASSERT_TRUE(reread.readFile(*path, &product));
    ASSERT_EQ(reread.getCount(), 1);
    EXPECT_EQ(reread.getAssigns()[0].parameterId, cut);
    EXPECT_EQ(reread.getAssigns()[0].controller, 74);

    // Only its own channel moves it.
    product.cc(3, 74, 63);
    EXPECT_FLOAT_EQ(product.value(kCut), 0.5f);
    product.cc(2, 74, 0);
    EXPECT_FLOAT_EQ(product.value(kCut), 0.5f);
}

TEST_F(MidiLearnTest, SeveralTargetsAtOnceDuplicatesRefusedAndModeNoneConsumesTheTargets) {
    const int32_t cut = product.index(kCut), wide = product.index(kWide);
    product.setMidiLearnTarget(cut);
    product.addMidiLearnTarget(wide);
    // A single message serves the whole target list, so both parameters end up on controller 20,
    // in the order they were added.
    product.cc(0, 20, 10);
    ASSERT_EQ(assigns().size(), 2u);
    EXPECT_EQ(assigns()[1].parameterId, wide);

    LogCapture log;
    product.setMidiLearnTarget(cut);
    // Same channel, controller and parameter as an assignment already learned, so the count stays
    // at 2.
    product.cc(0, 20, 11);
    EXPECT_TRUE(log.has("MIDI assign not added because controller is already used"));
    EXPECT_EQ(assigns().size(), 2u);

    // An equal assignment from the file is not compared: learning adds its own.
    AM_MidiAssign fromFile = assign(1, 21, cut, Mode::kNormal, Type::kContinuous7bit);
    // Marks the entry as read from the file, which takes it out of the duplicate check. The count
    // goes from 2 to 3 here and to 4 once the same controller is learned.
    fromFile.fromText = 1;
    add(fromFile);
    product.setMidiLearnTarget(cut);
    product.cc(0, 21, 5);
    EXPECT_EQ(assigns().size(), 4u);

    // Clears the request left by the learning above; otherwise the last write check could not tell
    // which step had asked for it.
    ASSERT_TRUE(product.writeRequestedMidiAssigns());
    product.setLearn(Mode::kNone, Type::kContinuous7bit);
    product.setMidiLearnTarget(product.index(kTwelve));
    product.cc(0, 22, 5);
    EXPECT_EQ(assigns().size(), 4u);
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 0);
    EXPECT_TRUE(product.writeRequestedMidiAssigns()) << "a consumed target still rewrites the file";

    // At most 8 targets; a negative one or a cancel empties the list.
    for (int i = 0; i < 10; ++i)
        product.addMidiLearnTarget(cut);
    // Ten adds of the same parameter leave 8: the list has a limit but does not filter repeats.
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 8);
    // Adding a negative index leaves the list as it is, whereas setMidiLearnTarget() with one
    // empties it.
    product.addMidiLearnTarget(-3);
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 8);
    product.setMidiLearnTarget(-1);
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 0);
    product.addMidiLearnTarget(cut);
    product.cancelMidiLearn();
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 0);
}

TEST_F(MidiLearnTest, BankSelectSustainAndAllNotesOffAreNeverLearnedTheModWheelIs) {
    product.setMidiLearnTarget(product.index(kCut));
    for (const int controller : {0, 64, 123})
        product.cc(0, controller, 100);
    EXPECT_TRUE(assigns().empty());
    // The three refused controllers do not use up the target; it still waits for the mod wheel.
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 1);
    product.cc(0, 1, 63);
    ASSERT_EQ(assigns().size(), 1u);
    EXPECT_EQ(assigns()[0].controller, 1);
    EXPECT_FLOAT_EQ(product.value(kCut), 0.5f);
    // A sustain assignment from the file is never looked up.
    add(assign(1, 64, product.index(kWide), Mode::kNormal, Type::kContinuous7bit));
    product.cc(0, 64, 127);
    EXPECT_EQ(product.value(kWide), 0.0f);
}

TEST_F(MidiLearnTest, APartnerWithin10msMakesTheAssignment14BitLaterOnlyEndsTheWait) {
    const int32_t cut = product.index(kCut);
    LogCapture log;
    product.setMidiLearnTarget(cut);
    // Controllers 0 to 31 carry the coarse half and the number 32 higher the fine half, so 39 is
    // the partner of 7. No audio is rendered between the two calls, hence no time passes.
    product.cc(0, 7, 64);
    product.cc(0, 39, 0);
    EXPECT_TRUE(log.has("checking for 14 bit midi cc!"));
    EXPECT_TRUE(log.has("14 bit midi cc detected!"));
    ASSERT_EQ(assigns().size(), 1u);
    EXPECT_EQ(assigns()[0].type, Type::kContinuous14bit);
    EXPECT_EQ(assigns()[0].controller, 7);
    // A negative time means that no learned controller is waiting for a partner.
    EXPECT_LT(product.getMidiLearnState().lastLearnTime, 0.0f);
    EXPECT_TRUE(product.writeRequestedMidiAssigns());

    // Coarse then fine: 100 x 128 + 32 steps of 16128.
    product.cc(0, 7, 100);
    product.cc(0, 39, 32);
    EXPECT_NEAR(product.value(kCut), (100.0f * 128.0f + 32.0f) / 16128.0f, 1e-6f);
    // A coarse move keeps the fine part.
    product.cc(0, 7, 50);
    EXPECT_NEAR(product.value(kCut), (50.0f * 128.0f + 32.0f) / 16128.0f, 1e-6f);

    // Learned low half first: the pair is kept under its coarse controller.
    product.setMidiLearnTarget(product.index(kWide));
    // 41 is the fine half of 9. It is learned first, and the arrival of 9 has to move the
    // assignment to the coarse number.
    product.cc(1, 41, 0);
    product.cc(1, 9, 127);
    ASSERT_EQ(assigns().size(), 2u);
    EXPECT_EQ(assigns()[1].controller, 9);
    EXPECT_EQ(assigns()[1].type, Type::kContinuous14bit);

    // More than 10 ms of rendered audio later (512 frames at 48 kHz is 10.7 ms).
    product.setMidiLearnTarget(product.index(kTwelve));
    product.cc(0, 8, 0);
    // The wait is measured in rendered frames, so the test makes time pass by running blocks, not
    // by moving the clock.
    for (int i = 0; i < 8; ++i)
        product.run(64);
    log.clear();
    product.cc(0, 40, 0);
    EXPECT_TRUE(log.has("stop waiting for 14 bit cc. time passed since last learn 0.01"));
    // The late partner leaves the third assignment at 7 bits and also ends the wait, so a still
    // later one cannot convert it.
    EXPECT_EQ(assigns()[2].type, Type::kContinuous7bit);
    EXPECT_LT(product.getMidiLearnState().lastLearnTime, 0.0f);

    // Neither another channel nor controllers above 63 are partners.
    for (const auto [learnt, partner, channel] : {std::array{10, 42, 1}, std::array{70, 102, 0}}) {
        product.setMidiLearnTarget(product.index(kSteps));
        product.cc(0, learnt, 0);
        log.clear();
        product.cc(channel, partner, 0);
        EXPECT_FALSE(log.has("14 bit midi cc detected!")) << learnt;
        EXPECT_EQ(assigns().back().type, Type::kContinuous7bit) << learnt;
    }
}

TEST_F(MidiLearnTest, EncodersStepByTheRangeAndKeepTheRemainderForLaterTicks) {
    // Channel 0 in these assignments matches any channel, so the messages on channel 5 reach them.
    // In the first encoder form 64 is rest and 65 is one tick up.
    add(assign(0, 30, product.index(kTwelve), Mode::kNormal, Type::kEncoder64));
    add(assign(0, 31, product.index(kWide), Mode::kNormal, Type::kEncoder127));
    add(assign(0, 33, product.index(kCut), Mode::kFine, Type::kEncoder64));
    // Range 12: ten ticks per step.
    for (int tick = 1; tick <= 25; ++tick) {
        product.cc(5, 30, 65);
        // The integer division is intended: ticks 1 to 9 give 0, tick 10 gives 1, and tick 25
        // gives 2 with 5 ticks left over.
        EXPECT_FLOAT_EQ(product.value(kTwelve), static_cast<float>(tick / 10)) << tick;
    }
    // 59 is five ticks down. They cancel the 5 left over, so the value stays at 2.
    product.cc(5, 30, 64 - 5);  // back by 5: the remainder of 5 is used up, not a step
    EXPECT_FLOAT_EQ(product.value(kTwelve), 2.0f);
    // Range 127: one tick, one step; 127 is one tick down in the two's complement form.
    product.cc(5, 31, 3);
    EXPECT_FLOAT_EQ(product.value(kWide), 3.0f);
    // 127 - 128 = -1, so the value goes from 3 back to 2.
    product.cc(5, 31, 127);
    EXPECT_FLOAT_EQ(product.value(kWide), 2.0f);
    // Fine: a hundredth per tick.
    product.cc(5, 33, 74);
    EXPECT_NEAR(product.value(kCut), 0.1f, 1e-6f);
}

TEST(MidiValueLaw, ModesAndTypesMoveTheValueAsTheTableSays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t mode, type, value;
        float cur, minimum, maximum, expected;
        const char* what;
    };
    // Position is value x 128 out of 16128, cut off at the top. Integer: 64 gives 0.508 x 7 =
    // 3.56, rounded to 4. Fine: 0.5 is step 8064, which is coarse 63 with fine 0, and a fine value
    // of 5 makes 8069. Octaves over -48 to 48: 80 lands on 12.95 and snaps to 12, 70 lands on 5.3
    // and snaps to 0. From 40 an octave up would be 52, above 48, so the value is kept.
    const Case cases[] = {
        {Mode::kNormal, Type::kContinuous7bit, 126, 0, 0, 1, 1.0f, "126 is full scale"},
        {Mode::kNormal, Type::kContinuous7bit, 127, 0, 0, 1, 1.0f, "127 stays at the top"},
        {Mode::kNormal, Type::kContinuous7bit, 63, 0, 0, 1, 0.5f, "63 is the middle"},
        {Mode::kNormal, Type::kContinuous7bit, 0, 0.7f, -1, 1, -1.0f, "0 is the minimum"},
        {Mode::kNormal, Type::kContinuous7bit, 64, 3, 3, 3, 3.0f, "no range"},
        {Mode::kInteger, Type::kContinuous7bit, 64, 0, 0, 7, 4.0f, "integer rounds 3.56"},
        {Mode::kFine, Type::kContinuous7bit, 5, 0.5f, 0, 1, 8069.0f / 16128.0f, "fine keeps the coarse part"},
        {Mode::kOctaves, Type::kContinuous7bit, 80, 0, -48, 48, 12.0f, "octaves snap to 12"},
        {Mode::kOctaves, Type::kContinuous7bit, 70, 0, -48, 48, 0.0f, "inside the octave"},
        {Mode::kOctaves, Type::kContinuous7bit, 127, 40, -48, 48, 40.0f, "an octave up leaves the range"},
        {Mode::kSemitone, Type::kContinuous7bit, 127, 0, -48, 48, 5.9f, "semitone"},
        {Mode::kSemitone, Type::kEncoder127, 2, 0, -48, 48, 0.2f, "semitone encoder: tenths"},
        {Mode::kOctaves, Type::kEncoder127, 1, 0, -48, 48, 12.0f, "octave encoder"},
        {Mode::kNormal, Type::kEncoder127, 1, nan, 0, 1, 0.0f, "NaN gives the minimum"},
        {Mode::kNormal, Type::kContinuous7bit, 64, nan, 0, 1, 64.0f * 128.0f / 16128.0f, "NaN is position 0"},
        {Mode::kNone, Type::kContinuous7bit, 64, 0.25f, 0, 1, 0.25f, "none"},
        {Mode::kPage, Type::kContinuous7bit, 64, 0.25f, 0, 1, 0.25f, "page"},
        {Mode::kNormal, 7, 64, 0.25f, 0, 1, 0.25f, "unknown type"},
    };
    for (const Case& c : cases) {
        // A fresh accumulator for each case keeps encoder ticks of one row from leaking into the
        // next.
        int32_t accumulator = 0;
        EXPECT_NEAR(AM_MidiLearn::moveValue(c.mode, c.type, c.value, c.cur, c.minimum, c.maximum, accumulator),
                    c.expected, 1e-5f)
            << c.what;
    }
}

TEST(MidiValueLaw, SourceSelectorsSpreadTheAllowedSourcesOverTheRange) {
    // The result is one of these source numbers, not an index. 6 of 9 is two thirds of the way
    // through four entries, which is index 2 and so source 4. A maximum of 0 or a NaN falls back
    // to the first entry.
    const int32_t allowed[] = {0, 3, 4, 9};
    struct Case { float v, maximum, expected; };
    for (const Case& c : {Case{0, 9, 0}, Case{9, 9, 9}, Case{6, 9, 4}, Case{3.2f, 9, 3}, Case{5, 0, 0},
                          Case{std::numeric_limits<float>::quiet_NaN(), 9, 0}})
        EXPECT_EQ(AM_MidiLearn::pickSource(allowed, 4, c.v, c.maximum), c.expected) << c.v << " of " << c.maximum;
    // With no sources to choose from, the value comes back unchanged.
    EXPECT_EQ(AM_MidiLearn::pickSource(allowed, 0, 2.5f, 9), 2.5f);
}

TEST_F(MidiLearnTest, PageOnlyAssignmentsWaitForTheirPageOthersSwitchToIt) {
    // The four numbers after the page's own are its neighbours to the left, right, up and down,
    // with 0 for none.
    product.map().setPages(std::vector<AM_MidiAssignPage>{pageRecord("Main", 1, 0, 2, 0, 0),
                                                          pageRecord("Filter", 2, 1, 0, 3, 0),
                                                          pageRecord("Env", 3, 0, 0, 0, 2)});
    // The last two arguments are the page and the page-only flag: the first assignment is bound to
    // page 2, the second merely belongs to page 3.
    add(assign(0, 50, product.index(kCut), Mode::kNormal, Type::kContinuous7bit, 2, 1));
    add(assign(0, 51, product.index(kWide), Mode::kNormal, Type::kContinuous7bit, 3, 0));
    product.setPage(1);
    product.cc(0, 50, 126);
    EXPECT_EQ(product.value(kCut), 0.0f);
    product.setPage(2);
    product.cc(0, 50, 126);
    EXPECT_EQ(product.value(kCut), 1.0f);

    // Forgets the notifications so far, so that the count below covers just the switch caused by
    // controller 51.
    hooks.calls.clear();
    // The product is on page 2. One message both switches to page 3 and moves the parameter, to
    // the top of its range of 127.
    product.cc(0, 51, 126);
    EXPECT_EQ(product.getPage(), 3);
    EXPECT_FLOAT_EQ(product.value(kWide), 127.0f);
    EXPECT_EQ(hooks.count(AM_AudioMan::kNotifyPage), 1);

    // Learning on a page makes a page-only assignment of it.
    product.setMidiLearnTarget(product.index(kTwelve));
    product.cc(0, 56, 0);
    // The page is 3 because controller 51 switched there above.
    EXPECT_EQ(assigns().back().page, 3);
    EXPECT_EQ(assigns().back().pageOnly, 1);
}

TEST_F(MidiLearnTest, PageModesWalkTheNeighboursAndFallBackToPageOne) {
    product.map().setPages(std::vector<AM_MidiAssignPage>{pageRecord("Main", 1, 0, 2, 0, 0),
                                                          pageRecord("Filter", 2, 1, 0, 3, 0),
                                                          pageRecord("Env", 3, 0, 0, 0, 2)});
    const int32_t left = 52, right = 53, up = 54, down = 55;
    // Page modes move no parameter, hence the index -1.
    add(assign(0, left, -1, Mode::kPageLeft, Type::kContinuous7bit));
    add(assign(0, right, -1, Mode::kPageRight, Type::kContinuous7bit));
    add(assign(0, up, -1, Mode::kPageUp, Type::kContinuous7bit));
    add(assign(0, down, -1, Mode::kPageDown, Type::kContinuous7bit));
    product.setPage(1);
    LogCapture log;
    struct Step { int32_t controller, value, page; };
    // From page 1, right leads to 2, and its release with value 0 is ignored. Up leads to 3, down
    // back to 2, left to 1. Page 1 has no neighbour to the left or above, so the last two steps
    // end on page 1 as well.
    for (const Step& s : {Step{right, 127, 2}, Step{right, 0, 2}, Step{up, 1, 3}, Step{down, 1, 2},
                          Step{left, 1, 1}, Step{left, 1, 1}, Step{up, 1, 1}}) {
        product.cc(0, s.controller, s.value);
        EXPECT_EQ(product.getPage(), s.page) << "controller " << s.controller;
    }
    EXPECT_TRUE(log.has("we are at page 'Main' going RIGHT to 2"));
    EXPECT_TRUE(log.has("we are at page 'Filter' going LEFT to 1"));
    // Page 9 has no record and so no neighbours to look up; a move from there goes to page 1.
    product.setPage(9);
    product.cc(0, right, 1);
    EXPECT_EQ(product.getPage(), 1) << "a page without a record";
}

TEST_F(MidiLearnTest, SelectedModesActOnTheParameterLastMovedByAController) {
    add(assign(0, 60, product.index(kWide), Mode::kNormal, Type::kContinuous7bit));
    add(assign(0, 61, -1, Mode::kSelected, Type::kEncoder127));
    add(assign(0, 62, -1, Mode::kFineSelected, Type::kEncoder64));
    add(assign(0, 63, product.index(kSteps), Mode::kNormal, Type::kContinuous7bit));
    product.cc(0, 61, 1);
    EXPECT_EQ(product.value(kWide), 0.0f) << "nothing selected yet";
    // Moving the parameter selects it even though the value, 0, does not change. The encoder
    // message after it then has something to act on.
    product.cc(0, 60, 0);
    product.cc(0, 61, 1);
    EXPECT_FLOAT_EQ(product.value(kWide), 1.0f);
    // One tick above rest adds 0.01 to the 1 reached before.
    product.cc(0, 62, 65);
    EXPECT_NEAR(product.value(kWide), 1.01f, 1e-5f);
    // An integer parameter takes whole steps in the fine mode too.
    product.cc(0, 63, 0);
    // Ten ticks are needed for one whole step; the hundredths of the fine mode would not fit an
    // integer.
    product.cc(0, 62, 64 + 10);
    EXPECT_FLOAT_EQ(product.value(kSteps), 1.0f);
}

TEST_F(MidiLearnTest, RemovingAndDeletingAssignmentsAsksForOneWrite) {
    const auto path = product.assignPath();
    ASSERT_TRUE(path.has_value());
    add(assign(1, 70, product.index(kCut), Mode::kNormal, Type::kContinuous7bit));
    add(assign(1, 71, product.index(kWide), Mode::kNormal, Type::kContinuous7bit));
    add(assign(2, 72, product.index(kCut), Mode::kFine, Type::kEncoder64));
    // Goes by parameter alone: both assignments of the parameter go, although they differ in
    // channel, controller, mode and type.
    product.removeMidiAssignsOfParameter(product.index(kCut));
    ASSERT_EQ(assigns().size(), 1u);
    EXPECT_EQ(assigns()[0].controller, 71);
    // The removal has merely asked for a write; the file appears with the next main thread tick.
    EXPECT_FALSE(fs::exists(*path));
    product.timerTick();  // a tick driven by the main thread writes too
    const std::string text = readAll(*path);
    EXPECT_NE(text.find("1:71=KNB:Wide"), std::string::npos) << text;
    EXPECT_EQ(text.find("KNB:Cut"), std::string::npos) << text;

    product.deleteAllMidiAssigns();
    EXPECT_TRUE(assigns().empty());
    product.beforeDelete();  // a request left at teardown is written then
    EXPECT_EQ(readAll(*path).find("KNB:"), std::string::npos) << readAll(*path);
}

TEST_F(MidiLearnTest, ASourceSelectorStepsThroughTheSourcesOfTheProductsMenu) {
    // Not handed to anything by the test, but it has to stay alive as long as the loop runs. The
    // sources that can be reached are 0, 3, 4 and 9; the entry with -1 is never chosen.
    const AM_ValueList menu("ModulationMenu", "VexaKT", {{-1, "---"}, {0, "none"}, {3, "LFO"}, {4, "Env"}, {9, "Wheel"}});
    add(assign(0, 85, product.index(kSource), Mode::kNormal, Type::kContinuous7bit));
    struct Step { int32_t value; float source; };
    // 64 of 126 is just past the middle and gives the third source, 4; 30 is nearest to the
    // second, 3.
    for (const Step& s : {Step{127, 9}, Step{64, 4}, Step{30, 3}, Step{0, 0}}) {
        product.cc(0, 85, s.value);
        EXPECT_EQ(product.value(kSource), s.source) << s.value;
    }
}

TEST_F(MidiLearnTest, WithoutAHookTheMissingCallbackIsLoggedOnce) {
    product.setNotifyCallback(nullptr, 0);
    add(assign(0, 80, product.index(kCut), Mode::kNormal, Type::kContinuous7bit));
    LogCapture log;
    // The parameter moves with or without a hook. Two messages make sure that the log entry is not
    // repeated.
    product.cc(0, 80, 10);
    product.cc(0, 80, 20);
    EXPECT_FLOAT_EQ(product.value(kCut), 20.0f * 128.0f / 16128.0f);
    EXPECT_EQ(log.occurrences("No Host-Callback!"), 1);
}

TEST_F(MidiLearnTest, AnEditorThatHoldsTheMapMakesTheMidiThreadPassNotWait) {
    add(assign(0, 90, product.index(kCut), Mode::kNormal, Type::kContinuous7bit));
    product.setMidiLearnTarget(product.index(kWide));
    {
        // The lock is held by this thread while another one sends. join() stays inside the scope
        // on purpose: a MIDI call that waited for the lock would never return, and the test would
        // hang here.
        std::lock_guard<MidiAssignMap::EditLock> editor(product.map().editLock());
        std::thread midi([&] { product.cc(0, 90, 126); });
        midi.join();
    }
    // The message met during the edit is lost for the parameter, not replayed later.
    EXPECT_EQ(product.value(kCut), 0.0f);
    EXPECT_EQ(product.getMidiLearnState().midiLearnTargets.count(), 1) << "the target waits for the next message";
    // The same message again now does both jobs: it moves the first parameter and teaches the
    // controller to the waiting target, which makes two assignments.
    product.cc(0, 90, 126);
    EXPECT_EQ(product.value(kCut), 1.0f);
    EXPECT_EQ(assigns().size(), 2u);
}

TEST_F(MidiLearnTest, MidiOnOneThreadWhileTheEditorLearnsRemovesAndWrites) {
    // The wrapper's hook would be called from both threads; this test's recorder is not shared.
    product.setNotifyCallback(nullptr, 0);
    std::atomic<bool> done{false};
    add(assign(0, 100, product.index(kCut), Mode::kNormal, Type::kContinuous7bit));
    // Fewer messages than the event queue holds, so that no block is needed to drain it.
    std::thread midi([&] {
        // Uses channels 0 to 3 and controllers 100 to 107, numbers too high for 14-bit pairs, so
        // no assignment changes its controller afterwards.
        for (int i = 0; i < 2000; ++i)
            product.cc(i % 4, 100 + i % 8, i % 128);
        done = true;
    });
    // Edits for as long as the other thread sends. Targets are added in every round, removals and
    // writes come at different intervals, and the copy by getAssigns() reads the list in between.
    for (int round = 0; !done.load(); ++round) {
        product.addMidiLearnTarget(product.index(round % 2 == 0 ? kWide : kTwelve));
        if (round % 10 == 0)
            product.removeMidiAssignsOfParameter(product.index(kWide));
        if (round % 50 == 0)
            product.writeRequestedMidiAssigns();
        product.map().getAssigns();
        std::this_thread::yield();
    }
    // After the join no other thread touches the map, so the final write and the check see a
    // settled list.
    midi.join();
    product.writeRequestedMidiAssigns();
    // Only controllers the test used may appear; another number would point to an entry damaged by
    // the two threads.
    for (const AM_MidiAssign& a : assigns())
        EXPECT_TRUE(a.controller >= 100 && a.controller < 108) << int(a.controller);
}
