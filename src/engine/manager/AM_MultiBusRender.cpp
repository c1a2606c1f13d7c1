// The renders beside the stereo FIFO render: whole ticks without added latency, the FIFO render
// for up to 16 channels per bus, the multi-bus render and the bypass that keeps the latency.
// Audio thread only, except createBypassDelays.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>

#include "engine/manager/AM_AudioMan.h"
#include "engine/manager/AM_Transport.h"
#include "engine/objects/AM_StopWatch.h"
#include "engine/params/AM_ParaMan.h"
#include "engine/voices/AM_MainLoopCircuit.h"
#include "foundation/AM_Log.h"

namespace {

constexpr int32_t kBus = AM_HostInfo::kBusFrames;

// count host frames from position p, or zeros without a host channel or past the block's end.
inline void hostFrames(float* to, const float* from, int32_t p, int32_t count, int32_t N) {
    if (count <= 0)
        return;
    // begin is the number of zeros before the block starts and end the index where host data runs
    // out, both held within 0 to count. With p = 56, count = 16 and N = 64, 8 frames are copied
    // and 8 zeroed; a null channel makes end equal begin, so nothing is copied.
    const int32_t begin = std::clamp(-p, 0, count);
    const int32_t end = from != nullptr ? std::clamp(N - p, begin, count) : begin;
    std::fill(to, to + begin, 0.0f);
    if (end > begin)
        std::copy(from + p + begin, from + p + end, to + begin);
    std::fill(to + end, to + count, 0.0f);
}

}  // namespace

// Limited to 1 to 16 because the render functions index arrays of 16 entries with channel numbers
// below this count and check no further.
int32_t AM_AudioMan::busChannels() const { return std::clamp(processDescription.channelsPerBus, 1, 16); }

// Has to run in a block before inputMap, outputMap or passThrough is read. channelPositions
// borrows storage of routing_ and is set again after each route.
void AM_AudioMan::routeChannels() {
    AM_HostInfo* h = hostInfo;
    routing_.route(h->inputs, h->outputs, busChannels(), h->channelLayout, h->surroundOptions);
    h->channelPositions = routing_.speakerPositions.data();
}

// ---- whole ticks ----

