// Cost of one editor tick while a host automates 64 published parameters in every block: the
// VST 3 processor of the product takes the automation on the audio side, the editor's tick
// (timed alone) shows the 64 new values in the knobs of a skin that holds them, and draws.
// Argument 0 times the values' road alone (marks taken, every knob told its value), 1 the whole
// tick with the drawing of the 64 knobs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/objects/AM_AudioObject.h"
#include "engine/objects/ParamInfo.h"
#include "platform/AM_Library.h"
#include "plugin/vst3/AM_VST3_Processor.h"
#include "plugin/vst3/AM_VST3_ViewInterface.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// An upper limit, not a promise: the skin loop stops at 64 accepted parameters but may run out of
// published ones earlier, so later code counts the queues instead of using this constant.
constexpr int32 kParameters = 64;
// Serves as the largest block announced in the set-up, the length of the output buffers and the
// frames asked for per call; the three must agree. At 48000 Hz, 256 frames are about 5.3 ms of
// audio.
constexpr int32 kFrames = 256;

// The host's run loop: the editor's timer is kept and fired by hand.
class Loop : public Linux::IRunLoop {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // The count is constant because the object lives on the benchmark's stack: a release must
    // never delete it, and it has to outlive the processor and the view that may hold it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override { return kResultOk; }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultOk; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        // The interval is the only thing that tells the editor's timer from others. Timers with
        // another interval are accepted but never fired, so this number has to match the one the
        // editor registers with; otherwise editorTimer stays null and the whole-tick case has
        // nothing to call.
        if (ms == 25)
            editorTimer = handler;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        // Compares first, so that taking away some other timer leaves the kept one in place.
        if (handler == editorTimer)
            editorTimer = nullptr;
        return kResultOk;
    }
    Linux::ITimerHandler* editorTimer = nullptr;
};

class Host : public IHostApplication {
public:
    explicit Host(Loop& loop) : loop_(loop) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        // The benchmark gives the view no plug frame, so this query on the host context is the
        // route it offers to the run loop.
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
            return loop_.queryInterface(iid, obj);
        if (FUnknownPrivate::iidEqual(iid, IHostApplication::iid) || FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName(String128 name) override {
        const char* text = "VexaKT Bench Host";
        // The bound includes the terminating zero: 17 characters and the zero fill 18 of the 128
        // places.
        for (size_t i = 0; i <= std::strlen(text); ++i)
            name[i] = char16(text[i]);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override {
        *obj = nullptr;
        return kNotImplemented;
    }

private:
    Loop& loop_;
};

// One point per parameter, at the block's start.
class Queue : public IParamValueQueue {
public:
    explicit Queue(ParamID id) : id_(id) {}
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    ParamID PLUGIN_API getParameterId() override { return id_; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
        if (index != 0)
            return kInvalidArgument;
        // Offset 0 makes the value count from the first frame of the block.
        offset = 0;
        value = value_;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kNotImplemented; }
    // Rewritten by the benchmark before each process call, so one queue serves all blocks without
    // a new allocation.
    ParamValue value_ = 0.0;

private:
    ParamID id_;
};

class Changes : public IParameterChanges {
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    int32 PLUGIN_API getParameterCount() override { return int32(queues.size()); }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
        // The pointer is only lent; the vector keeps ownership. An index below zero or past the
        // end gives null.
        return index >= 0 && index < getParameterCount() ? queues[size_t(index)].get() : nullptr;
    }
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }
    std::vector<std::unique_ptr<Queue>> queues;
};

