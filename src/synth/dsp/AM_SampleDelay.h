#pragma once
// A power-of-two ring of samples with a settable delay, used to align signals by the plug-in's
// latency. The ring is filled and read by its owner through the positions below. Building
// allocates; setting the delay and touching the ring do not. One thread uses it at a time.
#include <cstdint>

class AM_SampleDelay {
public:
    // length is rounded up to a power of two (logged when it is not one).
    explicit AM_SampleDelay(int32_t length);
    ~AM_SampleDelay();
    AM_SampleDelay(const AM_SampleDelay&) = delete;
    AM_SampleDelay& operator=(const AM_SampleDelay&) = delete;

    // The delay becomes samples, limited to 0..mask; a request beyond the mask is logged.
    void setDelay(int32_t samples);

    int32_t delay() const { return delay_; }
    int32_t length() const { return length_; }
    int32_t mask() const { return mask_; }
    float* samples() { return buffer_; }
    const float* samples() const { return buffer_; }
    int32_t& writePosition() { return writePosition_; }
    int32_t& readPosition() { return readPosition_; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }

private:
    float* buffer_ = nullptr;
    int32_t delay_ = 0;
    int32_t length_ = 0;
    int32_t mask_ = 0;
    int32_t writePosition_ = 0;
    int32_t readPosition_ = 0;
    bool enabled_ = true;
};