void AM_AudioMan::renderWholeTicks() {
    // Every chunk takes the same path: inputs into the engine buffers, events, the root's
    // callback, then the outputs. All inputs the engine needs are copied before the chunk's
    // outputs are written, so a host that uses one buffer for both loses none of them.
    AM_HostInfo* h = hostInfo;
    const int32_t C = busChannels();
    int32_t N = std::max(h->framesInBlock, 0);
    if (N % 16 != 0) {
        AM_STD::log("ALERT! BUFFERSIZE %d mod 16 = %d, but not zero", N, N % 16);
        // Clearing the low four bits rounds down: 70 frames become 64 and the last 6 are zeroed.
        const int32_t whole = N & ~15;
        // The frames past the last whole tick are silent rather than whatever the host left.
        for (int32_t c = 0; c < C; ++c)
            if (h->outputs[c] != nullptr)
                std::fill(h->outputs[c] + whole, h->outputs[c] + N, 0.0f);
        N = whole;
        AM_STD::log("Turning it into %d frames", N);
        // Written back so that whatever reads the block length from the host info sees the
        // shortened block too.
        h->framesInBlock = N;
    }
    beginBlockRender(C, N);
    routeChannels();
    if (root != nullptr)
        keepRootRecord();

    const float target = rootOutputLevel() * 0.01f;
    const float startGain = outputGain;
    // Frame i, counted from 0, gets startGain + step * (i + 1), so the ramp arrives at the target
    // on the last frame. From 0.5 to 1.0 over 64 frames the step is 0.0078125: the first frame
    // gets 0.5078125 and the last 1.0. An empty block has no step.
    const float step = N > 0 ? (target - startGain) / static_cast<float>(N) : 0.0f;
    h->ticksLeftInBlock = N / 16;
    h->blockStart = 1;
    countDownParameterRefresh(N);

    const int32_t buses = workChannels + C;
    float* engine = h->channelBuffers;
    // A map entry outside 0 to C - 1 yields null, which the loop below turns into a silent input.
    auto hostInput = [h, C](int32_t m) -> const float* { return m >= 0 && m < C ? h->inputs[m] : nullptr; };
    auto hostSideChain = [h, C](int32_t m) -> const float* { return m >= 0 && m < C ? h->sideChains[m] : nullptr; };

    for (int32_t offset = 0; offset < N;) {
        const int32_t chunk = std::min(kBus, N - offset);
        advanceSwingClock(h, chunk);

        int32_t fed = 0;
        std::array<bool, 16> sideFed{};
        for (int32_t k = 0; k < C; ++k) {
            float* to = engine + kBus * k;
            const int32_t m = routing_.inputMap[static_cast<size_t>(k)];
            const float* in = hostInput(m);
            if (in == nullptr) {
                std::fill(to, to + chunk, 0.0f);
                continue;
            }
            const float* sc = hostSideChain(m);
            // The side chain of engine input k goes into buffer C + k: with six channels, input 2
            // has its side chain in buffer 8. A missing main input has already left this pass, so
            // its side chain is not used either.
            if (sc != nullptr && C + k < buses) {
                std::copy(sc + offset, sc + offset + chunk, engine + kBus * (C + k));
                sideFed[static_cast<size_t>(k)] = true;
                ++fed;
            }
            std::copy(in + offset, in + offset + chunk, to);
            ++fed;
        }
        // The count of filled buffers, side chains included, rounded up to an even number: 3
        // becomes 4.
        rootRecord.inputChannel = static_cast<uint8_t>((fed + 1) & ~1);
        // Every other buffer the tree reads starts silent, as in the FIFO render.
        for (int32_t b = C; b < workChannels; ++b)
            if (b - C >= C || !sideFed[static_cast<size_t>(b - C)])
                std::fill(engine + kBus * b, engine + kBus * (b + 1), 0.0f);

        dispatchEvents(offset, offset + chunk);
        // At this point the first C buffers hold the dry input. With no tree to overwrite them
        // they are cleared, or the input would come out through the output map.
        if (loadActive || rootRecord.callback == nullptr) {
            std::fill(engine, engine + kBus * C, 0.0f);
        } else {
            int32_t firstTick = 0, ticks = fadeCount < 4 ? 1 : chunk / 16;
            rootRecord.callback(&firstTick, &ticks, &rootRecord, h);
        }

        for (int32_t c = 0; c < C; ++c) {
            float* out = h->outputs[c];
            if (routing_.passThrough[static_cast<size_t>(c)] != 0) {
                // Without latency to match, the channel's own input passes unchanged; an
                // in-place host already has it there.
                const float* in = h->inputs[c];
                if (out != nullptr && in != out) {
                    if (in != nullptr)
                        std::copy(in + offset, in + offset + chunk, out + offset);
                    else
                        std::fill(out + offset, out + offset + chunk, 0.0f);
                }
                continue;
            }
            const int32_t e = routing_.outputMap[static_cast<size_t>(c)];
            // No engine buffer belongs to this output, so it is made silent instead of keeping
            // what the host left there.
            if (e < 0 || e >= buses) {
                if (out != nullptr)
                    std::fill(out + offset, out + offset + chunk, 0.0f);
                continue;
            }
            const float* from = engine + kBus * e;
            if (out == nullptr)
                continue;
            for (int32_t j = 0; j < chunk; ++j)
                out[offset + j] = from[j] * (startGain + step * static_cast<float>(offset + j + 1));
        }

        offset += chunk;
        // The clock moves on only after the callback, so the tree sees the position its sub-block
        // starts at. blockStart is 1 for the first sub-block alone.
        h->currentQuarter = h->nextQuarter;
        h->tickCount += static_cast<uint64_t>(h->ticksInSubBlock);
        h->swingStep += h->blockQuarters;
        h->blockStart = 0;
    }

    // Takes the target itself, so rounding in the ramp does not carry over into the next block.
    outputGain = target;
    sanitizeOutputs(C, N);
    finishBlockRender(N, C, N);
}

