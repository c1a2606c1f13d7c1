// The VST 3 instrument as a host sees it: the built bundle loaded with dlopen, one instance made
// through its factory, driven by the test host's objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "VST3TestHost.h"

using namespace vexa_vst3_test;

namespace {

// SetUp takes these and one more off the controller's parameter count to find how many parameters
// are published: a count of 2181 would leave 100. It must match what the plug-in adds behind its
// published parameters, or the searches below cover the wrong range.
constexpr int32 kProxies = 2080;

// GoogleTest builds a new fixture object for each test, so the instance and the host application
// are fresh every time, while the loaded library is shared by the whole suite.
class VST3Processor : public ::testing::Test {
protected:
    // Runs once before the first fixture is built, because the initialiser of instance already
    // reads the factory from bundle_.
    static void SetUpTestSuite() { bundle_ = new Bundle; }
    // Runs after the last fixture is destroyed, so the instances are released before the factory
    // goes and ModuleExit is called.
    static void TearDownTestSuite() {
        delete bundle_;
        bundle_ = nullptr;
    }

    void SetUp() override {
        // The order matters: complete() has to hold before initialize and setup, which call
        // through the interface pointers. A fatal failure here makes GoogleTest skip the test
        // body.
        ASSERT_NE(bundle_->factory(), nullptr) << ::dlerror();
        ASSERT_TRUE(instance.complete());
        ASSERT_EQ(instance.initialize(&application), kResultOk);
        ASSERT_EQ(instance.setup(44100.0, 512), kResultOk);
        // Published parameters are taken to stand first, at positions 0 to published - 1.
        published = instance.controller->getParameterCount() - kProxies - 1;
        ASSERT_GT(published, 0);
    }

    // The first published parameter whose info satisfies the test.
    template <typename Test>
    int32 findPublished(Test test) {
        // Gives back a position, or -1 when nothing matches. Callers cast the position to a
        // ParamID, so they rely on a published parameter's ID being equal to its position.
        for (int32 i = 0; i < published; ++i) {
            ParameterInfo info{};
            if (instance.controller->getParameterInfo(i, info) == kResultOk && test(info))
                return i;
        }
        return -1;
    }

    std::vector<char> saveState() {
        TestStream stream;
        // EXPECT does not stop the function, so after a failed getState the caller still receives
        // whatever was written.
        EXPECT_EQ(instance.component->getState(&stream), kResultOk);
        return stream.bytes;
    }

    static Bundle* bundle_;
    TestHostApplication application;
    // Declared after application and so destroyed before it: the terminate call in Instance's
    // destructor still finds the host object it was initialised with alive.
    Instance instance{bundle_ != nullptr ? bundle_->factory() : nullptr};
    int32 published = 0;
};

Bundle* VST3Processor::bundle_ = nullptr;

// Builds a state as the plug-in stores it, four size bytes and then the text. The size is a
// separate argument so that a test can declare one that does not fit the text.
std::vector<char> framed(int32_t size, const std::string& text) {
    std::string bytes;
    // Lowest byte first: 100 becomes 64 00 00 00 in hex. Going through uint32_t keeps the shift
    // well defined for negative sizes, so -5 becomes FB FF FF FF.
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(static_cast<uint32_t>(size) >> (8 * i));
    bytes += text;
    return std::vector<char>(bytes.begin(), bytes.end());
}

}  // namespace

