// The edit-controller side of the VST 3 instrument, through the built bundle: the parameter list
// and its ID spaces, conversions and texts, the MIDI mapping, units and the program list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "VST3TestHost.h"

using namespace vexa_vst3_test;

namespace {

// Loads the built bundle once for the suite and gives each test a fresh, initialized instance to
// question through the host's interfaces. Parameter positions run in three stretches: the
// published parameters from 0, then 2080 proxies, one for each pairing of 130 controller numbers
// with 16 channels, then the program. IDs are numbered apart from positions, with the proxies from
// 200000 and the program at 400001, so the tests convert between the two. The number of published
// parameters is not written down here: SetUp() derives it from the total, and the loops over them
// rest on it.
constexpr int32 kProxies = 2080;
constexpr ParamID kProxyBase = 200000, kProgram = 400001, kBypass = 400000;

class VST3Controller : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bundle_ = new Bundle; }
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }

    // The fatal assertions run in order of dependence: without a factory there is no instance, and
    // without an initialized instance the count means nothing. A failure here keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_NE(bundle_->factory(), nullptr) << ::dlerror();
        ASSERT_TRUE(instance.complete());
        ASSERT_EQ(instance.initialize(&application), kResultOk);
        // The total less the 2080 proxies and the one program parameter. This holds only for a
        // host that is shown the program, which is why the Cubase test compares against this count
        // and not its own.
        published = instance.controller->getParameterCount() - kProxies - 1;
        ASSERT_GT(published, 0);
    }

    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void. On failure the zeroed structure is returned and the test goes on.
    ParameterInfo infoAt(int32 position) {
        ParameterInfo info{};
        EXPECT_EQ(instance.controller->getParameterInfo(position, info), kResultOk) << position;
        return info;
    }

    std::string text(ParamID id, ParamValue v) {
        String128 out = {};
        EXPECT_EQ(instance.controller->getParamStringByValue(id, v, out), kResultOk) << id;
        return narrow(out);
    }

    static Bundle* bundle_;
    TestHostApplication application;
    // Built with the fixture object, so after SetUpTestSuite() and before SetUp(). The null check
    // keeps a missing bundle from being dereferenced here.
    Instance instance{bundle_ != nullptr ? bundle_->factory() : nullptr};
    int32 published = 0;
};

Bundle* VST3Controller::bundle_ = nullptr;

}  // namespace

TEST_F(VST3Controller, ListsThePublishedParametersThenTheControllerProxiesThenTheProgram) {
    // The offset counts from the end of the published parameters. Proxies are ordered by
    // controller first and channel second, and the title counts channels from 1: offset 17 is 16 *
    // 1 + 1, hence "CC 1, CH 2", and the last, 2079, is 16 * 129 + 15, hence "CC 129, CH 16".
    struct Case { int32 offset; ParamID id; const char* title; int32 steps; int32 flags; };
    for (const Case& c : {Case{0, kProxyBase, "CC 0, CH 1", 127, 0}, Case{17, kProxyBase + 17, "CC 1, CH 2", 127, 0},
                          Case{kProxies - 1, kProxyBase + kProxies - 1, "CC 129, CH 16", 127, 0},
                          Case{kProxies, kProgram, "Program", 127, ParameterInfo::kIsProgramChange}}) {
        ParameterInfo info;
        std::memset(&info, 0x5A, sizeof(info));  // what the host passes in is no part of the answer
        ASSERT_EQ(instance.controller->getParameterInfo(published + c.offset, info), kResultOk) << c.title;
        EXPECT_EQ(info.id, c.id) << c.title;
        EXPECT_EQ(narrow(info.title), c.title);
        EXPECT_EQ(info.stepCount, c.steps) << c.title;
        EXPECT_EQ(info.flags, c.flags) << c.title;
        EXPECT_EQ(info.defaultNormalizedValue, 0.0) << c.title;
        EXPECT_EQ(info.unitId, 0) << c.title;
        EXPECT_EQ(narrow(info.units), "") << c.title;
    }
    ParameterInfo info{};
    // The program sits at published + kProxies, so this is the first position past the end.
    EXPECT_EQ(instance.controller->getParameterInfo(published + kProxies + 1, info), kInvalidArgument);
    EXPECT_EQ(instance.controller->getParameterInfo(-1, info), kInvalidArgument);

    const int32 units = instance.units->getUnitCount();
    bool sawBypass = false;
    for (int32 i = 0; i < published; ++i) {
        const ParameterInfo p = infoAt(i);
        // ConvertsPublishedValuesThroughTheParameterRange relies on this when it casts a position
        // to an ID.
        EXPECT_EQ(p.id, static_cast<ParamID>(i)) << "a published parameter's ID is its index";
        EXPECT_NE(p.flags & ParameterInfo::kCanAutomate, 0) << i;
        // Unit 0 is the root; a published parameter belongs to a module's unit, numbered from 1 to
        // units - 1.
        EXPECT_GE(p.unitId, 1) << i;
        EXPECT_LT(p.unitId, units) << i;
        EXPECT_GE(p.defaultNormalizedValue, 0.0);
        EXPECT_LE(p.defaultNormalizedValue, 1.0);
        EXPECT_FALSE(narrow(p.title).empty()) << i;
        if ((p.flags & ParameterInfo::kIsBypass) != 0) {
            sawBypass = true;
            // One step means two states, on and off.
            EXPECT_EQ(p.stepCount, 1);
        }
        EXPECT_NE(p.id, kBypass);
    }
    (void)sawBypass;  // the product's own set may or may not have one
}