// ---- the FIFO render for up to 16 channels ----

void AM_AudioMan::renderSurround() {
    // One FIFO holds input not yet rendered, another holds rendered frames not yet sent; their
    // counts add up to 16, which is the constant delay. Below, R counts the frames still to
    // render, L the host input not yet taken and W the output positions still to fill.
    AM_HostInfo* h = hostInfo;
    const int32_t C = busChannels();
    const int32_t N = std::max(h->framesInBlock, 0);
    beginBlockRender(C, N);
    routeChannels();

    const int32_t buses = workChannels + C;
    float* engine = h->channelBuffers;
    // Per engine input k its host input and side chain; per host output c its engine buffer.
    std::array<const float*, 16> in{}, sc{};
    bool anySideChain = false;
    int32_t fed = 0;
    for (int32_t k = 0; k < C; ++k) {
        const int32_t m = routing_.inputMap[static_cast<size_t>(k)];
        if (m < 0 || m >= C || h->inputs[m] == nullptr)
            continue;
        in[static_cast<size_t>(k)] = h->inputs[m];
        ++fed;
        if (h->sideChains[m] != nullptr && C + k < buses) {
            sc[static_cast<size_t>(k)] = h->sideChains[m];
            anySideChain = true;
            ++fed;
        }
    }
    // Buffers from here up are cleared before each tree call. With a side chain the input loop
    // also fills buffers C to 2C - 1, so for six channels the clearing starts at 12 instead of 6.
    const int32_t firstUnfed = anySideChain ? ((2 * C + 1) & ~1) : ((C + 1) & ~1);

    if (root != nullptr) {
        keepRootRecord();
        rootRecord.inputChannel = static_cast<uint8_t>((fed + 1) & ~1);
    }
    const float target = rootOutputLevel() * 0.01f;
    int32_t O = outFifoCount;
    // If the two counts do not add up to 16, the output count wins and the input count is set to
    // fit it.
    if (inFifoCount + O != 16)
        inFifoCount = 16 - O;
    sideChainFifoCount_ = inFifoCount;
    // The waiting O frames cover the start of the block, so only the rest needs rendering. With N
    // = 10 and O = 16, R is -6: the loop is skipped, 10 frames leave the output FIFO and 10 input
    // frames are stored.
    int32_t R = N - O;
    const float step = rampStep(target, renderedFrames(R));
    float g = outputGain;
    if (R <= 0)
        outFifoCount = O - N;
    h->ticksLeftInBlock = R > 0 ? R / 16 : 0;
    h->blockStart = 1;
    countDownParameterRefresh(R);

    // fifoBuffers is laid out in runs of kBus floats: C runs for the outputs, then C for the
    // inputs, then C for the side chains. The start of the last two groups therefore depends on C.
    auto outFifo = [this](int32_t c) { return fifoBuffers + kBus * c; };
    auto inFifo = [this, C](int32_t k) { return fifoBuffers + kBus * (C + k); };
    auto scFifo = [this, C](int32_t k) { return fifoBuffers + kBus * (2 * C + k); };
    auto engineOutput = [this, buses](int32_t c) -> int32_t {
        if (routing_.passThrough[static_cast<size_t>(c)] != 0)
            return -1;
        const int32_t e = routing_.outputMap[static_cast<size_t>(c)];
        return e >= 0 && e < buses ? e : -1;
    };

    int32_t W = N, L = N, done = 0, n = kBus;
    while (R > 0) {
        // Only the last sub-block is shorter, and it is rounded up to whole ticks, so it may
        // render past the end of the block: R = 20 gives n = 32 and leaves R at -12.
        if (R < kBus)
            n = (R + 15) & ~15;
        const int32_t start = done;
        done += n;
        R -= n;
        advanceSwingClock(h, n);

        const int32_t I = inFifoCount;
        const int32_t fresh = std::max(n - I, 0);
        const int32_t position = N - L;
        L -= fresh;
        const int32_t kept = L <= 16 ? std::max(L, 0) : I;
        for (int32_t k = 0; k < C; ++k) {
            const auto s = static_cast<size_t>(k);
            float* to = engine + kBus * k;
            std::copy(inFifo(k), inFifo(k) + I, to);
            hostFrames(to + I, in[s], position, fresh, N);
            // Put aside before any output is written: in a buffer shared by input and output, this
            // sub-block's output reaches as far as the input read up to here and would overwrite
            // these frames.
            hostFrames(inFifo(k), in[s], position + fresh, kept, N);
            if (sc[s] != nullptr) {
                float* side = engine + kBus * (C + k);
                std::copy(scFifo(k), scFifo(k) + I, side);
                hostFrames(side + I, sc[s], position, fresh, N);
                hostFrames(scFifo(k), sc[s], position + fresh, kept, N);
            } else if (anySideChain && C + k < buses) {
                std::fill(engine + kBus * (C + k), engine + kBus * (C + k + 1), 0.0f);
            }
        }
        inFifoCount = sideChainFifoCount_ = kept;
        L -= kept;
        for (int32_t b = firstUnfed; b < workChannels; ++b)
            std::fill(engine + kBus * b, engine + kBus * (b + 1), 0.0f);

        // The range counts rendered frames, not output positions: the first frame rendered in this
        // block leaves at position O.
        dispatchEvents(start, start + n);
        if (loadActive || rootRecord.callback == nullptr) {
            std::fill(engine, engine + kBus * C, 0.0f);
        } else {
            int32_t firstTick = 0, ticks = fadeCount < 4 ? 1 : n / 16;
            rootRecord.callback(&firstTick, &ticks, &rootRecord, h);
        }

        // The frames rendered earlier go out first; the sub-block's tail waits in the FIFO.
        const int32_t outAt = N - W;
        W -= O;
        int32_t k = n - O, nextO = O;
        // A rounded-up sub-block can have more new frames than the block has positions left. With
        // N = 20, O = 0 and n = 32, k becomes 20 and the other 12 frames wait.
        if (W < k) {
            nextO = n - W;
            k = W;
        }
        const int32_t newAt = N - W;
        for (int32_t c = 0; c < C; ++c) {
            const int32_t e = engineOutput(c);
            float* fifo = outFifo(c);
            float* out = routing_.passThrough[static_cast<size_t>(c)] != 0 ? nullptr : h->outputs[c];
            const float* from = e >= 0 ? engine + kBus * e : nullptr;
            // The old tail must leave the FIFO before the loop below stores the new one in the
            // same place.
            if (out != nullptr)
                std::copy(fifo, fifo + O, out + outAt);
            // Each channel starts again from g, which advances once per sub-block, so all channels
            // share one ramp. Frames stored in the FIFO already carry their gain and get no
            // further factor when they leave.
            float gc = g;
            for (int32_t i = 0; i < k; ++i) {
                if (out != nullptr)
                    out[newAt + i] = from != nullptr ? from[i] * gc : 0.0f;
                gc += step;
            }
            for (int32_t i = k; i < n; ++i) {
                fifo[i - k] = from != nullptr ? from[i] * gc : 0.0f;
                gc += step;
            }
        }
        g += step * static_cast<float>(n);
        W -= k;
        O = nextO;

        h->currentQuarter = h->nextQuarter;
        h->tickCount += static_cast<uint64_t>(h->ticksInSubBlock);
        h->swingStep += h->blockQuarters;
        h->blockStart = 0;
    }

    // Reached only when no sub-block was rendered, since the last sub-block keeps all remaining
    // input. The new frames are appended behind those already waiting.
    if (L > 0) {
        const int32_t count = std::min(L, std::clamp(kBus - inFifoCount, 0, kBus));
        const int32_t position = N - L;
        for (int32_t k = 0; k < C; ++k) {
            const auto s = static_cast<size_t>(k);
            hostFrames(inFifo(k) + inFifoCount, in[s], position, count, N);
            if (sc[s] != nullptr)
                hostFrames(scFifo(k) + inFifoCount, sc[s], position, count, N);
        }
        inFifoCount += count;
        sideChainFifoCount_ = inFifoCount;
    }
    // The last W positions come from the front of the FIFO; the rest moves down so that the next
    // block finds its oldest frame at index 0. Channels without a host buffer move too, which
    // keeps all channels in step.
    if (W > 0) {
        const int32_t outAt = N - W;
        const int32_t count = std::min(W, kBus);
        for (int32_t c = 0; c < C; ++c) {
            float* fifo = outFifo(c);
            float* out = routing_.passThrough[static_cast<size_t>(c)] != 0 ? nullptr : h->outputs[c];
            if (out != nullptr)
                std::copy(fifo, fifo + count, out + outAt);
            std::copy(fifo + count, fifo + kBus, fifo);
        }
    }

    // Pass-through channels: their own input, 16 frames late like the engine's output. Done
    // after every input frame of the block has been read, so an in-place host loses nothing.
    const int32_t ringStart = passRingPosition_;
    for (int32_t c = 0; c < C; ++c) {
        float* out = h->outputs[c];
        if (routing_.passThrough[static_cast<size_t>(c)] == 0 || out == nullptr)
            continue;
        const float* from = h->inputs[c];
        std::array<float, 16>& ring = passRing_[static_cast<size_t>(c)];
        int32_t p = ringStart;
        for (int32_t i = 0; i < N; ++i) {
            // The input is read before out[i] is written, as both may be the same buffer. Reading
            // the slot before refilling it makes the delay the full 16 frames of the ring.
            const float x = from != nullptr ? from[i] : 0.0f;
            out[i] = ring[static_cast<size_t>(p)];
            ring[static_cast<size_t>(p)] = x;
            p = (p + 1) & 15;
        }
    }
    // All rings share this position, so it advances once per block: from 10, a block of 20 frames
    // leads to 30 & 15 = 14.
    passRingPosition_ = (ringStart + N) & 15;

    // Derived from the input count, which restores the sum of 16 that the next block starts from.
    outFifoCount = 16 - inFifoCount;
    outputGain = g;
    sanitizeOutputs(C, N);
    finishBlockRender(done, C, N);
}

