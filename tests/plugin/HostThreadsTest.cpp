// The built bundle driven as real hosts drive it, from three threads at once: the audio thread
// renders notes, changes MIDI programs and sends its meters to the host; a UI thread sets random
// parameter values, the master Output level among them; the main thread saves and restores the
// state, changes programs and reads values back. Under ThreadSanitizer this is the proof that
// host calls from other threads never reach module code beside the render; in every build the
// output stays finite and the last value the host set for each parameter is the engine's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "BundlePrograms.h"
#include "VST2TestHost.h"
#include "VST3TestHost.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRun = std::chrono::milliseconds(1500);
// The main thread's calls run for kRun and at least this many rounds, so a slow build on a loaded
// machine still interleaves every kind of call (state, program, values) with the other threads.
constexpr int32_t kMinRounds = 8;

// The audio thread of a host: runs render(block) until told to stop; counts blocks and any
// block with a sample that is not finite.
class AudioThread {
public:
    template <typename Render>
    explicit AudioThread(Render render)
        : thread_([this, render]() mutable {
              for (int64_t block = 0; !stop_.load(); ++block) {
                  if (!render(block))
                      bad_.fetch_add(1);
                  blocks_.fetch_add(1);
              }
          }) {}
    ~AudioThread() { finish(); }
    void finish() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until at least n more blocks have been rendered.
    void waitBlocks(int64_t n) {
        const int64_t target = blocks_.load() + n;
        while (blocks_.load() < target)
            std::this_thread::yield();
    }
    int64_t blocks() const { return blocks_.load(); }
    int64_t badBlocks() const { return bad_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int64_t> blocks_{0}, bad_{0};
    std::thread thread_;
};

}  // namespace

TEST(HostThreads, VST3ProcessSetAndStateCallsAtOnce) {
    using namespace vexa_vst3_test;
    Bundle bundle;
    ASSERT_NE(bundle.factory(), nullptr) << ::dlerror();
    TestHostApplication application;
    Instance instance(bundle.factory());
    ASSERT_TRUE(instance.complete());
    ASSERT_EQ(instance.initialize(&application), kResultOk);
    ASSERT_EQ(instance.setup(48000.0, 128), kResultOk);
    ASSERT_EQ(instance.component->setActive(true), kResultOk);

    // Continuous published parameters (the bypass flag and stepped ones aside).
    std::vector<ParamID> ids;
    const int32 published = instance.controller->getParameterCount() - 2080 - 1;
    for (int32 i = 0; i < published && ids.size() < 48; i += 3) {
        ParameterInfo info{};
        if (instance.controller->getParameterInfo(i, info) == kResultOk && info.stepCount == 0 &&
            (info.flags & ParameterInfo::kIsBypass) == 0)
            ids.push_back(info.id);
    }
    ASSERT_GE(ids.size(), 16u);

    AudioThread audio([&, buffers = std::make_shared<Buffers>(128)](int64_t block) {
        TestEventList notes;
        if (block % 8 == 0)
            notes.noteOn(0, static_cast<int16>(48 + block / 8 % 24), 0.8f);
        if (block % 8 == 6)
            notes.noteOff(0, static_cast<int16>(48 + block / 8 % 24));
        // The meters go out as output parameter changes, read beside the main thread's states.
        TestParameterChanges outputs;
        instance.process(*buffers, 128, nullptr, &notes, nullptr, &outputs);
        return buffers->finite();
    });

    std::atomic<bool> stopUi{false};
    std::map<ParamID, double> lastSet;
    std::thread ui([&] {
        std::mt19937 random(35);
        std::uniform_real_distribution<double> value(0.0, 1.0);
        while (!stopUi.load()) {
            const ParamID id = ids[random() % ids.size()];
            const double v = value(random);
            ASSERT_EQ(instance.controller->setParamNormalized(id, v), kResultOk);
            lastSet[id] = v;
        }
    });

    // The main thread: state out and in, program changes, values read back.
    std::vector<char> state;
    int32 rounds = 0;
    for (const auto end = Clock::now() + kRun; Clock::now() < end || rounds < kMinRounds; ++rounds) {
        TestStream out;
        ASSERT_EQ(instance.component->getState(&out), kResultOk);
        if (state.empty())
            state = out.bytes;
        if (rounds % 3 == 1) {
            TestStream in(state);
            ASSERT_EQ(instance.component->setState(&in), kResultOk);
        }
        if (rounds % 5 == 2)
            instance.controller->setParamNormalized(400001, (rounds % 7) / 127.0);
        for (ParamID id : ids) {
            const double shown = instance.controller->getParamNormalized(id);
            ASSERT_TRUE(shown >= 0.0 && shown <= 1.0) << id << ": " << shown;
        }
    }
    // The main thread is quiet now: the UI thread's last values must win.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stopUi = true;
    ui.join();
    audio.waitBlocks(3);
    audio.finish();
    EXPECT_GE(rounds, kMinRounds);
    EXPECT_GT(audio.blocks(), 20);
    EXPECT_EQ(audio.badBlocks(), 0) << "blocks with samples that are not finite";

    // What the engine holds is what a restored copy of its state shows.
    TestStream saved;
    ASSERT_EQ(instance.component->getState(&saved), kResultOk);
    Instance copy(bundle.factory());
    ASSERT_EQ(copy.initialize(&application), kResultOk);
    TestStream load(saved.bytes);
    ASSERT_EQ(copy.component->setState(&load), kResultOk);
    ASSERT_FALSE(lastSet.empty());
    for (const auto& [id, value] : lastSet) {
        EXPECT_NEAR(instance.controller->getParamNormalized(id), value, 1e-4) << "parameter " << id;
        // The state's text keeps a few decimals of the plain value.
        EXPECT_NEAR(copy.controller->getParamNormalized(id), value, 2e-3) << "parameter " << id << " in the state";
    }
    instance.component->setActive(false);
}