// Hosts that read only the declared defaults at insert (Ardour among them) show, save and, for a
// session without the state chunk, push those values: they must be what the new instance plays.
TEST_F(VST3Controller, DeclaresTheStartingSoundAsEachParametersDefault) {
    int32 differing = 0;
    for (int32 i = 0; i < published; ++i) {
        const ParameterInfo p = infoAt(i);
        const double playing = instance.controller->getParamNormalized(p.id);
        // A mismatch is reported without stopping the loop, so one run names each parameter whose
        // default is off.
        if (std::abs(p.defaultNormalizedValue - playing) > 1e-6) {
            ++differing;
            ADD_FAILURE() << narrow(p.title) << ": default " << p.defaultNormalizedValue << ", plays " << playing;
        }
    }
    EXPECT_EQ(differing, 0);
    // An edit moves the value, not the default: "reset to default" returns to the starting sound.
    const ParameterInfo first = infoAt(0);
    // Picks a value at least 0.4 away from the default, so that a default which followed the edit
    // could not pass: 0.5 goes to 0.9, and 0.6 goes to 0.1.
    const ParamValue moved = first.defaultNormalizedValue > 0.5 ? 0.1 : 0.9;
    ASSERT_EQ(instance.controller->setParamNormalized(first.id, moved), kResultOk);
    EXPECT_NEAR(infoAt(0).defaultNormalizedValue, first.defaultNormalizedValue, 1e-9);
    EXPECT_NEAR(instance.controller->getParamNormalized(first.id), moved, 1e-4);
}

// Hosts such as Ardour tell the controller side a value from their main thread and hand the
// processor the next one in its block: the newest value plays, whatever order the engine takes
// the two in.
TEST_F(VST3Controller, PlaysTheHostsNewestValueOfAParameter) {
    ASSERT_EQ(instance.setup(48000.0, 256), kResultOk);
    instance.processor->setProcessing(true);
    Buffers buffers(256);
    const ParamID output = infoAt(0).id;
    ASSERT_EQ(instance.controller->setParamNormalized(output, 0.5), kResultOk);
    TestParameterChanges changes;
    changes.set(output, 0.25);
    ASSERT_EQ(instance.process(buffers, 256, &changes), kResultOk);
    // A second block without changes: had the controller's older 0.5 still been waiting behind the
    // block's 0.25, it would take over here.
    ASSERT_EQ(instance.process(buffers, 256), kResultOk);
    EXPECT_NEAR(instance.controller->getParamNormalized(output), 0.25, 1e-4);
    instance.processor->setProcessing(false);
}

TEST_F(VST3Controller, HidesTheProgramFromCubase) {
    TestHostApplication cubase("Cubase 13");
    Instance other(bundle_->factory());
    ASSERT_TRUE(other.complete());
    // The host's name is known only from initialize() on, so the program is still counted. The
    // published parameters are not there yet.
    EXPECT_EQ(other.controller->getParameterCount(), kProxies + 1) << "before initialize nothing is hidden";
    ASSERT_EQ(other.initialize(&cubase), kResultOk);
    // No "+ 1" this time: the program is gone from the count, and the checks below find its list,
    // its names and its ID gone too.
    EXPECT_EQ(other.controller->getParameterCount(), published + kProxies);
    EXPECT_EQ(other.units->getProgramListCount(), 0);
    ProgramListInfo list{};
    // A different answer from the kInvalidArgument that a host with a program list gets for a
    // wrong index.
    EXPECT_EQ(other.units->getProgramListInfo(0, list), kNotImplemented);
    String128 name = {};
    EXPECT_EQ(other.units->getProgramName(0, 5, name), kNotImplemented);
    EXPECT_EQ(other.controller->setParamNormalized(kProgram, 0.5), kInvalidArgument);
}