// The names sit in fixed arrays, and strnlen stops at the array's size, so a name that fills its
// array without a terminating zero is still read within bounds.
std::string shortName(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void BM_EditorTickWhileTheHostAutomates64Parameters(benchmark::State& state) {
    unsetenv("DISPLAY");  // a headless editor window
    // The process id keeps benchmark processes running at the same time apart. Runs within one
    // process share the path, which is why the folder is removed at the end of each.
    const fs::path root = fs::temp_directory_path() / ("vexa-bench-editor-" + std::to_string(::getpid()));
    fs::create_directories(root / "VexaKT.data/Data/Scripts");
    std::ofstream(root / "VexaKT.so").put('\0');
    AM_Platform::setLibraryPathOverride(root / "VexaKT.so");

    Loop loop;
    Host host(loop);
    auto* processor = new AM_VST3_Processor_VeKT;
    processor->initialize(&host);
    ProcessSetup setup{kRealtime, kSample32, kFrames, 48000.0};
    processor->setupProcessing(setup);
    AM_AudioMan* engine = processor->getAudioMan();

    // A skin of 64 knobs on the first 64 published continuous parameters.
    Changes changes;
    std::string skin = "CONTROL type='Pane' name='Root' bounds='0 0 760 512'\n";
    // Here p walks the published parameters, while the number of queues counts the accepted ones;
    // skipped parameters therefore leave no gap in the knobs.
    for (int32_t p = 0; p < engine->getNumParameters(true) && int32(changes.queues.size()) < kParameters; ++p) {
        const ParamInfo* info = engine->getParamInfo(p, true);
        const AM_ModuleEntry* module = info != nullptr ? engine->getModule(info->ownerIndex) : nullptr;
        if (info == nullptr || module == nullptr || info->kind() != AM_ParamType::kContinuous)
            continue;
        // Must be read before the push_back below: it is both the knob's number and the index its
        // queue is about to get.
        const int32 k = int32(changes.queues.size());
        const std::string name = "K" + std::to_string(k);
        // Sixteen knobs to a row, 46 apart, rows 60 apart. Knob 17 gets x = 10 + 1 * 46 = 56 and y
        // = 10 + 1 * 60 = 70; the last, 63, ends at 740 by 230, inside the 760 by 512 pane.
        skin += "CONTROL type='Knob' name='" + name + "' parent='Root' bounds='" + std::to_string(10 + (k % 16) * 46) +
                " " + std::to_string(10 + (k / 16) * 60) + " 40 40'\n";
        skin += "PARAMETER control='" + name + "' port='Knob Value' module='" +
                shortName(module->shortName, sizeof(module->shortName)) + "' parameter='" +
                shortName(info->shortName, sizeof(info->shortName)) + "'\n";
        // The published index p, not k, is the parameter's id towards the processor, so the queue
        // moves the same parameter the skin line above names.
        changes.queues.push_back(std::make_unique<Queue>(ParamID(p)));
    }
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the view is created.
    std::ofstream(root / "VexaKT.data/Data/Scripts/EditorSetup.txt") << "ALTERNATIVE filename='Skin.txt' name='Bench'\n";
    std::ofstream(root / "VexaKT.data/Data/Scripts/Skin.txt") << skin;

    IPlugView* view = processor->createView("editor");
    view->attached(nullptr, kPlatformTypeX11EmbedWindowID);
    // An unchecked cast: it holds only while createView returns this very class.
    auto* editor = static_cast<AM_VST3_ViewInterface*>(view);
    const bool wholeTick = state.range(0) != 0;

    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = channels;
    ProcessData data{};
    data.numSamples = kFrames;
    data.symbolicSampleSize = kSample32;
    data.numOutputs = 1;
    data.outputs = &output;
    // The same object goes into every block; only the values inside its queues change.
    data.inputParameterChanges = &changes;

    int64_t block = 0;
    for (auto _ : state) {
        // The host's block: every parameter moves.
        ++block;
        // Block 1 gives 0.07 to queue 0 and 0.20 to queue 1. Each block adds 7 modulo 100, so no
        // parameter ever keeps its value from one block to the next, and the pattern repeats after
        // 100 blocks. Values stay within 0.00 to 0.99, inside the normalized range.
        for (size_t q = 0; q < changes.queues.size(); ++q)
            changes.queues[q]->value_ = double((block * 7 + int64_t(q) * 13) % 100) / 100.0;
        // Runs before the clock is read, so the audio side's work stays out of the result, yet it
        // must come first in every iteration to supply fresh values to show.
        processor->process(data);
        const auto start = std::chrono::steady_clock::now();
        if (wholeTick) {
            if (loop.editorTimer != nullptr)
                loop.editorTimer->onTimer();
        } else {
            // Skips the timer and hands the processor's view changes straight to the editor, which
            // leaves the drawing out.
            editor->showExternalChanges(processor->getViewChanges());
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Reports how many parameters were really automated; a figure below 64 means the times are not
    // comparable with a full run.
    state.counters["parameters"] = double(changes.queues.size());

    // The view goes before the processor that created it, and both before the loop and host, which
    // are locals and die last.
    view->removed();
    view->release();
    processor->terminate();
    processor->release();
    AM_Platform::setLibraryPathOverride({});
    // With an error code the removal does not throw, so a leftover folder cannot abort the
    // benchmark.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}
// Manual time makes the library count only the seconds passed to SetIterationTime, also when it
// decides how many iterations to run.
BENCHMARK(BM_EditorTickWhileTheHostAutomates64Parameters)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
