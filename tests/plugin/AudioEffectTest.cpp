/*
 * Checks AudioEffect the way a host meets it, through a small subclass whose constructor declares
 * the buses. Each test builds its own effect, so a changed arrangement or setup does not carry
 * over to the next. The one state they share is the live-instance counter, which the last test
 * reads to see when the object is deleted. Bus queries come first, then arrangement proposals,
 * processing setup, and finally interface lookup with reference counting.
 */
#include <gtest/gtest.h>

#include <string>

#include "plugin/vst3/sdk/AudioEffect.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// An instrument's bus set: stereo in and out, one MIDI input with 16 channels.
class Instrument : public AudioEffect {
public:
    // Constructions minus destructions, so a test can see a deletion without touching freed
    // memory. It spans the whole process: an effect leaked by an earlier test would upset the
    // exact counts in the last one.
    static inline int live = 0;
    Instrument() {
        ++live;
        addAudioInput(u"Audio Input", SpeakerArr::kStereo);
        addAudioOutput(u"Audio Output", SpeakerArr::kStereo);
        addEventInput(u"Midi In", 16);
    }
    ~Instrument() override { --live; }
    const ProcessSetup& setup() const { return processSetup; }
};

// Keeps only the low byte of each UTF-16 unit, which is enough for ASCII names. The bound of 128
// is the size of String128, so a name without a terminator is not read past its end.
std::string text(const String128 name) {
    std::string out;
    for (int i = 0; i < 128 && name[i] != 0; ++i)
        out += static_cast<char>(name[i]);
    return out;
}

}  // namespace

TEST(AudioEffect, DeclaredBusesAreWhatTheHostSees) {
    // owned() adopts the reference the object is born with, so the effect is released even when an
    // ASSERT leaves the test early.
    IPtr<Instrument> effect = owned(new Instrument);
    struct Case {
        MediaType type;
        BusDirection dir;
        int32 count;
        const char* name;
        int32 channels;
    };
    for (const Case& c : {Case{kAudio, kInput, 1, "Audio Input", 2}, Case{kAudio, kOutput, 1, "Audio Output", 2},
                          Case{kEvent, kInput, 1, "Midi In", 16}, Case{kEvent, kOutput, 0, nullptr, 0}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " direction " << c.dir);
        ASSERT_EQ(effect->getBusCount(c.type, c.dir), c.count);
        BusInfo info{};
        // With a count of 0 even index 0 is out of range; the name and channels of such a case are
        // not read, so they can be null and 0.
        if (c.count == 0) {
            EXPECT_EQ(effect->getBusInfo(c.type, c.dir, 0, info), kInvalidArgument);
            continue;
        }
        ASSERT_EQ(effect->getBusInfo(c.type, c.dir, 0, info), kResultTrue);
        EXPECT_EQ(text(info.name), c.name);
        EXPECT_EQ(info.channelCount, c.channels);
        EXPECT_EQ(info.busType, kMain);
        EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
        EXPECT_EQ(effect->getBusInfo(c.type, c.dir, 1, info), kInvalidArgument);
    }
    EXPECT_EQ(effect->getAudioInput(1), nullptr);
    EXPECT_EQ(effect->getEventInput(-1), nullptr);
}

TEST(AudioEffect, ArrangementsAreTakenOnlyForEveryBus) {
    IPtr<Instrument> effect = owned(new Instrument);
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo;
    SpeakerArrangement pair[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    struct Case {
        const char* what;
        SpeakerArrangement* ins;
        int32 numIns;
        SpeakerArrangement* outs;
        int32 numOuts;
        tresult result;
    };
    // The cases share one effect, so their order matters: the accepted proposal comes last, and
    // the checks after the loop read what it leaves. Counts that differ from the declared buses
    // give kResultFalse, while a malformed call, such as one input with a null array, gives
    // kInvalidArgument.
    const Case cases[] = {
        {"too few inputs", nullptr, 0, &stereo, 1, kResultFalse},
        {"too many outputs", &stereo, 1, pair, 2, kResultFalse},
        {"a negative count", &stereo, -1, &stereo, 1, kInvalidArgument},
        {"a count without arrangements", nullptr, 1, &stereo, 1, kInvalidArgument},
        {"mono in, stereo out", &mono, 1, &stereo, 1, kResultTrue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(effect->setBusArrangements(c.ins, c.numIns, c.outs, c.numOuts), c.result);
    }
    SpeakerArrangement arr = 0;
    ASSERT_EQ(effect->getBusArrangement(kInput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kMono) << "only the accepted proposal changed the input";
    ASSERT_EQ(effect->getBusArrangement(kOutput, 0, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arr), kInvalidArgument);
    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 1) << "the bus reports its new arrangement";
}

TEST(AudioEffect, ProcessSetupStartsAtDefaultsAndTakesOnly32BitSamples) {
    IPtr<Instrument> effect = owned(new Instrument);
    EXPECT_EQ(effect->setup().processMode, kRealtime);
    EXPECT_EQ(effect->setup().symbolicSampleSize, kSample32);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 1024);
    EXPECT_EQ(effect->setup().sampleRate, 44100.0);
    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);

    // The rate differs from the default, so a refused setup that was stored anyway would show as
    // 96000 instead of 44100.
    ProcessSetup wide{kOffline, kSample64, 512, 96000.0};
    EXPECT_EQ(effect->setupProcessing(wide), kResultFalse);
    EXPECT_EQ(effect->setup().sampleRate, 44100.0);
    ProcessSetup offline{kOffline, kSample32, 256, 48000.0};
    EXPECT_EQ(effect->setupProcessing(offline), kResultOk);
    EXPECT_EQ(effect->setup().processMode, kOffline);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 256);
    EXPECT_EQ(effect->setup().sampleRate, 48000.0);

    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), kNoTail);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    EXPECT_EQ(effect->setProcessing(true), kNotImplemented);
}

TEST(AudioEffect, AnswersItsInterfacesAndClassNamesAndDiesWithItsLastReference) {
    auto* effect = new Instrument;
    const FUID* answered[] = {&FUnknown::iid, &IPluginBase::iid, &IConnectionPoint::iid, &IComponent::iid,
                              &IAudioProcessor::iid, &IProcessContextRequirements::iid};
    for (const FUID* iid : answered) {
        void* obj = nullptr;
        // A successful query adds a reference for the caller, so each one is paired with a
        // release; otherwise the count could not reach zero at the end.
        ASSERT_EQ(effect->queryInterface(*iid, &obj), kResultOk);
        static_cast<FUnknown*>(obj)->release();
    }
    // Starts non-null, so the null check below proves that the refused query cleared it.
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(effect->queryInterface(IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);

    EXPECT_STREQ(effect->isA(), "AudioEffect");
    for (const char* name : {"AudioEffect", "Component", "ComponentBase", "FObject"})
        EXPECT_TRUE(effect->isTypeOf(name)) << name;
    // Passing false stops the search through the base classes, so only the object's own class name
    // would match.
    EXPECT_FALSE(effect->isTypeOf("Component", false));

    // The host may reach the object through any of its interfaces; they share one count.
    IAudioProcessor* processor = nullptr;
    ASSERT_EQ(effect->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processor)), kResultOk);
    // The count goes from 1 at creation to 2 with the query, back to 1 here, and to 0 with the
    // processor's release, which deletes the object.
    effect->release();
    EXPECT_EQ(Instrument::live, 1);
    processor->release();
    EXPECT_EQ(Instrument::live, 0);
}