TEST_F(VST3Processor, IsOneObjectThatAnswersEveryInterfaceAndDeclaresTheBuses) {
    IProcessContextRequirements* requirements = nullptr;
    ASSERT_EQ(instance.component->queryInterface(IProcessContextRequirements::iid,
                                                 reinterpret_cast<void**>(&requirements)),
              kResultOk);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    // A successful queryInterface hands over a counted reference, which has to be given back or
    // the instance would outlive the test.
    requirements->release();
    IConnectionPoint* connection = nullptr;
    ASSERT_EQ(instance.component->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&connection)),
              kResultOk);
    connection->release();
    EXPECT_EQ(static_cast<FUnknown*>(instance.controller) != nullptr, true);
    TUID controllerClass;
    EXPECT_NE(instance.component->getControllerClassId(controllerClass), kResultOk) << "a single component";
    // SetUp has already initialised the instance. Instance::initialize keeps its flag set after
    // this refusal, so the destructor still calls terminate.
    EXPECT_EQ(instance.initialize(&application), kResultFalse) << "already initialised";

    struct Bus { MediaType type; BusDirection direction; int32 index; const char* name; int32 channels; };
    for (const Bus& b : {Bus{kAudio, kInput, 0, "Audio Input", 2}, Bus{kAudio, kOutput, 0, "Audio Output", 2},
                         Bus{kEvent, kInput, 0, "Midi In", 16}}) {
        BusInfo info{};
        ASSERT_EQ(instance.component->getBusInfo(b.type, b.direction, b.index, info), kResultOk) << b.name;
        // narrow makes a std::string of the UTF-16 name, so the comparison is by content and not
        // by pointer.
        EXPECT_EQ(narrow(info.name), b.name);
        EXPECT_EQ(info.channelCount, b.channels) << b.name;
        EXPECT_EQ(info.busType, kMain) << b.name;
        EXPECT_NE(info.flags & BusInfo::kDefaultActive, 0u) << b.name;
    }
    EXPECT_EQ(instance.component->getBusCount(kAudio, kInput), 1) << "the product has no side chain";
    EXPECT_EQ(instance.component->getBusCount(kAudio, kOutput), 1);
    SpeakerArrangement arrangement = 0;
    ASSERT_EQ(instance.processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(instance.processor->getTailSamples(), 0u);
    EXPECT_EQ(instance.processor->setProcessing(true), kNotImplemented);
    EXPECT_EQ(instance.component->setActive(true), kResultOk);
    EXPECT_EQ(instance.component->setActive(false), kResultOk);
}

TEST_F(VST3Processor, AcceptsTheBusArrangementsOfAnInstrumentWithoutInputs) {
    // Two entries, because the largest input count in the table is 2. The outs array below
    // likewise covers the largest output count.
    SpeakerArrangement stereo[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    struct Case { int32 ins, outs; tresult expected; };
    // One in, one out is what it declares ("Audio Input", "Audio Output"): hosts propose that.
    for (const Case& c : {Case{0, 1, kResultOk}, Case{0, 2, kResultOk}, Case{1, 1, kResultOk},
                          Case{0, 0, kResultFalse}, Case{2, 2, kResultFalse}}) {
        SpeakerArrangement outs[3] = {SpeakerArr::kStereo, SpeakerArr::kStereo, SpeakerArr::kStereo};
        EXPECT_EQ(instance.processor->setBusArrangements(stereo, c.ins, outs, c.outs), c.expected)
            << c.ins << " in, " << c.outs << " out";
    }
    // A null array with a count of 1 is an invalid argument, which is a different answer from the
    // kResultFalse given for a well-formed but unsupported arrangement.
    EXPECT_EQ(instance.processor->setBusArrangements(nullptr, 1, stereo, 1), kInvalidArgument);
}

TEST_F(VST3Processor, SetsUpOnlyThirtyTwoBitProcessingAtAUsableRate) {
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(instance.processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup doubles{kRealtime, kSample64, 512, 48000.0};
    EXPECT_EQ(instance.processor->setupProcessing(doubles), kResultFalse);
    // NaN is listed beside zero and a negative rate because it fails every ordered comparison: a
    // check written as rate <= 0 would let it through.
    for (double rate : {0.0, -44100.0, std::nan("")})
        EXPECT_EQ(instance.setup(rate, 512), kInvalidArgument) << rate;
    EXPECT_GE(instance.processor->getLatencySamples(), 0u);
}

TEST_F(VST3Processor, PlaysANoteWithFiniteOutputAtEveryRateAndBlockSize) {
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0}) {
        for (int32 block : {1, 15, 64, 333, 4096}) {
            // The same instance is set up again for each pair of rate and block size, so this also
            // covers changing both after audio has been processed.
            ASSERT_EQ(instance.setup(rate, block), kResultOk);
            Buffers buffers(block);
            double energy = 0.0;
            // Renders about 8192 frames whatever the block size: 8192 blocks of 1, 24 blocks of
            // 333 or 2 blocks of 4096. At 192000 Hz that is only some 43 ms, so the note has to
            // sound within that time.
            const int32 blocks = std::max(1, 8192 / block);
            for (int32 b = 0; b < blocks; ++b) {
                TestEventList events;
                if (b == 0)
                    events.noteOn(0, 60, 0.9f);
                // With the sizes above there are at least two blocks, so the note-off does not
                // share a block with the note-on.
                if (b == blocks - 1)
                    events.noteOff(0, 60);
                ASSERT_EQ(instance.process(buffers, block, nullptr, &events), kResultOk);
                // Checked in each block, because an infinite sample would still pass the energy
                // test after the loop.
                ASSERT_TRUE(buffers.finite()) << rate << " Hz, " << block << " frames, block " << b;
                energy += buffers.energy();
            }
            EXPECT_GT(energy, 0.0) << "a held note is heard at " << rate << " Hz, " << block << " frames";
        }
    }
    Buffers empty(16);
    EXPECT_EQ(instance.process(empty, 0), kResultOk) << "a block of no frames";
}