TEST_F(VST3Controller, ConvertsProgramAndProxyValuesInStepsOf127) {
    // 0.5 * 127 is 63.5, which a proxy rounds to the whole controller value 64. The program's
    // plain value below stays at 63.5.
    EXPECT_EQ(text(kProxyBase + 5, 0.5), "64");
    EXPECT_EQ(text(kProgram, 1.0), "127");
    // The input is held to 1.0 before it is scaled, so 1.2 gives 127 and not 152.4.
    EXPECT_DOUBLE_EQ(instance.controller->normalizedParamToPlain(kProgram, 1.2), 127.0);
    EXPECT_DOUBLE_EQ(instance.controller->normalizedParamToPlain(kProgram, 0.5), 63.5) << "not rounded";
    EXPECT_DOUBLE_EQ(instance.controller->normalizedParamToPlain(kProxyBase, 0.5), 64.0);
    EXPECT_DOUBLE_EQ(instance.controller->plainParamToNormalized(kProgram, 200.0), 1.0) << "kept in range";
    EXPECT_DOUBLE_EQ(instance.controller->plainParamToNormalized(kProxyBase + 1, 127.0), 1.0);

    char16 number[16];
    widen("64", number, 16);
    // Starts outside the valid range, so that a call which succeeds without writing a value cannot
    // pass.
    ParamValue v = -1.0;
    ASSERT_EQ(instance.controller->getParamValueByString(kProxyBase, number, v), kResultOk);
    EXPECT_DOUBLE_EQ(v, 64.0 / 127.0);
    widen("", number, 16);
    EXPECT_EQ(instance.controller->getParamValueByString(kProgram, number, v), kInvalidArgument);

    // Controller 74 on the fourth channel, ID 201187. The value is stored as a whole controller
    // step, so 0.5 reads back as 64/127, about 0.504.
    ASSERT_EQ(instance.controller->setParamNormalized(kProxyBase + 16 * 74 + 3, 0.5), kResultOk);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProxyBase + 16 * 74 + 3), 64.0 / 127.0);
    // Controllers 128 and 129, after-touch and pitch bend, lie past the ordinary MIDI numbers but
    // still have proxies. Only the acceptance of the value is checked.
    for (ParamID pitchOrPressure : {kProxyBase + 16 * 128 + 1, kProxyBase + 16 * 129 + 15})
        EXPECT_EQ(instance.controller->setParamNormalized(pitchOrPressure, 0.25), kResultOk);
    // 3/127 is already a whole step, so it must come back unchanged.
    ASSERT_EQ(instance.controller->setParamNormalized(kProgram, 3.0 / 127.0), kResultOk);
    EXPECT_DOUBLE_EQ(instance.controller->getParamNormalized(kProgram), 3.0 / 127.0);
}

TEST_F(VST3Controller, ConvertsPublishedValuesThroughTheParameterRange) {
    for (int32 i = 0; i < published; ++i) {
        const ParameterInfo info = infoAt(i);
        const auto id = static_cast<ParamID>(i);
        const double low = instance.controller->normalizedParamToPlain(id, 0.0);
        const double high = instance.controller->normalizedParamToPlain(id, 1.0);
        // With equal ends there is no slope to convert by, and the checks below would have nothing
        // to tell apart.
        if (high == low)
            continue;
        EXPECT_NEAR(instance.controller->plainParamToNormalized(id, low + (high - low) * 0.25), 0.25, 1e-5) << i;
        // A full range beyond either end must be held at that end. With a range of 0 to 10, 2.5
        // gives 0.25, 20 gives 1.0 and -10 gives 0.0.
        EXPECT_EQ(instance.controller->plainParamToNormalized(id, high + (high - low)), 1.0) << i;
        EXPECT_EQ(instance.controller->plainParamToNormalized(id, low - (high - low)), 0.0) << i;
        EXPECT_FALSE(text(id, 0.5).empty()) << i;
        // Stepped parameters are left out, since 0.4 need not lie on one of their steps and could
        // not be expected back.
        if (info.stepCount == 0 && (info.flags & ParameterInfo::kIsBypass) == 0) {
            ASSERT_EQ(instance.controller->setParamNormalized(id, 0.4), kResultOk);
            EXPECT_NEAR(instance.controller->getParamNormalized(id), 0.4, 1e-4) << i;
            char16 typed[32];
            widen(text(id, 0.4), typed, 32);
            ParamValue back = -1.0;
            ASSERT_EQ(instance.controller->getParamValueByString(id, typed, back), kResultOk);
            // Wider than the tolerance for the stored value, to leave room for the rounding in the
            // displayed text.
            EXPECT_NEAR(back, 0.4, 0.01) << "the text reads back as the value: " << narrow(typed);
        }
    }
}

