// The audio manager as parameter provider: both index spaces, values, value names, lookups by
// name and the shaping of the parameter set before it is published.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ProviderRig.h"
#include "support/LogCapture.h"

using namespace vexa_provider_test;

namespace {

// The pattern carries a %d that `format` fills with the index asked for.
constexpr const char* kUnknown = "ALERT! Something is requesting unknown ParamInfo %d (773)";

// The result is cut at 255 characters, well above the length of the messages used here.
std::string format(const char* pattern, int32_t value) {
    char text[256];
    std::snprintf(text, sizeof(text), pattern, value);
    return text;
}

}  // namespace

TEST(ParameterProvider, BothIndexSpacesMapOntoOneDescriptor) {
    ProviderProduct p;
    p.engage();
    const int32_t all = p.getNumAllParameters();
    const int32_t published = p.getNumParameters(true);
    EXPECT_EQ(p.getNumParameters(false), all);
    // Stops the test when nothing is published, since the loop below would then pass without
    // checking anything.
    ASSERT_GT(published, 0);
    // At least one parameter, such as Cut, is kept from the host, so the two index spaces really
    // differ.
    ASSERT_LT(published, all);

    for (int32_t i = 0; i < published; ++i) {
        const ParamInfo* info = p.getParamInfo(i, true);
        ASSERT_NE(info, nullptr) << i;
        EXPECT_EQ(info->publishedIndex, i);
        EXPECT_EQ(p.getInternalIndex(i), info->ParamID);
        EXPECT_EQ(p.getPublishedIndex(info->ParamID), i);
        // The pointers themselves are compared: both spaces lead to the same descriptor, not to
        // equal copies.
        EXPECT_EQ(p.getParamInfo(info->ParamID, false), info);
    }
    // The oscillator's published parameters come in revision order: Tune (10), Wave (20), Glide (30).
    std::vector<std::string> order;
    for (int32_t i = 0; i < published; ++i) {
        const ParamInfo* info = p.getParamInfo(i, true);
        // The published list mixes the parameters of all modules, so only the oscillator's are
        // kept, in the order met.
        if (info->ownerIndex == p.oscillator->getObjectIndex())
            order.emplace_back(info->shortNameText());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Tune", "Wave", "Glide", "Spare"}));
    // A parameter without a published index answers -1.
    EXPECT_EQ(p.getPublishedIndex(p.osc(kCut)), -1) << "not automatable";
    EXPECT_FALSE(p.hasBypassParameter());
}

TEST(ParameterProvider, IndicesOutsideTheirSpaceAreLoggedAndRefused) {
    ProviderProduct p;
    p.engage();
    const int32_t all = p.getNumAllParameters();
    const int32_t published = p.getNumParameters(true);
    vexa_test::LogCapture log;
    struct Case { int32_t index; bool published; };
    // Each space is tried just below its start and exactly at its count, the first index past its
    // end.
    for (const Case c : {Case{-1, false}, Case{all, false}, Case{-1, true}, Case{published, true}}) {
        // The expected texts contain only the index, so lines from the case before are cleared to
        // keep them from matching.
        log.clear();
        EXPECT_EQ(p.getParamInfo(c.index, c.published), nullptr);
        EXPECT_TRUE(log.contains(format(kUnknown, c.index))) << c.index;
        // A refused read gives 0, which is also a valid value; only the log tells the two apart.
        EXPECT_EQ(p.getParameterValue(c.index, c.published), 0.0f);
        EXPECT_TRUE(log.contains(format(
            "ALERT! AM_AudioMan::getParameterValue - Something is requesting unknown ParamInfo %d", c.index)));
        p.setParameterValue(c.index, 1.0f, c.published);
        EXPECT_TRUE(log.contains(format(
            "ALERT! AM_AudioMan::setParameterValue - Something is requesting unknown ParamInfo %d", c.index)));
        EXPECT_STREQ(p.getParameterValueText(c.index, c.published), "n/a");
    }
    // A published index that is valid internally is still out of its own range.
    EXPECT_NE(p.getParamInfo(published, false), nullptr);
    log.clear();
    EXPECT_EQ(p.getParameterValueComplex(all), nullptr);
    EXPECT_TRUE(log.contains(format(
        "ALERT! AM_AudioMan::getParameterValueComplex - Something is requesting unknown ParamInfo %d", all)));
    p.setParameterValueComplex(-3, "x", 2);
    EXPECT_TRUE(log.contains(format(
        "ALERT! AM_AudioMan::setParameterValueComplex - Something is requesting unknown ParamInfo %d", -3)));
    // The two conversions answer -1 for an index outside their space.
    EXPECT_EQ(p.getInternalIndex(published), -1);
    EXPECT_EQ(p.getPublishedIndex(all), -1);
}

TEST(ParameterProvider, WithoutAParameterManagerEverythingIsEmpty) {
    // A plain manager that adds no parameter manager. Its timer thread is off, so nothing runs
    // beside the test.
    struct Bare : AM_AudioMan {
        Bare() : AM_AudioMan(nullptr, 2) { setTimerThreadEnabled(false); }
    } bare;
    bare.engage();
    vexa_test::LogCapture log;
    EXPECT_EQ(bare.getNumParameters(true), 0);
    EXPECT_EQ(bare.getParamInfo(0, false), nullptr);
    EXPECT_EQ(bare.getPublishedIndex(0), -1);
    EXPECT_EQ(bare.getInternalIndex(0), -1);
    // Starts as null because the call below finds no names to point it at.
    const AM_ValueName* names = nullptr;
    EXPECT_EQ(bare.getValueStrings(0, &names, false), 0);
    // 0 is the position of the "none" source, so an unresolved name means no modulation.
    EXPECT_EQ(bare.findModSourceLegacy("Env1"), 0);
    EXPECT_TRUE(log.contains("can't not find modSource Env1 yet"));
    EXPECT_EQ(bare.findParameterByName("Tune"), nullptr);
}

TEST(ParameterProvider, SteppedValuesRoundAndEqualValuesAreNotForwarded) {
    ProviderProduct p;
    p.engage();
    const int32_t wave = p.osc(kWave), tune = p.osc(kTune);
    struct Case { float in, out; };
    // Halves go up, as with floor(x + 0.5): 2.5 becomes 3, where rounding to the even neighbour
    // would give 2, and -0.5 becomes 0.
    for (const Case c : {Case{2.5f, 3.0f}, Case{-0.5f, 0.0f}, Case{1.49f, 1.0f}, Case{0.5f, 1.0f}}) {
        p.setParameterValue(wave, c.in, 0);
        EXPECT_EQ(p.getParameterValue(wave, false), c.out) << c.in;
    }
    EXPECT_EQ(p.getLastSetParameter(), wave);

    p.setParameterValue(tune, 12.25f, 0);
    EXPECT_EQ(p.getParameterValue(tune, false), 12.25f) << "continuous values keep their fraction";
    // The oscillator counts the changes that reach it, so an unchanged count proves that the
    // second, equal value was stopped on the way.
    const int before = p.oscillator->changes;
    p.setParameterValue(tune, 12.25f, 0);
    EXPECT_EQ(p.oscillator->changes, before) << "an equal value never reaches the parameter manager";

    // By published index: the same parameter.
    const int32_t published = p.getPublishedIndex(tune);
    // Here 1 selects the published index space; the calls with 0 above use internal indices.
    p.setParameterValue(published, -40.0f, 1);
    EXPECT_EQ(p.getParameterValue(tune, false), -40.0f);
    EXPECT_EQ(p.getParameterValue(published, true), -40.0f);
    EXPECT_EQ(p.getLastSetParameter(), tune) << "the internal index is remembered";

    // A meter is never set; a value that is not a number is refused further down.
    vexa_test::LogCapture log;
    p.setParameterValue(p.osc(kLevel), 0.5f, 0);
    EXPECT_TRUE(log.contains("type = k_meter!"));
    // NaN compares unequal to everything, itself included, so the check for equal values doesn't
    // hold it back.
    p.setParameterValue(tune, std::numeric_limits<float>::quiet_NaN(), 0);
    EXPECT_TRUE(std::isfinite(p.getParameterValue(tune, false)));
}

TEST(ParameterProvider, NormalisedValuesSpanTheRange) {
    ProviderProduct p;
    p.engage();
    const int32_t tune = p.osc(kTune);
    struct Case { float x, value; };
    // The value is min + x * (max - min): for Tune, 0.75 gives -100 + 0.75 * 200 = 50.
    for (const Case c : {Case{0.5f, 0.0f}, Case{0.0f, -100.0f}, Case{1.0f, 100.0f}, Case{0.75f, 50.0f}}) {
        p.setParameterNormalized(tune, c.x, false);
        EXPECT_EQ(p.getParameterValue(tune, false), c.value) << c.x;
    }
    // A range of one value always sets that value.
    const int32_t spare = p.osc(kSpare);
    // Spare has 5 as both minimum and maximum, so 0.9 gives 5 + 0.9 * 0 = 5.
    p.setParameterNormalized(p.getPublishedIndex(spare), 0.9f, true);
    EXPECT_EQ(p.getParameterValue(spare, false), 5.0f);
}

TEST(ParameterProvider, ValueNamesByPositionAndBack) {
    ProviderProduct p;
    p.engage();
    const int32_t wave = p.osc(kWave);
    const AM_ValueName* names = nullptr;
    // Asserted because `names` is read right after it. The three names belong to the values 0, 1
    // and 2.
    ASSERT_EQ(p.getValueStrings(wave, &names, false), 3);
    EXPECT_STREQ(names[1], "Saw");

    p.setParameterValue(wave, 2.0f, 0);
    EXPECT_STREQ(p.getParameterValueText(wave, false), "Square");
    EXPECT_STREQ(p.getParameterValueText(p.getPublishedIndex(wave), true), "Square");
    // Wave's range reaches 3, one past the last name, so this value is valid but has no text.
    p.setParameterValue(wave, 3.0f, 0);
    EXPECT_STREQ(p.getParameterValueText(wave, false), "n/a") << "beyond the last name";
    EXPECT_STREQ(p.getParameterValueText(p.osc(kTune), false), "n/a") << "no names at all";

    EXPECT_EQ(p.getValueForValueString(wave, "Saw", false), 1.0f);
    vexa_test::LogCapture log;
    // An unknown name gives 0, which is also the value of the first name. Callers can tell the
    // difference only by the log line.
    EXPECT_EQ(p.getValueForValueString(wave, "Triangle", false), 0.0f);
    EXPECT_TRUE(log.contains(format("ALERT: AM_AudioMan::getValueForValueString Param %d has no value Triangle", wave)));
    const int32_t tune = p.osc(kTune);
    EXPECT_EQ(p.getValueForValueString(tune, "Saw", false), 0.0f);
    EXPECT_TRUE(log.contains(format("ALERT: AM_AudioMan::getValueForValueString Param %d has no value strings", tune)));
}

TEST(ParameterProvider, ComplexValuesComeFromTheirOwner) {
    ProviderProduct p;
    p.engage();
    const int32_t data = p.osc(kData);
    // The result points straight into the oscillator's own cell; no copy is made.
    EXPECT_EQ(p.getParameterValueComplex(data), p.oscillator->cells[kData].data());
    EXPECT_EQ(p.getParameterValueComplex(p.osc(kTune)), nullptr) << "not a complex parameter";
}

TEST(ParameterProvider, ModulesParametersAndObjectsByName) {
    ProviderProduct p;
    p.engage();
    const int32_t oscIndex = p.oscillator->getObjectIndex();
    // The short name is the part before the colon in "OSC: Oscillator".
    EXPECT_EQ(p.findModuleIndex("OSC"), oscIndex);
    EXPECT_EQ(p.findModule("OSC"), p.getModule(oscIndex));
    EXPECT_EQ(p.findModuleIndex("osc"), -1) << "names are compared exactly";
    EXPECT_EQ(p.getModule(-1), nullptr);
    EXPECT_EQ(p.getModule(p.getNumModules()), nullptr);

    vexa_test::LogCapture log;
    const ParamInfo* tune = p.findParameter("OSC", "Tune");
    ASSERT_NE(tune, nullptr);
    EXPECT_EQ(tune->ParamID, p.osc(kTune));
    EXPECT_EQ(p.findParameter(oscIndex, "Tune"), tune);
    EXPECT_EQ(p.getParameterIndex("OSC", "Tune"), tune->ParamID);
    EXPECT_EQ(p.findParameter("OSC", "Cutoff"), p.getParamInfo(p.osc(kCut), false)) << "an alternative name";
    EXPECT_EQ(p.findParameter("OSC", "Cut"), p.getParamInfo(p.osc(kCut), false));
    // This search needs no module and covers all of them, so it finds Att in the envelopes.
    EXPECT_EQ(p.findParameterByName("Att")->ownerIndex, p.envelopes->getObjectIndex());
    EXPECT_EQ(p.findParameterIndex(oscIndex, kGlide), p.osc(kGlide));
    EXPECT_EQ(p.findParameterIndex(oscIndex, 99), -1);
    // None of the lookups so far may log, not even the one for position 99, which found nothing.
    EXPECT_TRUE(log.lines().empty());

    // An unknown module is silent; an unknown parameter of a known module is not.
    EXPECT_EQ(p.findParameter("XYZ", "Tune"), nullptr);
    EXPECT_TRUE(log.lines().empty());
    // Att exists in the envelopes, but a search that names a module stays within that module.
    EXPECT_EQ(p.findParameter("OSC", "Att"), nullptr) << "a parameter of another module";
    EXPECT_TRUE(log.contains("ALERT! AM_AudioMan::findParameter can't find OSC:Att"));
    EXPECT_EQ(p.findParameter(-1, "Tune"), nullptr);
    EXPECT_EQ(p.findParameter(oscIndex, "Nope"), nullptr);
    // The overload that takes a module index has no name to report, so it logs the number.
    EXPECT_TRUE(log.contains(format("ALERT! AM_AudioMan::findParameter can't find Module ID %d:Nope", oscIndex)));
    EXPECT_EQ(p.getParameterIndex("OSC", "Nope"), -1);
    EXPECT_TRUE(log.contains("ALERT: can't find param OSC Nope"));

    EXPECT_STREQ(p.getObjectName(oscIndex), "OSC: Oscillator");
    EXPECT_STREQ(p.getObjectName(p.getRoot()->getObjectIndex()), "main: Main Output");
    EXPECT_EQ(p.getObjectName(9999), nullptr);
    EXPECT_EQ(p.findObject("Oscillator"), p.oscillator) << "by long name";
    EXPECT_EQ(p.findObject("ENV"), p.envelopes) << "by short name";
    EXPECT_EQ(p.findObject("Nobody"), nullptr);
    EXPECT_EQ(p.getModuleObject(oscIndex), p.oscillator);
    EXPECT_EQ(p.getModuleObject(-1), nullptr);

    // A module entry with alternative names answers to each of them.
    AM_ModuleEntry* entry = p.moduleEntry(oscIndex);
    // The whole field is cleared first, so nothing of the old text remains behind the new names.
    std::memset(entry->shortName, 0, sizeof(entry->shortName));
    // Two names, each ended by a zero byte. The length of 8 has to be given, because a string copy
    // would stop after "OSC".
    std::memcpy(entry->shortName, "OSC\0VCO\0", 8);
    // The marker is set together with the list, and with both in place "VCO" is found as well.
    entry->marker = 1;
    EXPECT_EQ(p.findModuleIndex("VCO"), oscIndex);
    EXPECT_EQ(p.findParameter("VCO", "Tune"), tune);
}

TEST(ParameterProvider, ModulationSourcesByTheirFormerNames) {
    ProviderProduct p;
    p.engage();
    // Looks the positions up in the live list, so the test doesn't depend on the order in which
    // sources are registered.
    const auto position = [&](std::string_view name) {
        const auto sources = p.getParaMan()->getModulationSourceNames();
        for (size_t i = 0; i < sources.size(); ++i)
            if (name == sources[i].name)
                return static_cast<int32_t>(i);
        return -1;
    };
    const int32_t env1 = position("Env1"), env2 = position("Env2"), pressure = position("Pressure");
    // Position 0 is "none" and -1 means not found, so a real source has to lie above 0.
    ASSERT_GT(env1, 0);
    ASSERT_GT(env2, 0);
    ASSERT_GT(pressure, 0);
    struct Case { const char* name; int32_t position; };
    // ADSR1 and ADSR2 lead to Env1 and Env2, and ATouch to Pressure. Current names work too, and
    // an unknown name ends at 0 just as "none" does.
    for (const Case c : {Case{"Env2", env2}, Case{"ADSR2", env2}, Case{"ATouch", pressure}, Case{"Pressure", pressure},
                         Case{"ADSR1", env1}, Case{"Unknown", 0}, Case{"none", 0}}) {
        EXPECT_EQ(p.findModSourceLegacy(c.name), c.position) << c.name;
    }
}

TEST(ParameterShaping, FlagsRangesDefaultsAndOrderTakeEffectWhenPublished) {
    ProviderProduct p;
    // The callback is set before `engage`, so its changes are in place when the published order
    // and the defaults are worked out.
    p.shape = [](ProviderProduct& m) {
        m.hideParameter("OSC", "Glide");
        m.makeAutomatable("OSC", "Cut", 5);
        m.setParameterOrder("OSC", "Wave", 1);
        m.setParameterRange("OSC", "Tune", -24.0f, 24.0f, 2.0f);
        // The source is given by its former name; the stored default is the position of Env2.
        m.setDefaultModulation("ENV", "Att", "ADSR2");
        // Adds to the maximum instead of replacing it: Wave goes from 3 to 5.
        m.increaseMaxValue("OSC", "Wave", 2);
        m.setParameterMaximum("OSC", "Spare", 9.0f);
    };
    p.engage();
    const ParamInfo& glide = p.info(p.osc(kGlide));
    // The mask picks out four bits. 0x4 and 0x8 have to be cleared, while 0x100 and 0x01000000
    // have to be set.
    EXPECT_EQ(glide.flags & 0x0100010Cu, 0x01000100u);
    EXPECT_EQ(glide.publishedIndex, -1);

    // Wave first (revision 1), then Cut (5), Tune (10), Spare (40).
    std::vector<std::string> order;
    for (int32_t i = 0; i < p.getNumParameters(true); ++i) {
        const ParamInfo* info = p.getParamInfo(i, true);
        if (info->ownerIndex == p.oscillator->getObjectIndex())
            order.emplace_back(info->shortNameText());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Wave", "Cut", "Tune", "Spare"}));

    const ParamInfo& tune = p.info(p.osc(kTune));
    EXPECT_EQ(tune.minValue, -24.0f);
    EXPECT_EQ(tune.maxValue, 24.0f);
    EXPECT_EQ(p.getParameterValue(p.osc(kTune), false), 2.0f) << "the new default is applied";
    EXPECT_EQ(p.info(p.findParameterIndex(p.envelopes->getObjectIndex(), 0)).defaultValue,
              static_cast<float>(p.findModSourceLegacy("Env2")));
    EXPECT_EQ(p.info(p.osc(kWave)).maxValue, 5.0f);
    EXPECT_EQ(p.info(p.osc(kSpare)).maxValue, 9.0f);
    // Raising the maximum to 9 leaves the default at 5.
    EXPECT_EQ(p.info(p.osc(kSpare)).defaultValue, 5.0f);
}

TEST(ParameterShaping, EachOperationSetsAndClearsItsFlags) {
    ProviderProduct p;
    p.engage();
    const int32_t tune = p.osc(kTune);
    using Op = std::function<void(ProviderProduct&)>;
    // The expected flags show what each operation clears as well as sets. Hiding from learn keeps
    // 0x4 and drops 0x8, giving 0x01000004; making internal but learnable keeps 0x8 and drops 0x4,
    // giving 0x10000108.
    struct Case { const char* what; Op op; uint32_t flags; };
    // Tune starts with 0x4 | 0x8.
    const Case cases[] = {
        {"preset only", [](ProviderProduct& m) { m.makeParameterPresetOnly("OSC", "Tune"); }, 0x11000000u},
        {"hidden", [](ProviderProduct& m) { m.hideParameter("OSC", "Tune"); }, 0x01000100u},
        {"hidden from learn", [](ProviderProduct& m) { m.hideParameterFromMIDILearn("OSC", "Tune"); }, 0x01000004u},
        {"internal", [](ProviderProduct& m) { m.makeParameterInternal("OSC", "Tune", false); }, 0x10000100u},
        {"internal, learnable", [](ProviderProduct& m) { m.makeParameterInternal("OSC", "Tune", true); }, 0x10000108u},
        {"module hidden", [](ProviderProduct& m) { m.hideModule("OSC"); }, 0x100u},
    };
    for (const Case& c : cases) {
        // Set back before each operation, so that the flags of one case don't carry over into the
        // next.
        p.info(tune).flags = 0x4 | 0x8;
        c.op(p);
        EXPECT_EQ(p.info(tune).flags, c.flags) << c.what;
    }
    p.info(tune).flags = 0x8;
    // An unknown module name changes no flags elsewhere.
    p.hideModule("Nobody");
    EXPECT_EQ(p.info(tune).flags, 0x8u);
    p.setParameterDefault("OSC", "Tune", 7.0f);
    EXPECT_EQ(p.info(tune).defaultValue, 7.0f);
    p.setParameterDefault(p.oscillator, "Tune", 8.0f);
    EXPECT_EQ(p.info(tune).defaultValue, 8.0f);
    // The cast picks the overload that takes an object; a bare nullptr would fit the one for a
    // name as well. A null owner is ignored, so the default stays at 8.
    p.setParameterDefault(static_cast<AM_AudioObject*>(nullptr), "Tune", 9.0f);
    EXPECT_EQ(p.info(tune).defaultValue, 8.0f);
}

TEST(ParameterShaping, MissingTargetsAreLoggedAndSkipped) {
    ProviderProduct p;
    p.engage();
    vexa_test::LogCapture log;
    // Each of the ten operations gets the known module with an unknown parameter. None may touch a
    // missing descriptor, and each has to leave its own line in the log.
    p.makeParameterPresetOnly("OSC", "Nope");
    p.hideParameter("OSC", "Nope");
    p.hideParameterFromMIDILearn("OSC", "Nope");
    p.makeParameterInternal("OSC", "Nope", true);
    p.setParameterOrder("OSC", "Nope", 3);
    p.setParameterRange("OSC", "Nope", 0, 1, 0);
    p.makeAutomatable("OSC", "Nope", 3);
    p.setDefaultModulation("OSC", "Nope", "Env1");
    p.increaseMaxValue("OSC", "Nope", 1);
    p.setParameterDefault("OSC", "Nope", 1.0f);
    // The wording differs from one operation to the next, so each text is listed in full.
    for (const char* line : {"ALERT! AM_AudioMan::makeParameterPresetOnly couldn't find OSC Nope",
                             "ALERT! AM_AudioMan::hideParameter couldn't hide OSC Nope",
                             "ALERT! AM_AudioMan::hideParameterFromMIDILearn couldn't hide OSC Nope",
                             "ALERT! AM_AudioMan::makeParameterInternal couldn't find OSC Nope",
                             "Couldn't find parameter Nope on module OSC.",
                             "AM_AudioMan::setParameterRange couldn't find OSC Nope",
                             "AM_AudioMan::makeAutomatable Couldn't find param object OSC Nope",
                             "AM_AudioMan::setDefaultModulation Couldn't find param object OSC Nope",
                             "AM_AudioMan::increaseMaxValue Couldn't find param object OSC Nope",
                             "AM_AudioMan::setParameterDefault Couldn't find param object OSC Nope"})
        EXPECT_TRUE(log.contains(line)) << line;
}

TEST(ParameterShaping, MakeAutomatableWarnsAboutARevisionOfZero) {
    ProviderProduct p;
    p.engage();
    vexa_test::LogCapture log;
    // A revision decides the place in the published order, so overwriting 30 with 0 would move
    // Glide. This gets the stronger of the two messages.
    p.makeAutomatable("OSC", "Glide", 0);  // was 30
    EXPECT_TRUE(log.contains("DANGER: makeAutomatable implicitly sets the revision of parameter Glide of module OSC to 0 "
                             "but it was 30 before!!!. See FRAME-2049 for details."));
    p.makeAutomatable("OSC", "Cut", 0);  // was 0
    EXPECT_TRUE(log.contains("WARNING: makeAutomatable implicitly sets the revision of parameter Cut of module OSC to 0 "
                             "but it was 0 anyways. See FRAME-2049 for details."));
    // The warning doesn't stop the operation: Cut is automatable afterwards.
    EXPECT_EQ(p.info(p.osc(kCut)).flags & 0x4u, 0x4u);
    log.clear();
    // A revision other than 0 is taken without a message.
    p.makeAutomatable("OSC", "Cut", 12);
    EXPECT_EQ(p.info(p.osc(kCut)).revision, 12);
    EXPECT_TRUE(log.lines().empty());
}

// Host automation, the editor and the audio thread meet without a lock.
TEST(ParameterProvider, ValuesAreSetFromOtherThreadsWhileTheEngineRenders) {
    ProviderProduct p;
    p.engage();
    AM_HostInfo* h = p.getHostInfo();
    // The host info holds the rate as float, double and integer along with its period, and all of
    // them are filled in consistently.
    h->sampleRate = 48000.0f;
    h->sampleRateD = 48000.0;
    h->sampleRateInt = 48000;
    h->samplePeriod = 1.0f / 48000.0f;
    h->samplePeriodD = 1.0 / 48000.0;
    // These buffers are declared before the threads and outlive them, since the host info keeps
    // only raw pointers to them.
    std::vector<float> left(64), right(64);
    h->outputs[0] = left.data();
    h->outputs[1] = right.data();
    h->framesInBlock = 64;
    // Each parameter has a single writing thread, Wave the editor and Tune the test's own, so both
    // final values are known despite the race.
    const int32_t tune = p.osc(kTune), wave = p.osc(kWave);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        while (!done.load())
            p.render();
    });
    std::thread editor([&] {
        for (int i = 0; i < 2000; ++i) {
            // `i % 3` stays within the three named values while the text is read back at the same
            // time.
            p.setParameterValue(wave, static_cast<float>(i % 3), 0);
            (void)p.getParameterValueText(wave, false);
        }
    });
    for (int i = 0; i <= 2000; ++i)
        p.setParameterNormalized(p.getPublishedIndex(tune), static_cast<float>(i % 11) / 10.0f, true);
    // Rendering goes on until both writers are done, so every change is made against a running
    // engine.
    editor.join();
    done.store(true);
    audio.join();
    // One more block after the join takes in whatever was set after the audio thread's last one.
    p.render();
    // 2000 % 11 is 9, so the last position is 0.9 and the value -100 + 200 * 0.9 = 80. The
    // tolerance allows for rounding in float.
    EXPECT_NEAR(p.getParameterValue(tune, false), -100.0f + 200.0f * static_cast<float>(2000 % 11) / 10.0f, 1e-3f);
    // 1999 % 3 is 1, the editor's last value.
    EXPECT_EQ(p.getParameterValue(wave, false), static_cast<float>(1999 % 3));
}
