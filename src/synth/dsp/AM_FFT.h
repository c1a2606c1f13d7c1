#pragma once
// The framework's FFT object: real-FFT plans for 256 to 16384 points and two 2048-sample work
// buffers. Transforms 2048 samples to 1024 bins and back in the split layout:
//   [0]            real part of bin 0
//   [1..1023]      real parts of bins 1..1023
//   [1024]         real part of bin 1024 (Nyquist), sign inverted
//   [1025..2047]   imaginary parts of bins 1..1023, signs inverted
// Building and destroying allocate; the transforms do not. One object is used by one thread at
// a time.
#include <cstdint>

#include <kiss_fftr.h>

class AM_FFT {
public:
    static constexpr int32_t kSize = 2048;
    static constexpr int32_t kBins = kSize / 2;
    static constexpr int32_t kPlanCount = 7;  // 256, 512, ..., 16384

    AM_FFT();
    ~AM_FFT();
    AM_FFT(const AM_FFT&) = delete;
    AM_FFT& operator=(const AM_FFT&) = delete;

    // 2048 samples to the split layout, every element scaled by 1/1024. Without an output the
    // input array is transformed in place.
    void forward(float* input, float* output = nullptr);
    // Split spectrum to 2048 samples, every sample scaled by 0.5 (so forward then inverse is the
    // identity). In place without an output.
    void inverse(float* input, float* output = nullptr);
    // Between the object's own buffers, unscaled: sample buffer to spectrum buffer (forward) or
    // back (inverse). With the correction flag set, forward doubles elements 0..1022 and turns
    // 1025..2047 into -2 times their value; inverse reads 1025..2047 negated and leaves the
    // spectrum buffer as it was.
    void transform(bool inverse);
    // Replaces elements 0..1023 of a split spectrum by the magnitudes of bins 0..1023; the
    // Nyquist element 1024 is cleared first, so bin 0's magnitude is its real part's.
    static void magnitudeSpectrum(float* spectrum);

    float* sampleBuffer() { return samples_; }
    float* spectrumBuffer() { return spectrum_; }
    void setCorrection(bool on) { correction_ = on; }
    bool correction() const { return correction_; }

    // The plan for a power-of-two size of 256 to 16384; null for any other size.
    kiss_fftr_cfg forwardPlan(int32_t size) const;
    kiss_fftr_cfg inversePlan(int32_t size) const;

private:
    static void unpack(const kiss_fft_cpx* bins, float* split);
    static void pack(const float* split, kiss_fft_cpx* bins);

    bool correction_ = false;
    kiss_fftr_cfg forwardPlans_[kPlanCount] = {};
    kiss_fftr_cfg forward2048_ = nullptr;
    kiss_fftr_cfg inversePlans_[kPlanCount] = {};
    kiss_fftr_cfg inverse2048_ = nullptr;
    float* samples_ = nullptr;
    float* spectrum_ = nullptr;
};
