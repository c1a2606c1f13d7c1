// Cost of one controller message on the thread that delivers MIDI: the controller events, the
// learn check and the walk over the assignment map that moves the assigned parameters, for an
// empty map, a typical one and a full one (1023 assignments spread over all controllers, so
// that about 8 of them match each message). Figures are per message.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/manager/AM_AudioMan.h"
#include "engine/messages/AM_PreferencesAudio.h"
#include "engine/params/AM_MidiAssignMap.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_Log.h"

namespace {

class MidiProduct : public AM_ParaManServices {
public:
    MidiProduct() : AM_ParaManServices(nullptr, 14) {
        std::strcpy(processDescription.folderName, "VexaKT");
        std::strcpy(processDescription.productName, "VexaKT");
        setTimerThreadEnabled(false);
    }
    void ensurePreferences() {
        if (preferences_ == nullptr)
            preferences_ = AM_PreferencesAudio::findOrCreate(getProductNames(), true, false);
    }
    MidiAssignMap& map() { return preferences_->getMidiAssignMap(); }
    int32_t swing() { return paraMan->getFirstFixedIndex() + AM_ParaMan::kSwing; }
};

void controllerMessages(benchmark::State& state) {
    AM_STD::setLogTap([](void*, std::string_view, bool) {}, nullptr);
    const int32_t assigns = static_cast<int32_t>(state.range(0));
    MidiProduct engine;
    engine.engage();
    engine.ensurePreferences();
    AM_HostInfo* h = engine.getHostInfo();
    h->sampleRate = 48000.0f;
    std::vector<float> left(64), right(64);
    h->framesInBlock = 64;
    h->outputs[0] = left.data();
    h->outputs[1] = right.data();
    MidiAssignMap& map = engine.map();
    map.removeAllAssigns();
    for (int32_t i = 0; i < assigns; ++i) {
        AM_MidiAssign a;
        a.channel = 0;
        a.controller = static_cast<uint8_t>(2 + i % 120);
        a.parameterId = engine.swing();
        a.mode = 1;
        a.type = static_cast<uint8_t>(i % 4 == 0 ? 0 : 2);
        map.addAssign(a);
    }
    int32_t n = 0;
    for (auto _ : state) {
        engine.handleControlChange(n % 16, 2 + n % 120, n % 128, 0);
        // The event queue holds 3072 events: a block now and then drains it, as the host's would.
        if (++n % 1024 == 0) {
            state.PauseTiming();
            engine.render();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    map.removeAllAssigns();
    AM_STD::setLogTap(nullptr, nullptr);
}

}  // namespace

BENCHMARK(controllerMessages)->Arg(0)->Arg(16)->Arg(1023);

BENCHMARK_MAIN();
