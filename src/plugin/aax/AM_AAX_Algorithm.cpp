/*
 * Runs the plug-in's audio for the AAX host: for each instance in the host's array it hands over
 * the MIDI, points the engine's host record at the audio buffers, writes the transport into the
 * same record and then renders. render takes no arguments, so the record has to be complete before
 * the call. A thread-local flag is up for the whole pass, and AM_AAX_inAlgorithmCall reads it to
 * tell a call made from within the pass from any other.
 */
#include "plugin/aax/AM_AAX_Algorithm.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/manager/AM_Transport.h"
#include "platform/AM_Thread.h"

namespace {

// Divisor for the loop positions, which do not use the tick rate reported by the transport: a
// loopEnd of 3840 becomes quarter 4.
constexpr double kLoopTicksPerQuarter = 960.0;

thread_local bool t_inAlgorithm = false;

// Flush-to-zero for the whole call, and the mark that notifications now come from the audio thread.
class CallScope {
public:
    // The earlier flag is kept and put back, so the end of a nested scope does not clear the mark
    // of the outer one.
    CallScope() : outer_(t_inAlgorithm) { t_inAlgorithm = true; }
    ~CallScope() { t_inAlgorithm = outer_; }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    AM_Platform::ScopedFlushDenormals denormals_;
    bool outer_;
};

void passMidi(const AM_AAX_AlgorithmContext& c, AM_AudioMan& engine, int32_t frames) {
    AAX_CMidiStream* stream = c.midiIn != nullptr ? c.midiIn->GetNodeBuffer() : nullptr;
    if (stream == nullptr || stream->mBuffer == nullptr)
        return;
    // Timestamps past the block are clamped to its last frame: with 64 frames, a packet stamped 70
    // is delivered at 63. An empty block puts everything at 0.
    const int32_t lastFrame = std::max(frames - 1, 0);
    for (uint32_t i = 0; i < stream->mBufferSize; ++i) {
        AAX_CMidiPacket& packet = stream->mBuffer[i];
        // The packet goes out unchanged and before the length check, so an empty one is still
        // passed through.
        if (c.midiOut != nullptr)
            c.midiOut->PostMIDIPacket(&packet);
        // The length is capped at the packet's own array, so the span below cannot reach past it.
        const uint32_t length = std::min<uint32_t>(packet.mLength, sizeof packet.mData);
        if (length == 0)
            continue;
        const auto time = static_cast<int32_t>(std::min<uint32_t>(packet.mTimestamp, static_cast<uint32_t>(lastFrame)));
        engine.receiveMidiBytes(std::span<const uint8_t>(packet.mData, length), time);
    }
}

void writeTransport(AM_HostInfo& info, const AAX_ITransport* transport, int32_t frames) {
    // These values hold when there is no transport: 120 bpm, 4/4, stopped at quarter 0.
    double tempo = 120.0;
    int64_t tick = 0, location = 0, loopStart = 0, loopEnd = 0, displayTicks = 0;
    uint32_t ticksPerQuarter = 0;
    int32_t bars = 0, beats = 1, numerator = 4, denominator = 4;
    bool playing = false, looping = false;
    if (transport != nullptr) {
        transport->IsTransportPlaying(&playing);
        transport->GetCurrentTempo(&tempo);
        transport->GetCurrentTickPosition(&tick);
        transport->GetTicksPerQuarter(&ticksPerQuarter);
        transport->GetCurrentNativeSampleLocation(&location);
        // Takes the sample location as input, so it has to follow the call that fetches it.
        transport->GetBarBeatPosition(&bars, &beats, &displayTicks, location);
        transport->GetCurrentMeter(&numerator, &denominator);
        transport->GetCurrentLoopPosition(&looping, &loopStart, &loopEnd);
    }
    // An unusable tempo is replaced, not clamped: 5 becomes 120, as do NaN and the infinities.
    if (!std::isfinite(tempo) || tempo < 10.0)
        tempo = 120.0;
    // The tick rate and the denominator are divisors below and must not be zero.
    if (ticksPerQuarter == 0)
        ticksPerQuarter = 192;
    if (denominator <= 0)
        denominator = 1;
    if (numerator <= 0)
        numerator = 4;
    // The transport counts beats from 1, the arithmetic below from 0.
    beats -= 1;
    const double quarter = static_cast<double>(tick) / ticksPerQuarter;

    info.cycleActive = looping ? 1 : 0;
    info.cycleStart = static_cast<double>(loopStart) / kLoopTicksPerQuarter;
    info.cycleEnd = static_cast<double>(loopEnd) / kLoopTicksPerQuarter;
    info.framesInBlock = frames;
    info.tempo = tempo;
    info.QuartersPerBar = static_cast<float>(numerator) * 4.0f / static_cast<float>(denominator);
    // Quarters since the start of the bar. The fourth beat in 6/8 gives 3 * 4 / 8 = 1.5, plus the
    // ticks beyond the beat; taken from the current quarter, this yields the quarter where the bar
    // began.
    const float intoBar = static_cast<float>(displayTicks) / static_cast<float>(ticksPerQuarter) +
                          static_cast<float>(beats) * 4.0f / static_cast<float>(denominator);
    setCurrentQuarter(&info, quarter, quarter - static_cast<double>(intoBar), playing ? 1 : 0);
}

void processInstance(const AM_AAX_AlgorithmContext& c, bool stereo) {
    AM_AudioMan* engine = c.engine != nullptr ? *c.engine : nullptr;
    if (engine == nullptr)
        return;  // the host has not reset the private data yet
    AM_HostInfo* info = engine->getHostInfo();
    if (info == nullptr)
        return;
    const int32_t frames = c.bufferLength != nullptr ? std::max(*c.bufferLength, 0) : 0;
    const int32_t bypass = c.bypass != nullptr ? *c.bypass : 0;
    const AAX_ITransport* transport = c.transport != nullptr ? c.transport->GetTransport() : nullptr;

    // MIDI is delivered before the output buffers are checked, so a block without outputs does not
    // lose its notes.
    passMidi(c, *engine, frames);

    // Cleared first, so no pointer from an earlier block stays in the record when this block lacks
    // a buffer.
    std::fill(std::begin(info->outputs), std::end(info->outputs), nullptr);
    std::fill(std::begin(info->inputs), std::end(info->inputs), nullptr);
    std::fill(std::begin(info->sideChains), std::end(info->sideChains), nullptr);
    // In mono, channels - 1 is 0, so both engine channels share the one host buffer.
    const int32_t channels = stereo ? 2 : 1;
    if (c.inputs != nullptr) {
        info->inputs[0] = c.inputs[0];
        info->inputs[1] = c.inputs[channels - 1];
        // The limit s <= channels is the index just after the main inputs, 1 in mono and 2 in
        // stereo; the one side-chain buffer feeds both sides.
        const int32_t s = c.sideChain != nullptr ? *c.sideChain : 0;
        // The side chain follows the main inputs in the host's array.
        if (engine->getProcessDescription()->inputBusses > 1 && s > 0 && s <= channels && c.inputs[s] != nullptr)
            info->sideChains[0] = info->sideChains[1] = c.inputs[s];
    }
    if (c.outputs == nullptr || c.outputs[0] == nullptr)
        return;
    info->outputs[0] = c.outputs[0];
    info->outputs[1] = c.outputs[channels - 1];

    writeTransport(*info, transport, frames);

    if (bypass != 0) {
        engine->renderBypassed();
    } else {
        engine->feedBypassDelays();
        engine->render();
    }
}

void processAll(void* const begin[], const void* end, bool stereo) {
    if (begin == nullptr || end == nullptr)
        return;
    CallScope scope;
    // The end is one past the last entry, so an empty array, with begin equal to end, runs
    // nothing.
    const auto* last = static_cast<void* const*>(end);
    for (void* const* instance = begin; instance < last; ++instance)
        if (*instance != nullptr)
            processInstance(*static_cast<const AM_AAX_AlgorithmContext*>(*instance), stereo);
}

}  // namespace

void AM_AAX_AlgorithmProcessMono(void* const inInstancesBegin[], const void* inInstancesEnd) {
    processAll(inInstancesBegin, inInstancesEnd, false);
}

void AM_AAX_AlgorithmProcessStereo(void* const inInstancesBegin[], const void* inInstancesEnd) {
    processAll(inInstancesBegin, inInstancesEnd, true);
}

bool AM_AAX_inAlgorithmCall() { return t_inAlgorithm; }