// ---- several output buses ----

void AM_AudioMan::renderMultiChannel() {
    AM_HostInfo* h = hostInfo;
    const int32_t N = std::max(h->framesInBlock, 0);
    // Done ahead of the bypass test, so the queue is swapped and sorted in bypassed blocks too.
    queue_.swap();
    queue_.sortTaken();
    if (bypass.load(std::memory_order_relaxed))
        return;
    resetsThisBlock.store(0);
    if (metaTablesDirty.load(std::memory_order_acquire))
        beginBlock();
    beginBlockRender(2, N);

    AM_MultiChannelRenderer& r = multiRenderer_;
    // Cleared first, so that without a root no pointer from an earlier block remains. A null
    // routine makes the renderer skip the tree call.
    r.record = AM_ModuleRecord{};
    r.routine = nullptr;
    if (root != nullptr) {
        r.record.module = root;
        r.record.state = root->getChannelState(0);
        r.record.shared = root->getSharedState();
        r.routine = r.record.callback = root->getProcessCallback(h);
        r.record.inputChannel = 2;
    }
    r.targetGain = rootOutputLevel() * 0.01f;
    // During a load the renderer leaves the tree alone but still advances the clock, dispatches
    // events and keeps its latency counts.
    r.treeAway = loadActive;
    r.busCount = workChannels + busChannels();
    // Need not equal N: a block of 20 frames renders 16 with no input waiting and 32 with 12
    // frames waiting.
    const int32_t rendered = r.render(this, h);
    sanitizeOutputs(r.channelCount(), N);
    finishBlockRender(rendered, 2, N);
}

