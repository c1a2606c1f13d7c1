/*
 * Renders host blocks of any length through a routine that works in 16-frame ticks, and spreads
 * the engine buffers over the channels of several output buses. The manager sets the routine, its
 * record, the buffer count and the target gain before each render(), which cuts the block into
 * chunks, dispatches their events, calls the routine and copies the result out. Frames rendered
 * past the block's end wait in outLatency and lead the next block; the two latency counters add up
 * to kLatency. Copies look buffers up by kind and channel and skip a channel that lacks one.
 */
#include "engine/manager/AM_MultiChannelRenderer.h"

#include <algorithm>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_ChannelRouting.h"
#include "engine/manager/AM_HostInfo.h"
#include "engine/manager/AM_Transport.h"

AM_MultiChannelRenderer::AM_MultiChannelRenderer() {
    for (int32_t c = 0; c < kChannels; ++c)
        outputToEngine[static_cast<size_t>(c)] = c;
    channelsPerBus.fill(0);
    channelsPerBus[0] = 2;
}

void AM_MultiChannelRenderer::reset() {
    for (auto& run : inLatency)
        run.fill(0.0f);
    for (auto& run : outLatency)
        run.fill(0.0f);
    inLatencyCounter = 0;
    outLatencyCounter = kLatency;
    // A negative gain means that none has been applied yet, so applyGain starts at the target
    // instead of moving towards it.
    gain = -1.0f;
}

void AM_MultiChannelRenderer::setChannelsPerBus(int32_t bus, int32_t channels) {
    if (bus >= 0 && bus < kChannels)
        channelsPerBus[static_cast<size_t>(bus)] = std::clamp(channels, 0, kChannels);
}

int32_t AM_MultiChannelRenderer::getChannelsPerBus(int32_t bus) const {
    return bus >= 0 && bus < kChannels ? channelsPerBus[static_cast<size_t>(bus)] : 0;
}

// Any buffer number is accepted, as getBuffer checks it against busCount when it is used.
void AM_MultiChannelRenderer::setOutputChannel(int32_t channel, int32_t engineBuffer) {
    if (channel >= 0 && channel < kChannels)
        outputToEngine[static_cast<size_t>(channel)] = engineBuffer;
}

int32_t AM_MultiChannelRenderer::channelCount() const {
    int32_t total = 0;
    for (int32_t n : channelsPerBus)
        total += n;
    // The buses together can ask for more than kChannels, while the arrays indexed by channel hold
    // no more than that.
    return std::min(total, kChannels);
}

int32_t AM_MultiChannelRenderer::capacity(int32_t kind, const AM_HostInfo* h) {
    switch (kind) {
    case kInLatency: case kOutLatency: return kLatency;
    case kInput: case kOutput: return std::max(h->framesInBlock, 0);
    default: return AM_HostInfo::kBusFrames;
    }
}

float* AM_MultiChannelRenderer::getBuffer(int32_t kind, int32_t channel, AM_HostInfo* h) {
    if (h == nullptr || channel < 0 || channel >= kChannels)
        return nullptr;
    const auto c = static_cast<size_t>(channel);
    switch (kind) {
    case kInLatency: return h->inputs[c] != nullptr ? inLatency[c].data() : nullptr;
    case kOutLatency: return h->outputs[c] != nullptr ? outLatency[c].data() : nullptr;
    case kInput: return h->inputs[c];
    case kOutput: return h->outputs[c];
    case kAudioIn:
        return h->channelBuffers != nullptr && channel < busCount ? h->channelBuffers + AM_HostInfo::kBusFrames * channel
                                                                  : nullptr;
    case kAudioOut: {
        const int32_t e = outputToEngine[c];
        return h->channelBuffers != nullptr && e >= 0 && e < busCount ? h->channelBuffers + AM_HostInfo::kBusFrames * e
                                                                      : nullptr;
    }
    default: return nullptr;
    }
}

void AM_MultiChannelRenderer::copyBuffers(int32_t fromKind, int32_t fromOffset, int32_t toKind, int32_t count,
                                          AM_HostInfo* h, int32_t toOffset) {
    // Never past either buffer, whatever the caller's arithmetic.
    count = std::min({count, capacity(fromKind, h) - fromOffset, capacity(toKind, h) - toOffset});
    if (count <= 0 || fromOffset < 0 || toOffset < 0)
        return;
    const float* previous = nullptr;
    const int32_t channels = channelCount();
    for (int32_t c = 0; c < channels; ++c) {
        const float* from = getBuffer(fromKind, c, h);
        float* to = getBuffer(toKind, c, h);
        // Neighbouring channels may share one host buffer; it is then written once, with the data
        // of the first of them.
        if (from == nullptr || to == nullptr || to == previous)
            continue;
        // Source and target can overlap when outLatency is moved down within itself, so memcpy
        // would not do.
        std::memmove(to + toOffset, from + fromOffset, sizeof(float) * static_cast<size_t>(count));
        previous = to;
    }
}

