/*
 * Wraps kiss_fftr for real transforms of 2048 samples and converts between its complex bins and
 * the split layout. forward and inverse work on the caller's arrays, transform on the object's own
 * two buffers. They go through a local bin array, which is what lets input and output be the same
 * memory. The constructor makes the plans and buffers; a plan that could not be made stays null
 * and is tested before each transform.
 */
#include "synth/dsp/AM_FFT.h"

#include <cmath>
#include <cstring>

#include "foundation/AM_Log.h"
#include "foundation/AM_Memory.h"

namespace {

constexpr int32_t kPlanSizes[AM_FFT::kPlanCount] = {256, 512, 1024, 2048, 4096, 8192, 16384};

kiss_fftr_cfg makePlan(int32_t size, bool inverse) {
    kiss_fftr_cfg plan = kiss_fftr_alloc(size, inverse ? 1 : 0, nullptr, nullptr);
    if (plan == nullptr)
        AM_STD::log("ERROR: AM_FFT::AM_FFT() - no %s plan for %d points", inverse ? "inverse" : "forward", size);
    return plan;
}

float* makeBuffer() {
    auto* buffer = static_cast<float*>(AM_STD::allocMemory(AM_FFT::kSize * sizeof(float), "AM_FFT", __LINE__));
    std::memset(buffer, 0, AM_FFT::kSize * sizeof(float));
    return buffer;
}

void scale(float* data, float factor) {
    for (int32_t i = 0; i < AM_FFT::kSize; ++i) data[i] *= factor;
}

}  // namespace

AM_FFT::AM_FFT() {
    samples_ = makeBuffer();
    // The destructor doesn't run for an object whose constructor throws, so the first buffer must
    // be released here.
    try {
        spectrum_ = makeBuffer();
    } catch (...) {
        AM_STD::freeMemory(samples_, "AM_FFT", __LINE__);
        throw;
    }
    forward2048_ = makePlan(kSize, false);
    inverse2048_ = makePlan(kSize, true);
    for (int32_t i = 0; i < kPlanCount; ++i) {
        forwardPlans_[i] = makePlan(kPlanSizes[i], false);
        inversePlans_[i] = makePlan(kPlanSizes[i], true);
    }
}

AM_FFT::~AM_FFT() {
    kiss_fftr_free(forward2048_);
    kiss_fftr_free(inverse2048_);
    for (int32_t i = 0; i < kPlanCount; ++i) {
        kiss_fftr_free(forwardPlans_[i]);
        kiss_fftr_free(inversePlans_[i]);
    }
    AM_STD::freeMemory(samples_, "AM_FFT", __LINE__);
    AM_STD::freeMemory(spectrum_, "AM_FFT", __LINE__);
}

// The plan stays owned by this object. kiss_fftr uses work memory inside it, so two threads must
// not run the same plan at once, although this method is const.
kiss_fftr_cfg AM_FFT::forwardPlan(int32_t size) const {
    for (int32_t i = 0; i < kPlanCount; ++i)
        if (kPlanSizes[i] == size) return forwardPlans_[i];
    return nullptr;
}

kiss_fftr_cfg AM_FFT::inversePlan(int32_t size) const {
    for (int32_t i = 0; i < kPlanCount; ++i)
        if (kPlanSizes[i] == size) return inversePlans_[i];
    return nullptr;
}

void AM_FFT::unpack(const kiss_fft_cpx* bins, float* split) {
    // Bins 0 and 1024 of a real signal have no imaginary part, so 1025 bins fit in 2048 floats.
    // Bin 5 = (3, -4) becomes split[5] = 3 and split[1029] = 4.
    split[0] = bins[0].r;
    split[kBins] = -bins[kBins].r;
    for (int32_t k = 1; k < kBins; ++k) {
        split[k] = bins[k].r;
        split[kBins + k] = -bins[k].i;
    }
}

void AM_FFT::pack(const float* split, kiss_fft_cpx* bins) {
    bins[0] = {split[0], 0.0f};
    bins[kBins] = {-split[kBins], 0.0f};
    for (int32_t k = 1; k < kBins; ++k) bins[k] = {split[k], -split[kBins + k]};
}

void AM_FFT::forward(float* input, float* output) {
    if (output == nullptr) output = input;
    if (forward2048_ == nullptr) {
        std::memset(output, 0, kSize * sizeof(float));
        return;
    }
    kiss_fft_cpx bins[kBins + 1];
    kiss_fftr(forward2048_, input, bins);
    unpack(bins, output);
    // kiss_fftr doesn't scale, so a round trip multiplies by 2048; 1/1024 here and 0.5 in inverse
    // cancel that. A constant 1.0 gives 2 in element 0 and comes back as 1.
    scale(output, 1.0f / 1024.0f);
}

void AM_FFT::inverse(float* input, float* output) {
    if (output == nullptr) output = input;
    if (inverse2048_ == nullptr) {
        std::memset(output, 0, kSize * sizeof(float));
        return;
    }
    kiss_fft_cpx bins[kBins + 1];
    pack(input, bins);
    kiss_fftri(inverse2048_, bins, output);
    scale(output, 0.5f);
}

void AM_FFT::transform(bool inverse) {
    kiss_fft_cpx bins[kBins + 1];
    if (!inverse) {
        // Without a plan the target buffer keeps its old contents, whereas forward and inverse
        // clear their output.
        if (forward2048_ == nullptr) return;
        kiss_fftr(forward2048_, samples_, bins);
        unpack(bins, spectrum_);
        if (correction_) {
            for (int32_t i = 0; i <= 1022; ++i) spectrum_[i] *= 2.0f;
            // unpack stored the imaginary parts negated, so -2 doubles them and gives back the
            // sign kiss_fftr produced.
            for (int32_t i = kBins + 1; i < kSize; ++i) spectrum_[i] *= -2.0f;
        }
        return;
    }
    if (inverse2048_ == nullptr) return;
    // The corrected layout stores the imaginary parts with their signs the other way round.
    pack(spectrum_, bins);
    if (correction_)
        for (int32_t k = 1; k < kBins; ++k) bins[k].i = -bins[k].i;
    kiss_fftri(inverse2048_, bins, samples_);
}

void AM_FFT::magnitudeSpectrum(float* spectrum) {
    spectrum[kBins] = 0.0f;
    for (int32_t k = 0; k < kBins; ++k) {
        const float re = spectrum[k], im = spectrum[kBins + k];
        spectrum[k] = std::sqrt(re * re + im * im);
    }
}
