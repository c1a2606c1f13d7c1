#include "instrument/AM_OfflineRender.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/manager/AM_Transport.h"
#include "engine/params/AM_MidiEvent.h"
#include "platform/AM_Thread.h"

AM_OfflineRender::AM_OfflineRender(Options options) : engine_(std::make_unique<VexaKT>(options.plugInId)) {
    engine_->setTimerThreadEnabled(options.timerThread);
    engine_->setHostName("vexakt-render");
    engine_->setPluginAPI("offline");
    engine_->engage();
    setSampleRate(options.sampleRate);
}

AM_OfflineRender::~AM_OfflineRender() {
    engine_->beforeDelete();
    engine_.reset();
}

void AM_OfflineRender::setSampleRate(double rate) {
    sampleRate_ = rate;
    AM_HostInfo* h = engine_->getHostInfo();
    h->sampleRate = static_cast<float>(rate);
    h->samplePeriod = static_cast<float>(1.0 / rate);
    h->sampleRateD = rate;
    h->samplePeriodD = 1.0 / rate;
    h->sampleRateInt = static_cast<int32_t>(rate);
    engine_->reset();
}

void AM_OfflineRender::noteOn(int32_t key, int32_t velocity, int32_t frame, int32_t channel) {
    engine_->processEvent(MIDI_NOTE, channel & 15, static_cast<float>(std::clamp(key, 0, 127)),
                          static_cast<float>(std::clamp(velocity, 1, 127)), frame);
}

void AM_OfflineRender::noteOff(int32_t key, int32_t frame, int32_t channel) {
    engine_->processEvent(MIDI_NOTE, channel & 15, static_cast<float>(std::clamp(key, 0, 127)), 0.0f, frame);
}

void AM_OfflineRender::controller(int32_t number, int32_t value, int32_t frame, int32_t channel) {
    const int32_t n = std::clamp(number, 0, 127);
    const float v = static_cast<float>(std::clamp(value, 0, 127));
    switch (n) {
    case 1:
        engine_->processEvent(MIDI_MODWHEEL, channel & 15, 1.0f, v / 127.0f, frame);
        return;
    case 64:
        engine_->processEvent(MIDI_SUSTAIN, channel & 15, 64.0f, v, frame);
        return;
    case 120:
    case 123:
        engine_->processEvent(MIDI_ALL_NOTES_OFF, channel & 15, 123.0f, v, frame);
        return;
    default:
        engine_->processEvent(MIDI_CONTROLLER, channel & 15, static_cast<float>(n), v / 127.0f, frame);
    }
}

void AM_OfflineRender::pitchBend(int32_t value14, int32_t frame, int32_t channel) {
    const float v = static_cast<float>(std::clamp(value14, 0, 16383) - 8192) / 8192.0f;
    engine_->processEvent(MIDI_PITCHBEND, channel & 15, 0.0f, v, frame);
}

void AM_OfflineRender::midiMessage(uint8_t status, uint8_t data1, uint8_t data2, int32_t frame) {
    const int32_t channel = status & 0x0F;
    const int32_t d1 = data1 & 0x7F, d2 = data2 & 0x7F;
    switch (status & 0xF0) {
    case 0x80:
        noteOff(d1, frame, channel);
        return;
    case 0x90:
        if (d2 == 0)
            noteOff(d1, frame, channel);
        else
            noteOn(d1, d2, frame, channel);
        return;
    case 0xA0:
        engine_->processEvent(MIDI_PRESSURE, channel, static_cast<float>(d1), static_cast<float>(d2) / 127.0f, frame);
        return;
    case 0xB0:
        controller(d1, d2, frame, channel);
        return;
    case 0xD0:
        engine_->processEvent(MIDI_PRESSURE, channel, -1.0f, static_cast<float>(d1) / 127.0f, frame);
        return;
    case 0xE0:
        pitchBend(d1 | (d2 << 7), frame, channel);
        return;
    default:
        return;
    }
}

void AM_OfflineRender::renderBlock(std::span<float> left, std::span<float> right) {
    const size_t n = std::min({left.size(), right.size(), static_cast<size_t>(kMaxBlock)});
    if (n == 0)
        return;
    // The engine timer's share of the work, between blocks, when it has no thread of its own.
    if (!engine_->timerRunning())
        engine_->serviceObjects();
    AM_Platform::ScopedFlushDenormals flush;
    AM_HostInfo* h = engine_->getHostInfo();
    h->framesInBlock = static_cast<int32_t>(n);
    h->outputs[0] = left.data();
    h->outputs[1] = right.data();
    h->tempo = tempo_;
    h->QuartersPerBar = 4.0f;
    const double quarter = static_cast<double>(frames_) / sampleRate_ * tempo_ / 60.0;
    setCurrentQuarter(h, quarter, std::floor(quarter / 4.0) * 4.0, playing_ ? 1 : 0);
    engine_->render();
    h->outputs[0] = h->outputs[1] = nullptr;
    if (playing_)
        frames_ += static_cast<int64_t>(n);
}

void AM_OfflineRender::settle() {
    std::array<float, 64> left{}, right{};
    const int64_t position = frames_;
    // Muted blocks, the reset, then a fade of about 2000 frames; a bound in case it never ends.
    for (int block = 0; block < 4096 && (block < 8 || engine_->getFadeGain() < 1.0f); ++block)
        renderBlock(left, right);
    frames_ = position;
}

int32_t AM_OfflineRender::parameterIndex(const char* module, const char* parameter) {
    const ParamInfo* p = engine_->findParameter(module, parameter);
    return p != nullptr ? p->ParamID : -1;
}

bool AM_OfflineRender::setParameter(const char* module, const char* parameter, float value) {
    const int32_t index = parameterIndex(module, parameter);
    if (index < 0)
        return false;
    engine_->setParameterValue(index, value, 0);
    return true;
}