void AM_MultiChannelRenderer::applyGain(AM_HostInfo* h, float target) {
    const int32_t N = std::max(h->framesInBlock, 0);
    if (gain < 0.0f)
        gain = target;
    const float g = N > 0 ? gain + (target - gain) / static_cast<float>(N) : target;
    const int32_t channels = channelCount();
    for (int32_t c = 0; c < channels; ++c) {
        float* out = h->outputs[c];
        if (out == nullptr)
            continue;
        // A buffer shared by several channels must get the gain once: a second pass would turn 0.5
        // into 0.25. Unlike the test in copyBuffers, this one compares with all earlier channels.
        bool seen = false;
        for (int32_t b = 0; b < c && !seen; ++b)
            seen = h->outputs[b] == out;
        if (seen)
            continue;
        for (int32_t i = 0; i < N; ++i)
            out[i] *= g;
    }
    gain = target;
}

int32_t AM_MultiChannelRenderer::render(AM_AudioMan* manager, AM_HostInfo* h) {
    const int32_t N = std::max(h->framesInBlock, 0);
    // Counts that do not add up to kLatency restart as after a reset: no input held and a full run
    // owed.
    if (inLatencyCounter + outLatencyCounter != kLatency) {
        inLatencyCounter = 0;
        outLatencyCounter = kLatency;
    }
    int32_t P = N + inLatencyCounter;
    framesLeft = N;
    inputPosition = 0;
    // The first owed frames belong at the start of the block, so new output begins behind them.
    outputPosition = outLatencyCounter;

    // The loop renders every whole tick of the frames that have arrived; the rest of the input
    // waits. It is kept now, before an in-place host's input is overwritten by output.
    const int32_t toRender = P >= 16 ? P & ~15 : 0;
    const int32_t waiting = P - toRender;
    const int32_t held = toRender > 0 ? 0 : inLatencyCounter;
    copyBuffers(kInput, N - (waiting - held), kInLatency, waiting - held, h, held);

    const int32_t workChannels = std::min(h->workChannels, busCount);
    int32_t rendered = 0, pendingFrom = 0, pendingCount = 0;
    while (P >= 16) {
        if (h->channelBuffers != nullptr)
            std::fill(h->channelBuffers, h->channelBuffers + AM_HostInfo::kBusFrames * workChannels, 0.0f);
        const int32_t chunk = std::min(AM_HostInfo::kBusFrames, P & ~15);
        inLatencyCounter = 0;
        advanceSwingClock(h, chunk);
        manager->dispatchEvents(rendered, rendered + chunk);
        // Taken before P is reduced, so the count includes the ticks of this chunk.
        h->ticksLeftInBlock = P / 16;
        if (!treeAway && routine != nullptr) {
            int32_t firstTick = 0, ticks = manager->getFadeCount() < 4 ? 1 : chunk / 16;
            routine(&firstTick, &ticks, &record, h);
        }
        // Only as much as the block still has room for goes straight out. If a block of 40 frames
        // has 8 owed and one chunk renders 48, 32 go out here and 16 wait.
        const int32_t direct = std::clamp(N - outputPosition, 0, chunk);
        copyBuffers(kAudioOut, 0, kOutput, direct, h, outputPosition);
        outputPosition += direct;
        // The waiting frames stay in the engine buffers until the loop is over, so only the last
        // chunk's values count; another pass would clear those buffers.
        pendingFrom = direct;
        pendingCount = chunk - direct;
        rendered += chunk;
        framesLeft -= chunk;
        P -= chunk;
        h->currentQuarter = h->nextQuarter;
        h->tickCount += static_cast<uint64_t>(h->ticksInSubBlock);
        h->swingStep += h->blockQuarters;
        h->blockStart = 0;
    }
    inLatencyCounter = P;

    // The output owed from the last block leads; what this block rendered beyond its end waits.
    outputPosition = 0;
    const int32_t fromLatency = std::min(outLatencyCounter, N);
    copyBuffers(kOutLatency, 0, kOutput, fromLatency, h, 0);
    // A block shorter than the owed run uses only its front. With 16 owed and N = 4, 12 frames
    // remain and move down to index 0, and new frames are stored behind them.
    const int32_t remaining = outLatencyCounter - fromLatency;
    if (fromLatency > 0 && remaining > 0)
        copyBuffers(kOutLatency, fromLatency, kOutLatency, remaining, h, 0);
    const int32_t stored = std::clamp(pendingCount, 0, kLatency - remaining);
    copyBuffers(kAudioOut, pendingFrom, kOutLatency, stored, h, remaining);
    outLatencyCounter = remaining + stored;

    // Applied to the finished host block, so waiting frames are stored without gain and get that
    // of the block they leave in.
    applyGain(h, targetGain);
    return rendered;
}