// ---- the bypass that keeps the latency ----

void AM_AudioMan::createBypassDelays(int32_t maxDelay) {
    // A power of two lets a mask wrap the positions. A maxDelay of 1000 becomes 1001 and then 1024
    // frames with mask 1023; the smallest ring has 16 frames, the largest 2097152.
    const auto frames = std::bit_ceil(static_cast<uint32_t>(std::clamp(maxDelay, 15, 1 << 20) + 1));
    const int32_t C = busChannels();
    for (int32_t c = 0; c < 16; ++c) {
        BypassDelay& d = bypassDelays_[static_cast<size_t>(c)];
        if (c >= C) {
            d = BypassDelay{};
            continue;
        }
        // make_unique zeroes the ring, so a delay begins with silence. The rings are used without
        // a lock, so neither renderBypassed nor feedBypassDelays may run during this call.
        d.ring = std::make_unique<float[]>(frames);
        d.mask = static_cast<int32_t>(frames) - 1;
        d.writePosition = 0;
        d.delay = 0;
        d.alerted = false;
    }
}

void AM_AudioMan::renderBypassed() {
    AM_STD::RealTimeThread realTime;
    AM_HostInfo* h = hostInfo;
    if (h == nullptr)
        return;
    const int32_t N = std::max(h->framesInBlock, 0);
    const int32_t L = std::max(processDescription.latency, 0);
    const int32_t C = busChannels();
    int32_t processed = 0;
    for (; processed < C; ++processed) {
        const float* in = h->inputs[processed];
        float* out = h->outputs[processed];
        // The first channel that lacks a buffer ends the loop; the channels after it are not
        // written, and processed keeps the count of those handled.
        if (in == nullptr || out == nullptr)
            break;
        BypassDelay& d = bypassDelays_[static_cast<size_t>(processed)];
        if (d.ring == nullptr) {
            // No line was made: the input passes without its delay rather than not at all.
            if (in != out)
                std::copy(in, in + N, out);
            continue;
        }
        d.delay = L;
        // A longer latency is cut to mask frames, the most the ring can delay. alerted limits this
        // to one log line per channel until createBypassDelays makes a new ring.
        if (L > d.mask) {
            if (!d.alerted)
                AM_STD::log("ALERT! sampleDelay::set(): inLen (%d) >= mask (%d)", L, d.mask);
            d.alerted = true;
            d.delay = d.mask;
        }
        // Written before it is read, so a delay of 0 is the input itself and the longest delay
        // is the whole ring.
        for (int32_t i = 0; i < N; ++i) {
            d.ring[static_cast<size_t>(d.writePosition)] = in[i];
            // The mask also wraps a negative difference: position 2 with delay 5 and mask 15 gives
            // -3 & 15 = 13.
            out[i] = d.ring[static_cast<size_t>((d.writePosition - d.delay) & d.mask)];
            d.writePosition = (d.writePosition + 1) & d.mask;
        }
    }
    for (int32_t c = 0; c < 16; ++c) {
        const auto s = static_cast<size_t>(c);
        // Nothing is measured here: handled channels report 0 and all others -1.
        inRms[s] = outRms[s] = c < processed ? 0.0f : -1.0f;
        inPeak[s] = outPeak[s] = 0.0f;
    }
    inMarkedFrom_ = outMarkedFrom_ = 16;
}

// Records the input without writing output, so that a later renderBypassed continues with the most
// recent frames instead of silence or old sound. It has to see the input before an in-place render
// overwrites it, and a block that renderBypassed handles must not be fed as well, or its frames
// would enter the ring twice.
void AM_AudioMan::feedBypassDelays() {
    AM_HostInfo* h = hostInfo;
    if (h == nullptr)
        return;
    const int32_t N = std::max(h->framesInBlock, 0);
    const int32_t C = busChannels();
    for (int32_t c = 0; c < C; ++c) {
        const float* in = h->inputs[c];
        BypassDelay& d = bypassDelays_[static_cast<size_t>(c)];
        if (in == nullptr || d.ring == nullptr)
            continue;
        for (int32_t i = 0; i < N; ++i) {
            d.ring[static_cast<size_t>(d.writePosition)] = in[i];
            d.writePosition = (d.writePosition + 1) & d.mask;
        }
    }
}