TEST_F(VST3Controller, AnswersUnknownIdsWithZeroAndAnError) {
    // The edges of the ID spaces: just past the published parameters, just past the last proxy, in
    // the gap before the program, the bypass ID that no parameter uses, and the largest signed
    // 32-bit number.
    const ParamID unknown[] = {static_cast<ParamID>(published), kProxyBase + kProxies, 300000, kBypass, 0x7fffffff};
    for (ParamID id : unknown) {
        // These three calls return a plain number and have no way to report an error, so an
        // unknown ID reads as 0. The calls that return a result must refuse it.
        EXPECT_EQ(instance.controller->getParamNormalized(id), 0.0) << id;
        EXPECT_EQ(instance.controller->normalizedParamToPlain(id, 0.5), 0.0) << id;
        EXPECT_EQ(instance.controller->plainParamToNormalized(id, 0.5), 0.0) << id;
        EXPECT_EQ(instance.controller->setParamNormalized(id, 0.5), kInvalidArgument) << id;
        String128 out = {};
        EXPECT_EQ(instance.controller->getParamStringByValue(id, 0.5, out), kInvalidArgument) << id;
    }
}

TEST_F(VST3Controller, MapsMidiControllersOntoTheirProxies) {
    // The ID is the base plus 16 * controller + channel, with channels from 0: controller 7 on
    // channel 2 is 200000 + 112 + 2 = 200114. The refused cases lie one step outside the table, at
    // controller 130, channel 16 and channel -1.
    struct Case { int16 channel; CtrlNumber controller; tresult result; ParamID id; };
    for (const Case& c : {Case{2, 7, kResultTrue, kProxyBase + 16 * 7 + 2}, Case{0, 0, kResultTrue, kProxyBase},
                          Case{15, ControllerNumbers::kPitchBend, kResultTrue, kProxyBase + kProxies - 1},
                          Case{0, ControllerNumbers::kAfterTouch, kResultTrue, kProxyBase + 16 * 128},
                          Case{0, 130, kResultFalse, 0}, Case{16, 7, kResultFalse, 0}, Case{-1, 7, kResultFalse, 0}}) {
        ParamID id = 0;
        EXPECT_EQ(instance.midiMapping->getMidiControllerAssignment(0, c.channel, c.controller, id), c.result)
            << c.controller << " on " << c.channel;
        // After a refusal only the result counts; the ID is not looked at.
        if (c.result == kResultTrue) {
            EXPECT_EQ(id, c.id) << c.controller << " on " << c.channel;
        }
    }
}

TEST_F(VST3Controller, DescribesOneUnitPerModuleUnderTheRootAndOneProgramList) {
    const int32 count = instance.units->getUnitCount();
    ASSERT_GT(count, 1);
    UnitInfo unit{};
    ASSERT_EQ(instance.units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    // -1 stands for "none", here as the parent and below as a module's program list. Only the root
    // refers to list 0.
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(unit.programListId, 0);
    EXPECT_EQ(narrow(unit.name), "Root");
    bool sawOscillator = false;
    for (int32 k = 1; k < count; ++k) {
        ASSERT_EQ(instance.units->getUnitInfo(k, unit), kResultOk) << k;
        // A unit's ID is its index, so the unit ID a parameter carries can be passed straight to
        // getUnitInfo().
        EXPECT_EQ(unit.id, k);
        EXPECT_EQ(unit.parentUnitId, 0);
        EXPECT_EQ(unit.programListId, -1);
        sawOscillator = sawOscillator || narrow(unit.name).find("Osc") != std::string::npos;
    }
    EXPECT_TRUE(sawOscillator) << "units carry the modules' names";
    EXPECT_EQ(instance.units->getUnitInfo(count, unit), kInvalidArgument);
    EXPECT_EQ(instance.units->getUnitInfo(-1, unit), kInvalidArgument);
    EXPECT_EQ(instance.units->selectUnit(0), kResultOk);
    // Only the root can be selected, so the selection still reads 0 after the refused call.
    EXPECT_EQ(instance.units->selectUnit(1), kInvalidArgument);
    EXPECT_EQ(instance.units->getSelectedUnit(), 0);

    ASSERT_EQ(instance.units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(instance.units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(narrow(list.name), "program");
    // 128 programs match the program parameter's 127 steps, which have 128 positions.
    EXPECT_EQ(list.programCount, 128);
    EXPECT_EQ(instance.units->getProgramListInfo(1, list), kInvalidArgument);
    String128 name = {};
    ASSERT_EQ(instance.units->getProgramName(0, 5, name), kResultOk);
    EXPECT_EQ(narrow(name), "Program 5") << "no MIDI program in the bank";
}