TEST_F(VST3Processor, AppliesTheLastPointOfAParameterQueueByPublishedAndInternalId) {
    // A continuous parameter is needed because a stepped one could round 0.75 away. The default
    // below 0.6 means that a queue which is ignored cannot pass the check by chance.
    const int32 position = findPublished([](const ParameterInfo& i) {
        return i.stepCount == 0 && (i.flags & ParameterInfo::kIsBypass) == 0 && i.defaultNormalizedValue < 0.6;
    });
    ASSERT_GE(position, 0);
    Buffers buffers(64);
    TestParameterChanges changes;
    int32 index = 0, point = 0;
    IParamValueQueue* queue = changes.addParameterData(static_cast<ParamID>(position), index);
    // Two different values tell the points apart: taking the first would leave 0.9, taking the
    // last leaves 0.75.
    queue->addPoint(0, 0.9, point);
    queue->addPoint(10, 0.75, point);
    ASSERT_EQ(instance.process(buffers, 64, &changes), kResultOk);
    EXPECT_NEAR(instance.controller->getParamNormalized(static_cast<ParamID>(position)), 0.75, 1e-4);

    TestParameterChanges bad;
    bad.set(300000, 0.5).set(399999, 1.0).set(static_cast<ParamID>(published + 5), 0.5);
    EXPECT_EQ(instance.process(buffers, 64, &bad), kResultOk) << "unknown IDs are logged and skipped";
    // The unknown IDs must not disturb the value set by the block before.
    EXPECT_NEAR(instance.controller->getParamNormalized(static_cast<ParamID>(position)), 0.75, 1e-4);
}

