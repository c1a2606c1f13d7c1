// Construction, engage, the notification hook, the engine timer and teardown of the audio manager.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "ManagerRig.h"
#include "engine/objects/AM_StopWatch.h"
#include "foundation/AM_ObjectHost.h"
#include "support/LogCapture.h"

using namespace vexa_manager_test;

namespace {

// Lists the direct children in sibling order, without going deeper. A null parent gives an empty
// list, so a missing branch shows up as a failed comparison and not as a crash.
std::vector<std::string> childNames(AM_Tree* parent) {
    std::vector<std::string> names;
    for (AM_Tree* c = parent != nullptr ? parent->getFirstChild() : nullptr; c != nullptr; c = c->getNextSibling())
        names.emplace_back(c->getName());
    return names;
}

}  // namespace

TEST(AudioManEngage, BuildsTheTreeInOrderAndLaysOutTheStateBlock) {
    TestProduct product({.withVoiceCircuit = true});
    product.engageAt48k();
    AM_AudioObject* root = product.getRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->getName(), "main: Main Output");
    // The comparison covers order as well as content, so a child added, dropped or moved fails it.
    EXPECT_EQ(childNames(root), (std::vector<std::string>{"PCore: Core", "VCC: VoiceCircuit", "CNT: Counter", "REC: Recorder"}));
    EXPECT_EQ(childNames(product.getParaMan()), (std::vector<std::string>{"iCom"}));
    EXPECT_EQ(product.createCalls, 1);

    // Own host, engaged, the record at the start of a zero-filled block; the record and every
    // table after it start on a cache line, so that a bus's 16 frames and a row of modulation
    // values lie on one line each.
    ASSERT_NE(product.getOwnHost(), nullptr);
    EXPECT_STREQ(product.getOwnHost()->getName(), "AudioHost");
    EXPECT_EQ(product.getEngageState(), AM_AudioMan::kEngaged);
    AM_HostInfo* h = product.getHostInfo();
    // The record sits at offset 0 of the state block, so both pointers hold the same address.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(h), product.getStateBlock());
    for (const void* part : {static_cast<const void*>(h), static_cast<const void*>(h->modulationValues),
                             static_cast<const void*>(h->channelBuffers), static_cast<const void*>(h->scratchBuffers),
                             static_cast<const void*>(h->auxBuffers), static_cast<const void*>(h->rowFlags)})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(part) % 64, 0u);
    EXPECT_GT(product.getStateBlockSize(), static_cast<int32_t>(sizeof(AM_HostInfo)) + 256 * 16);
    // With 14 work channels this covers 64 * (14 + 2) = 1024 floats. ASSERT stops at the first
    // nonzero one, which keeps a failure from printing a thousand lines.
    for (int32_t i = 0; i < 64 * (h->workChannels + 2); ++i)
        ASSERT_EQ(h->channelBuffers[i], 0.0f) << i;
    EXPECT_EQ(h->tempo, 120.0);
    EXPECT_EQ(h->QuartersPerBar, 4.0f);
    EXPECT_EQ(h->midiSmoothing, 2);
    EXPECT_EQ(h->productVersion, 0x010101);
    EXPECT_EQ(h->workChannels, 14);
    EXPECT_EQ(h->outputs[0], nullptr);

    // Objects numbered, the table filled at each object's index, the chains linked.
    ASSERT_GE(h->objectCount, 6);
    // An object's index is its position in both the object list and the module table, so either
    // can be read directly with it.
    for (int32_t i = 0; i < h->objectCount; ++i) {
        ASSERT_NE(h->objects[i], nullptr);
        EXPECT_EQ(h->objects[i]->getObjectIndex(), i);
        EXPECT_STREQ(product.getModuleTable()[i].shortName, h->objects[i]->getShortName());
    }
    EXPECT_EQ(product.getModuleCount(), h->objectCount);
    // The manager is itself the first link of the MIDI chain. The cast compares it as its chain
    // base, the type the head pointer is stored as.
    EXPECT_EQ(h->midiChainHead, static_cast<AM_MidiEventChain*>(&product));
    EXPECT_NE(product.nextMidiLink, nullptr);
    EXPECT_GE(product.getNumModSources(), 1 + 4 + 8);
}

