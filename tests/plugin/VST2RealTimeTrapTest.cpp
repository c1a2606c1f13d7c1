// The bundle through VST 2.4 as a host drives it from its audio thread: effProcessEvents with
// notes, controllers and program changes of a real "MIDI Programs" folder, the host's automation
// of every parameter and processReplacing, all without a heap, lock, file or sleep call on that
// thread. The trap of this test program counts them for the whole process, the library's
// calls included.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BundlePrograms.h"
#include "VST2TestHost.h"
#include "support/RealTimeTrap.h"

namespace {

using vexa_test::RealTimeTrap;

// One block's events, laid out before the audio thread needs them.
class EventBlock {
public:
    void add(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame) {
        VstMidiEvent m;
        std::memset(&m, 0, sizeof(m));
        m.type = AM_VST2::kVstMidiType;
        m.byteSize = sizeof(VstMidiEvent);
        m.deltaFrames = frame;
        m.midiData[0] = static_cast<char>(status);
        m.midiData[1] = static_cast<char>(data1);
        m.midiData[2] = static_cast<char>(data2);
        events_.push_back(m);
    }
    // The host's record: a count and an open array of pointers.
    VstEvents* list() {
        pointers_.assign(events_.size() + 2, nullptr);
        for (size_t i = 0; i < events_.size(); ++i)
            pointers_[i] = reinterpret_cast<VstEvent*>(&events_[i]);
        block_.assign(offsetof(VstEvents, events) + pointers_.size() * sizeof(VstEvent*), 0);
        auto* record = reinterpret_cast<VstEvents*>(block_.data());
        record->numEvents = static_cast<int32_t>(events_.size());
        std::memcpy(block_.data() + offsetof(VstEvents, events), pointers_.data(), pointers_.size() * sizeof(VstEvent*));
        return record;
    }

private:
    std::vector<VstMidiEvent> events_;
    std::vector<VstEvent*> pointers_;
    std::vector<unsigned char> block_;
};

}  // namespace

TEST(VST2RealTimeTrap, ProcessEventsWithProgramChangesAutomationAndTheRenderTakeNoLockOrHeap) {
    using vst2_test::TestHost;
    namespace op = AM_VST2;
    const vexa_plugin_test::BundlePrograms programs(8);
    TestHost host;
    ASSERT_TRUE(host.loaded()) << ::dlerror();
    AEffect* e = host.start(48000.0f, 128);
    ASSERT_NE(e, nullptr);

    constexpr int kBlocks = 160;
    std::vector<EventBlock> blocks(kBlocks);
    std::vector<VstEvents*> lists(kBlocks);
    for (int b = 0; b < kBlocks; ++b) {
        EventBlock& events = blocks[static_cast<size_t>(b)];
        events.add(0x90, static_cast<uint8_t>(36 + (b * 7) % 48), 100, b % 120);
        if (b > 3)
            events.add(0x80, static_cast<uint8_t>(36 + ((b - 3) * 7) % 48), 0, 17);
        events.add(0xB0, 1, static_cast<uint8_t>(b % 128), 3);
        events.add(0xE0, static_cast<uint8_t>(b % 128), static_cast<uint8_t>((b * 5) % 128), 9);
        if (b % 16 == 5)
            events.add(0xC0, static_cast<uint8_t>(b / 16 % 8), 0, 0);
        lists[static_cast<size_t>(b)] = events.list();
    }
    std::vector<float> left(128), right(128);
    float* outputs[2] = {left.data(), right.data()};
    // Warm-up outside the trap: workers start, routines are chosen.
    for (int b = 0; b < 8; ++b)
        e->processReplacing(e, nullptr, outputs, 128);

    const RealTimeTrap::Counts before = RealTimeTrap::Counts::now();
    uint32_t seed = 777u;
    int32_t cursor = 0;
    for (int b = 0; b < kBlocks; ++b) {
        RealTimeTrap::AudioThread audioThread;
        TestHost::dispatch(e, op::kProcessEvents, 0, 0, lists[static_cast<size_t>(b)]);
        // The host's automation of the block: the master Output level and a run of others.
        for (int k = 0; k < 24; ++k, cursor = (cursor + 1) % e->numParams) {
            seed = seed * 1664525u + 1013904223u;
            e->setParameter(e, k == 0 ? 0 : cursor, static_cast<float>(seed >> 8) / 16777216.0f);
        }
        e->processReplacing(e, nullptr, outputs, 128);
    }
    const RealTimeTrap::Counts seen = RealTimeTrap::Counts::now() - before;
    if (RealTimeTrap::enabled()) {
        EXPECT_TRUE(seen.none()) << seen;
    }
    // The programs were there: the last change names its program once the timer applied it.
    std::string name;
    for (int i = 0; i < 400 && name.find("program 1") == std::string::npos; ++i) {
        e->processReplacing(e, nullptr, outputs, 128);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        name = TestHost::text(e, op::kGetProgramName);
    }
    EXPECT_NE(name.find("program 1"), std::string::npos) << name;
}