TEST(HostThreads, VST2ProcessSetAndChunkCallsAtOnce) {
    using namespace vst2_test;
    namespace op = AM_VST2;
    const vexa_plugin_test::BundlePrograms programs(8);
    TestHost host;
    ASSERT_TRUE(host.loaded()) << ::dlerror();
    AEffect* e = host.start(48000.0f, 128);
    ASSERT_NE(e, nullptr);
    // Index 0 is the master Output level.
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < e->numParams && indices.size() < 48; i += 3)
        indices.push_back(i);
    ASSERT_GE(indices.size(), 16u);

    std::atomic<bool> programChanges{true};
    AudioThread audio([e, &programChanges, left = std::make_shared<std::vector<float>>(128),
                       right = std::make_shared<std::vector<float>>(128)](int64_t block) {
        if (block % 8 == 0)
            TestHost::sendMidi(e, {{0x90, static_cast<uint8_t>(48 + block / 8 % 24), 100}});
        if (block % 8 == 6)
            TestHost::sendMidi(e, {{0x80, static_cast<uint8_t>(48 + block / 8 % 24), 0}});
        // A MIDI program change of the "MIDI Programs" folder, applied by the engine timer.
        if (block % 16 == 3 && programChanges.load())
            TestHost::sendMidi(e, {{0xC0, static_cast<uint8_t>(block / 16 % 8), 0}});
        float* outputs[2] = {left->data(), right->data()};
        e->processReplacing(e, nullptr, outputs, 128);
        for (size_t i = 0; i < left->size(); ++i)
            if (!std::isfinite((*left)[i]) || !std::isfinite((*right)[i]))
                return false;
        return true;
    });

    std::atomic<bool> stopUi{false}, recordUi{false};
    std::map<int32_t, float> lastSet;
    std::thread ui([&] {
        std::mt19937 random(24);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!stopUi.load()) {
            const int32_t index = indices[random() % indices.size()];
            const float v = value(random);
            e->setParameter(e, index, v);
            if (recordUi.load())
                lastSet[index] = v;
        }
    });

    std::string chunk;
    int32_t rounds = 0;
    for (const auto end = Clock::now() + kRun; Clock::now() < end || rounds < kMinRounds; ++rounds) {
        void* data = nullptr;
        const auto size = static_cast<int32_t>(TestHost::dispatch(e, op::kGetChunk, 0, 0, &data));
        ASSERT_GT(size, 0);
        if (chunk.empty())
            chunk.assign(static_cast<const char*>(data), static_cast<size_t>(size));
        if (rounds % 3 == 1) {
            ASSERT_EQ(TestHost::dispatch(e, op::kSetChunk, 0, static_cast<intptr_t>(chunk.size()), chunk.data()), 1);
        }
        if (rounds % 5 == 2)
            TestHost::dispatch(e, op::kSetProgram, 0, rounds % 8);
        for (int32_t index : indices) {
            const float shown = e->getParameter(e, index);
            ASSERT_TRUE(std::isfinite(shown)) << index;
            (void)TestHost::text(e, op::kGetParamDisplay, index);
        }
        (void)TestHost::text(e, op::kGetProgramName);
    }
    // The engine timer applies the last program change; the UI thread's values that count come
    // after it. On a loaded machine the timer can run late, so the program must have stayed the
    // same for a while before they are recorded.
    programChanges = false;
    audio.waitBlocks(3);
    std::string program = TestHost::text(e, op::kGetProgramName);
    for (auto steady = Clock::now(), end = steady + std::chrono::seconds(20); Clock::now() < end;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string now = TestHost::text(e, op::kGetProgramName);
        if (now != program) {
            program = now;
            steady = Clock::now();
        } else if (Clock::now() - steady > std::chrono::milliseconds(500)) {
            break;
        }
    }
    recordUi = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopUi = true;
    ui.join();
    audio.waitBlocks(3);
    audio.finish();
    EXPECT_GE(rounds, kMinRounds);
    EXPECT_EQ(audio.badBlocks(), 0);

    void* data = nullptr;
    const auto size = static_cast<int32_t>(TestHost::dispatch(e, op::kGetChunk, 0, 0, &data));
    ASSERT_GT(size, 0);
    const std::string saved(static_cast<const char*>(data), static_cast<size_t>(size));
    AEffect* copy = host.start(48000.0f, 128);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(TestHost::dispatch(copy, op::kSetChunk, 0, static_cast<intptr_t>(saved.size()), const_cast<char*>(saved.data())), 1);
    ASSERT_FALSE(lastSet.empty());
    size_t exact = 0;
    for (const auto& [index, value] : lastSet) {
        const float shown = e->getParameter(e, index), restored = copy->getParameter(copy, index);
        EXPECT_NEAR(restored, shown, 2e-3f) << "parameter " << index << " in the state";
        // Stepped parameters show the step the value rounds to, continuous ones the value.
        exact += std::abs(shown - value) < 1e-4f;
    }
    EXPECT_GT(exact, lastSet.size() / 2) << "of " << lastSet.size() << " parameters";

    // The programs were there: a change names its program.
    TestHost::sendMidi(e, {{0xC0, 5, 0}});
    std::string name;
    for (int i = 0; i < 400 && name.find("program 5") == std::string::npos; ++i) {
        TestHost::render(e, 128, 128);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        name = TestHost::text(e, op::kGetProgramName);
    }
    EXPECT_NE(name.find("program 5"), std::string::npos) << name;
}