TEST(AudioManEngage, TheParameterProviderAnswersFromTheRegistryAndTheModuleTable) {
    TestProduct product;
    product.engageAt48k();
    AM_IParameterProvider* provider = product.getParameterProvider();
    ASSERT_GT(provider->getNumParameters(false), 0);
    EXPECT_EQ(provider->getNumAllParameters(), provider->getNumParameters(false));
    // Valid indices run from 0 to the count minus 1, so the count itself is the first one out of
    // range; it gives null, as does -1 below.
    EXPECT_EQ(provider->getParamInfo(provider->getNumParameters(false), false), nullptr);
    EXPECT_EQ(provider->getParamInfo(-1, true), nullptr);
    for (int32_t i = 0; i < provider->getNumParameters(true); ++i)
        ASSERT_NE(provider->getParamInfo(i, true), nullptr) << i;
    // Modules are looked up by short name, the part of "CNT: Counter" before the colon.
    const AM_ModuleEntry* counter = provider->findModule("CNT");
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->objectIndex, product.counter->getObjectIndex());
    // Both lookups return the very same table entry, so comparing the pointers is enough.
    EXPECT_EQ(provider->getModule(counter->objectIndex), counter);
    EXPECT_EQ(provider->findModule("NONE"), nullptr);
    // findObject takes the full name or the short name.
    EXPECT_EQ(product.findObject("CNT: Counter"), product.counter);
    EXPECT_EQ(product.findObject("REC"), product.recorder);
}

TEST(AudioManEngage, AGivenHostIsUsedAndNotDeleted) {
    // Declared outside the inner scope, so it outlives the product and its object count can still
    // be read after the teardown.
    AM_ObjectHost host(64);
    {
        TestProduct product({.host = &host});
        EXPECT_EQ(product.getOwnHost(), nullptr);
        product.engageAt48k();
        EXPECT_GT(host.getNumObjects(), 3);
    }
    // Destroying the product has to take all its objects out of the shared host.
    EXPECT_EQ(host.getNumObjects(), 0);
}

TEST(AudioManEngage, TheObjectCheckLogsWhatIsWrong) {
    // Starts capturing before the product exists, so nothing logged during construction or engage
    // is missed.
    vexa_test::LogCapture log;
    TestProduct product({.withCarelessModule = true});
    product.engageAt48k();
    EXPECT_TRUE(log.contains("ERROR! parameter name Level in module BAD: Careless is not unique "));
    EXPECT_TRUE(log.contains("ERROR! parameter short name Gain in module BAD: Careless is not unique"));
    EXPECT_TRUE(log.has("ALERT! Parameter BAD:Mix points "));
    EXPECT_FALSE(log.has("CNT: Counter is not unique"));
    EXPECT_EQ(product.getEngageState(), AM_AudioMan::kEngaged) << "the check only logs";
}

TEST(AudioManNotify, TheHookOnlyHearsAnEngagedManager) {
    TestProduct product;
    HookLog log;
    // The hook gets its context as a plain integer, so the address of the log travels as an
    // intptr_t.
    product.setNotifyCallback(&HookLog::hook, reinterpret_cast<intptr_t>(&log));
    product.notifyWrapper(AM_AudioMan::kNotifyParameter, 5);
    EXPECT_TRUE(log.calls.empty());
    product.engageAt48k();
    product.notifyWrapper(AM_AudioMan::kNotifyParameter, 5);
    // One call, not two: the notification sent before engage was dropped, not held back for later.
    ASSERT_EQ(log.calls.size(), 1u);
    EXPECT_EQ(log.calls[0].value, 5);
}

// Report mode 1 passes a new latency on at the next tick, while mode 24 holds it until a transport
// change or a reset. The host name picks the mode, and the Bitwig case needs the full "Bitwig
// Studio": plain "Bitwig" still counts as not Bitwig.
TEST(AudioManNotify, LatencyIsReportedAsTheHostQuirksSay) {
    struct Case { const char* host; int32_t mode; bool notBitwig; };
    for (const Case& c : {Case{"Reaper", 1, true}, Case{"Cubase Pro", 24, true}, Case{"Nuendo", 24, true},
                          Case{"Bitwig Studio", 1, false}, Case{"Bitwig", 1, true}}) {
        TestProduct product;
        product.setHostName(c.host);
        EXPECT_EQ(product.getReportMode(), c.mode) << c.host;
        EXPECT_EQ(product.isNotBitwig(), c.notBitwig) << c.host;
        product.engageAt48k();
        HookLog log;
        product.setNotifyCallback(&HookLog::hook, reinterpret_cast<intptr_t>(&log));
        EXPECT_EQ(product.setLatency(0), 16) << "the FIFO's 16 frames are part of the latency";
        // 100 frames from the modules plus the FIFO's 16. No tick came between the two calls, so
        // the value 16 is never reported by itself.
        EXPECT_EQ(product.setLatency(100), 116);
        // The second tick shows that an unchanged latency is not reported again.
        product.timerTick();
        product.timerTick();
        if (c.mode == 1) {
            ASSERT_EQ(log.count(AM_AudioMan::kNotifyLatency), 1) << c.host << ": once, at the next tick";
            EXPECT_EQ(log.calls[0].value, 116);
            continue;
        }
        EXPECT_EQ(log.count(AM_AudioMan::kNotifyLatency), 0) << c.host;
        product.setTransportChanged();
        product.timerTick();
        EXPECT_EQ(log.count(AM_AudioMan::kNotifyLatency), 1) << c.host << ": after a transport change";
        product.setLatency(50);
        product.reset();
        product.timerTick();
        EXPECT_EQ(log.count(AM_AudioMan::kNotifyLatency), 2) << c.host << ": after a reset";
    }
}