TEST_F(VST3Processor, DefersRestartRequestsOfTheBlockToTheHostsNextMainThreadCall) {
    TestComponentHandler handler;
    ASSERT_EQ(instance.controller->setComponentHandler(&handler), kResultOk);
    Buffers buffers(64);
    TestParameterChanges changes;
    changes.set(200000 + 3, 1.0 / 127.0).set(200000 + 7, 0.0).set(400001, 5.0 / 127.0);
    ASSERT_EQ(instance.process(buffers, 64, &changes), kResultOk);
    // Has to come before the next controller call, since that call is what delivers the waiting
    // request.
    EXPECT_TRUE(handler.restarts.empty()) << "no host call from the audio thread";
    EXPECT_NEAR(instance.controller->getParamNormalized(400001), 5.0 / 127.0, 1e-9);
    ASSERT_EQ(handler.restarts.size(), 1u) << "bank select and program change make one request";
    // Both flags arrive together in one call, so the requests of a block are merged and not sent
    // one by one.
    EXPECT_EQ(handler.restarts[0], kParamValuesChanged | kParamTitlesChanged);
    EXPECT_EQ(handler.threads[0], std::this_thread::get_id());
    instance.controller->getParamNormalized(400001);
    EXPECT_EQ(handler.restarts.size(), 1u) << "a request is made once";

    // Without a handler the flags wait for one.
    ASSERT_EQ(instance.controller->setComponentHandler(nullptr), kResultOk);
    TestParameterChanges bank;
    bank.set(200000, 0.5);
    ASSERT_EQ(instance.process(buffers, 64, &bank), kResultOk);
    // With no handler set, this call has nobody to tell and must keep the flag for later.
    instance.controller->getParamNormalized(0);
    TestComponentHandler later;
    ASSERT_EQ(instance.controller->setComponentHandler(&later), kResultOk);
    EXPECT_TRUE(later.restarts.empty()) << "not from inside setComponentHandler";
    instance.controller->getParamNormalized(0);
    ASSERT_EQ(later.restarts.size(), 1u);
    // Only the title flag is left: the value flag delivered to the first handler has been cleared.
    EXPECT_EQ(later.restarts[0], kParamTitlesChanged);
    // The handler lives in the test body and is gone before the fixture's instance, so it has to
    // be detached here. Its count starts at 1 for the test itself, and returns to 1 once the
    // plug-in lets go.
    ASSERT_EQ(instance.controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(later.refs.load(), 1u) << "the handler's reference is given back";
}

TEST_F(VST3Processor, RoundTripsItsStateAsSizedPresetText) {
    const int32 position = findPublished([](const ParameterInfo& i) {
        return i.stepCount == 0 && (i.flags & ParameterInfo::kIsBypass) == 0;
    });
    ASSERT_GE(position, 0);
    const auto id = static_cast<ParamID>(position);
    ASSERT_EQ(instance.controller->setParamNormalized(id, 0.25), kResultOk);
    const std::vector<char> state = saveState();
    // Four size bytes and the five characters of "#pgm=" make 9, the least that the reads below
    // need.
    ASSERT_GE(state.size(), 9u);
    uint32_t size = 0;
    // Rebuilds the size from its lowest byte up: 2C 01 00 00 in hex gives 300. The cast to
    // unsigned char stops a byte such as FF from being sign-extended over the higher bits.
    for (int i = 0; i < 4; ++i)
        size |= static_cast<uint32_t>(static_cast<unsigned char>(state[static_cast<size_t>(i)])) << (8 * i);
    EXPECT_EQ(size + 4, state.size()) << "a little-endian byte count, then the text";
    EXPECT_EQ(std::string(state.data() + 4, 5), "#pgm=");

    // Moves the parameter away from the saved value, so that only a working setState can bring
    // back 0.25.
    ASSERT_EQ(instance.controller->setParamNormalized(id, 0.8), kResultOk);
    TestStream stream(state);
    ASSERT_EQ(instance.component->setState(&stream), kResultOk);
    EXPECT_NEAR(instance.controller->getParamNormalized(id), 0.25, 1e-3);
    EXPECT_EQ(saveState(), state) << "a restored state saves as it was";

    TestStream failing;
    failing.writeLimit = 10;
    EXPECT_EQ(instance.component->getState(&failing), kResultFalse) << "a failed write is reported";
    EXPECT_EQ(instance.component->getState(nullptr), kInvalidArgument);
}

TEST_F(VST3Processor, RefusesStatesWhoseSizeIsImplausibleOrUnread) {
    const std::vector<char> good = saveState();
    const std::string text(good.begin() + 4, good.end());
    struct Case { const char* what; std::vector<char> bytes; tresult expected; };
    // A refused size gives kInvalidArgument, a stream that ends too early kResultFalse. In "eight
    // bytes" the size matches its text and is still refused, whereas the size 100 gets as far as
    // reading the text.
    const Case cases[] = {
        {"empty stream", {}, kResultFalse},
        {"size only", framed(100, ""), kResultFalse},
        {"eight bytes", framed(8, "#pgm=abc"), kInvalidArgument},
        {"negative size", framed(-5, text), kInvalidArgument},
        {"huge size", framed(0x7fffffff, text), kInvalidArgument},
        {"short text", framed(static_cast<int32_t>(text.size()) + 10, text), kResultFalse},
    };
    for (const Case& c : cases) {
        TestStream stream(c.bytes);
        EXPECT_EQ(instance.component->setState(&stream), c.expected) << c.what;
    }
    EXPECT_EQ(instance.component->setState(nullptr), kInvalidArgument);
    EXPECT_EQ(saveState(), good) << "refused states change nothing";

    // Drops the first line with its newline: "#pgm=A\nB" leaves "B". The size is then computed
    // anew, so that only the name line differs from a good state.
    const std::string withoutName = text.substr(text.find('\n') + 1);
    TestStream plain(framed(static_cast<int32_t>(withoutName.size()), withoutName));
    EXPECT_EQ(instance.component->setState(&plain), kResultOk) << "a state without a #pgm= line loads";
}

TEST_F(VST3Processor, NamesThePresetAfterTheFileTheHostLoadedItFrom) {
    const std::vector<char> good = saveState();
    struct Case { const char* path; const char* name; };
    // Both kinds of separator must work whatever the platform, and the extension is cut off
    // whichever it is.
    for (const Case& c : {Case{"/home/user/presets/Warm Pad.vstpreset", "Warm Pad"},
                          Case{"C:\\Presets\\Bass\\Sub.fxp", "Sub"}}) {
        TestStream stream(good);
        // Without this the stream does not answer IStreamAttributes, and the plug-in could not ask
        // for the path.
        stream.withAttributes = true;
        stream.attributes.strings["StateType"] = "Project";
        stream.attributes.strings["FilePathString"] = c.path;
        ASSERT_EQ(instance.component->setState(&stream), kResultOk) << c.path;
        const std::vector<char> saved = saveState();
        const std::string text(saved.begin() + 4, saved.end());
        EXPECT_EQ(text.substr(0, text.find('\n')), std::string("#pgm=") + c.name) << c.path;
    }
}

TEST_F(VST3Processor, DeliversDeferredCallsFromTheHostsRunLoopTimer) {
    // The loop and the host are declared before the instance, so they outlive it and can take the
    // calls made while it shuts down.
    TestRunLoop loop;
    TestHostApplication host("Test Host", &loop);
    Instance other(bundle_->factory());
    ASSERT_TRUE(other.complete());
    ASSERT_EQ(other.initialize(&host), kResultOk);
    // The plug-in found the loop by querying the application passed to initialize, and registered
    // its timer there.
    ASSERT_NE(loop.timer, nullptr);
    EXPECT_EQ(loop.interval, 50u);
    TestComponentHandler handler;
    other.controller->setComponentHandler(&handler);
    Buffers buffers(32);
    TestParameterChanges bank;
    bank.set(200000 + 16 * 0 + 9, 0.2);
    other.setup(48000.0, 32);
    ASSERT_EQ(other.process(buffers, 32, &bank), kResultOk);
    EXPECT_TRUE(handler.restarts.empty());
    // Stands for one tick of the host's loop. No controller call comes between process and this
    // line, so the request can only have come from the timer.
    loop.fire();
    ASSERT_EQ(handler.restarts.size(), 1u);
    EXPECT_EQ(handler.restarts[0], kParamTitlesChanged);
    // handler is declared after other and is destroyed first, so it must be detached before the
    // scope ends.
    other.controller->setComponentHandler(nullptr);
    other.component->terminate();
    // terminate was called directly, so the flag is cleared to keep the destructor from calling it
    // a second time.
    other.initialized = false;
    EXPECT_EQ(loop.timer, nullptr) << "terminate stops the timer";
}
