/*
 * Loads a wave file and reduces stretches of it to numbers that can be compared. readWave fills
 * two channels, monoSegment cuts a mono stretch from them, and the level and spectrum functions
 * take that stretch. The spectral functions share one windowed transform and use the sample rate
 * to turn its bin numbers into hertz. sampleFaults works on the stereo channels directly, because
 * averaging them could hide a full-scale sample in one. No state is kept between calls.
 */
#include "ardour/ExportMeasure.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>

#include <kiss_fftr.h>
#include <sndfile.h>

namespace vexa_ardour_test {

StereoFile readWave(const std::string& path) {
    StereoFile file;
    SF_INFO info{};
    SNDFILE* handle = sf_open(path.c_str(), SFM_READ, &info);
    if (handle == nullptr)
        return file;
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(handle, interleaved.data(), info.frames);
    sf_close(handle);
    file.rate = info.samplerate;
    const size_t channels = static_cast<size_t>(info.channels);
    // Goes by the frames really read, not the header's count, so a short read gives a shorter file
    // rather than a silent tail.
    for (sf_count_t i = 0; i < read; ++i) {
        const size_t at = static_cast<size_t>(i) * channels;
        file.left.push_back(interleaved[at]);
        file.right.push_back(interleaved[at + (channels > 1 ? 1 : 0)]);
    }
    return file;
}

std::vector<float> monoSegment(const StereoFile& file, double fromSeconds, double toSeconds) {
    // Times before the start or past the end are clamped, and a reversed range gives an empty
    // stretch. At 48000 Hz, 0.5 to 1.0 seconds takes frames 24000 to 47999.
    const size_t from = std::min(file.frames(), static_cast<size_t>(std::max(0.0, fromSeconds) * file.rate));
    const size_t to = std::min(file.frames(), static_cast<size_t>(std::max(0.0, toSeconds) * file.rate));
    std::vector<float> x;
    for (size_t i = from; i < to; ++i)
        x.push_back(0.5f * (file.left[i] + file.right[i]));
    return x;
}

double rmsDb(const std::vector<float>& x) {
    double sum = 0.0;
    for (float v : x)
        sum += static_cast<double>(v) * v;
    const double rms = x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
    // The floor keeps the logarithm finite: silence and an empty stretch both give -240 dB.
    return 20.0 * std::log10(std::max(rms, 1e-12));
}

namespace {

// Magnitudes of the Hann-windowed stretch, zero-padded to a power of two of at least 2^17
// points so that neighbouring partials a few hertz apart stay apart.
std::vector<double> magnitudes(const std::vector<float>& x, size_t& points) {
    // The caller needs the final size to place bin k at k * rate / points hertz. A stretch of
    // 100000 samples needs at least 200000 points and gets 262144.
    points = 1u << 17;
    while (points < 2 * x.size())
        points *= 2;
    std::vector<kiss_fft_scalar> in(points, 0.0f);
    const double n = static_cast<double>(x.size());
    // The half-sample offset makes the window symmetric over the stretch.
    for (size_t i = 0; i < x.size(); ++i)
        in[i] = static_cast<float>(x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / n)));
    std::vector<kiss_fft_cpx> out(points / 2 + 1);
    const std::unique_ptr<std::remove_pointer_t<kiss_fftr_cfg>, decltype(&kiss_fftr_free)> plan(
        kiss_fftr_alloc(static_cast<int>(points), 0, nullptr, nullptr), &kiss_fftr_free);
    kiss_fftr(plan.get(), in.data(), out.data());
    std::vector<double> m(out.size());
    for (size_t k = 0; k < out.size(); ++k)
        m[k] = std::hypot(static_cast<double>(out[k].r), static_cast<double>(out[k].i));
    return m;
}

}  // namespace

double spectralCentroid(const std::vector<float>& x, double rate) {
    if (x.empty())
        return 0.0;
    size_t points = 0;
    const std::vector<double> m = magnitudes(x, points);
    double weighted = 0.0, total = 0.0;
    // Bin 0 is left out so that a constant offset does not count as signal.
    for (size_t k = 1; k < m.size(); ++k) {
        weighted += m[k] * m[k] * static_cast<double>(k) * rate / static_cast<double>(points);
        total += m[k] * m[k];
    }
    return total > 0.0 ? weighted / total : 0.0;
}