TEST(AudioManNotify, WithoutFifoTheLatencyIsTheModulesOwn) {
    TestProduct product;
    product.engageAt48k();
    // Turns the FIFO off, so its 16 frames drop out of the sums below: 32 stays 32 and does not
    // become 48.
    product.setOption(1, 0);
    EXPECT_EQ(product.setLatency(0), 0);
    EXPECT_EQ(product.setLatency(32), 32);
}

TEST(AudioManIdentity, RenderModeAdoptionAndNames) {
    vexa_test::LogCapture log;
    TestProduct product;
    product.setPluginAPI("VST3");
    EXPECT_STREQ(product.getPluginAPI(), "VST3");
    EXPECT_TRUE(log.has("Plugin API: 'VST3'"));
    EXPECT_EQ(product.getRenderMode(), -1);
    product.setRenderMode(1);
    // Setting the mode it already has is not a change, so the message is logged once.
    product.setRenderMode(1);
    EXPECT_EQ(log.occurrences("AM_Message_RenderModeChanged! 1"), 1);

    std::vector<AM_Object*> kept;
    for (int i = 0; i < AM_AudioMan::kMaxAdopted; ++i) {
        kept.push_back(new AM_Object());
        // Returns the slot used, so the valid results are 0 to kMaxAdopted - 1.
        EXPECT_EQ(product.adoptObject(kept.back()), i);
    }
    // Can live on the stack because the full table does not keep it. The result kMaxAdopted is one
    // past the last slot and so tells a refusal apart from a success.
    AM_Object extra;
    EXPECT_EQ(product.adoptObject(&extra), AM_AudioMan::kMaxAdopted) << "a full table keeps nothing";
    EXPECT_EQ(product.findAdoptedObject("nothing"), nullptr);
}

TEST(AudioManTimer, TicksRunOnTheTimerThreadAndStopAtTeardown) {
    auto product = std::make_unique<TestProduct>();
    product->setClock(nullptr);
    product->setTimerThreadEnabled(true);
    product->engageAt48k();
    EXPECT_TRUE(product->timerRunning());
    HookLog log;
    product->setNotifyCallback(&HookLog::hook, reinterpret_cast<intptr_t>(&log));
    product->setLatency(40);
    // Waits for up to 200 * 10 ms, about two seconds, and ends as soon as a notification is taken.
    // The timer thread just leaves the notification; the hook runs inside
    // takeDeferredNotifications() on this thread, so the log needs no lock.
    for (int i = 0; i < 200 && product->takeDeferredNotifications() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(log.count(AM_AudioMan::kNotifyLatency), 1) << "the hook runs on the taking thread, not the timer's";
    // Ends the timer thread while the product is still whole, before its destructor starts.
    product->beforeDelete();
    EXPECT_FALSE(product->timerRunning());
    product.reset();  // no tick may reach the destroyed engine (sanitizer builds watch this)
}

TEST(AudioManTimer, TicksReportElapsedTimeAndFollowTheRootLatency) {
    TestProduct product;
    product.engageAt48k();
    product.clock.advanceMs(50);
    product.timerTick();
    product.clock.advanceMs(70);
    product.timerTick();
    ASSERT_EQ(product.elapsed.size(), 2u);
    // Each tick reports the time since the tick before it, so the second value is 70 and not 120.
    EXPECT_FLOAT_EQ(product.elapsed[0], 50.0f);
    EXPECT_FLOAT_EQ(product.elapsed[1], 70.0f);
}

TEST(AudioManTimer, TheWatchdogAlertsOnceForARenderThatHangs) {
    vexa_test::LogCapture log;
    TestProduct product;
    product.engageAt48k();
    std::atomic<bool> inside{false}, release{false};
    // Runs inside the render and holds it there until release is set, which plays the part of a
    // hanging render.
    product.counter->during = [&] {
        inside = true;
        while (!release)
            std::this_thread::yield();
    };
    std::vector<float> l, r;
    std::thread audio([&] { product.block(64, l, r); });
    // The clock may move only once the render has begun, or the time would not count towards it.
    while (!inside)
        std::this_thread::yield();
    // The steps add up to 1900 ms, still under the limit, then 2100 ms, which raises the alert,
    // then 5100 ms, where the same render must not raise a second one.
    product.clock.advanceMs(1900);
    product.timerTick();
    EXPECT_FALSE(log.has("ALERT: Render longer than 2 sec. Crash?"));
    product.clock.advanceMs(200);
    product.timerTick();
    product.clock.advanceMs(3000);
    product.timerTick();
    // Has to come before join(), which would otherwise wait forever for the held render.
    release = true;
    audio.join();
    EXPECT_EQ(log.occurrences("ALERT: Render longer than 2 sec. Crash?"), 1);
}