std::vector<Partial> strongestPartials(const std::vector<float>& x, double rate, size_t count, double floorHertz) {
    std::vector<Partial> peaks;
    if (x.size() < 16)
        return peaks;
    size_t points = 0;
    const std::vector<double> m = magnitudes(x, points);
    const double binHertz = rate / static_cast<double>(points);
    // Starting at bin 2 or later and stopping one short of the end gives each candidate two
    // neighbours, neither of them bin 0.
    for (size_t k = std::max<size_t>(2, static_cast<size_t>(floorHertz / binHertz)); k + 1 < m.size(); ++k) {
        // Strict on the left only, so a top of two equal bins counts once, at its left bin.
        if (m[k] <= m[k - 1] || m[k] < m[k + 1])
            continue;
        // Parabola through the log magnitudes of the peak and its neighbours.
        const double l = std::log(m[k - 1] + 1e-30), c = std::log(m[k] + 1e-30), r = std::log(m[k + 1] + 1e-30);
        // With l = 1, c = 2 and r = 1.5, d is -1.5 and the shift is 1/6 of a bin towards the
        // stronger right neighbour.
        const double d = l - 2.0 * c + r;
        const double shift = d != 0.0 ? 0.5 * (l - r) / d : 0.0;
        peaks.push_back({(static_cast<double>(k) + shift) * binHertz, m[k]});
    }
    std::sort(peaks.begin(), peaks.end(), [](const Partial& a, const Partial& b) { return a.level > b.level; });
    // A window's side lobes are peaks too: keep one peak per few hertz.
    std::vector<Partial> kept;
    // Strongest first, so the weaker of two close peaks is dropped. The limit widens as the
    // stretch shortens: 4 Hz for one second, 8 Hz for half a second.
    for (const Partial& p : peaks) {
        if (kept.size() == count)
            break;
        const bool near = std::any_of(kept.begin(), kept.end(), [&](const Partial& q) {
            return std::abs(q.hertz - p.hertz) < 4.0 * rate / static_cast<double>(x.size());
        });
        if (!near)
            kept.push_back(p);
    }
    for (Partial& p : kept)
        p.level = kept.front().level > 0.0 ? p.level / kept.front().level : 0.0;
    return kept;
}

BandPitch bandPitch(const std::vector<float>& x, double rate, double lowHertz, double highHertz) {
    BandPitch pitch;
    if (x.size() < 16)
        return pitch;
    size_t points = 0;
    const std::vector<double> m = magnitudes(x, points);
    const double binHertz = rate / static_cast<double>(points);
    double power = 0.0, first = 0.0, second = 0.0;
    // The first bin is rounded down, so it can lie just below lowHertz.
    for (size_t k = static_cast<size_t>(lowHertz / binHertz); k < m.size() && static_cast<double>(k) * binHertz <= highHertz; ++k) {
        const double f = static_cast<double>(k) * binHertz, p = m[k] * m[k];
        power += p;
        first += p * f;
        second += p * f * f;
    }
    if (power <= 0.0)
        return pitch;
    pitch.hertz = first / power;
    // Mean square minus squared mean, held at zero against rounding. Equal power at 438 and 442 Hz
    // gives 440 Hz with a spread of 2.
    pitch.spread = std::sqrt(std::max(0.0, second / power - pitch.hertz * pitch.hertz));
    return pitch;
}

SampleFaults sampleFaults(const StereoFile& file) {
    SampleFaults faults;
    for (const std::vector<float>* channel : {&file.left, &file.right})
        for (float v : *channel) {
            // Infinities and NaNs are counted here alone, which keeps the peak finite. Channels
            // are counted separately, so a mono file's samples count twice.
            if (!std::isfinite(v)) {
                ++faults.nonFinite;
                continue;
            }
            faults.peak = std::max(faults.peak, std::abs(v));
            if (std::abs(v) >= 1.0f)
                ++faults.fullScale;
        }
    return faults;
}

}  // namespace vexa_ardour_test
