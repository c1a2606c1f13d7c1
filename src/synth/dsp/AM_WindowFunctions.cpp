/*
 * Evaluates each window as a short sum of cosines at whole multiples of one turn and tests the
 * results numerically. checkAllWindows passes a table of functions to checkWindow, and a static
 * initializer at the end triggers this through windowsCheckedAtLoad, which keeps the result for
 * later callers.
 */
#include "synth/dsp/AM_WindowFunctions.h"

#include <cmath>

#include "foundation/AM_Log.h"

namespace AM_math {

namespace {

constexpr double kTwoPi = 6.283185307179586;

double c(int k, double x) { return std::cos(k * kTwoPi * x); }

// At x = 0.5 the cosines alternate between -1 and 1, so the terms add up to 1 + 1.93 + 1.29 +
// 0.388 + 0.028 = 4.636; at the ends they cancel to 0.
double flatTopRaw(double x) {
    return 1.0 - 1.93 * c(1, x) + 1.29 * c(2, x) - 0.388 * c(3, x) + 0.028 * c(4, x);
}

}  // namespace

double window_hann(double x) { return 0.5 * (1.0 - c(1, x)); }

// The ends stay at 0.54 - 0.46 = 0.08 instead of reaching 0.
double window_hamming(double x) { return 0.54 - 0.46 * c(1, x); }

double window_blackman(double x) { return 0.42 - 0.5 * c(1, x) + 0.08 * c(2, x); }

double window_nuttall(double x) {
    return 0.355768 - 0.487396 * c(1, x) + 0.144232 * c(2, x) - 0.012604 * c(3, x);
}

double window_blackmann_nuttall(double x) {
    return 0.3635819 - 0.4891775 * c(1, x) + 0.1365995 * c(2, x) - 0.0106411 * c(3, x);
}

double window_blackmann_harris(double x) {
    return 0.35875 - 0.48829 * c(1, x) + 0.14128 * c(2, x) - 0.01168 * c(3, x);
}

double window_flatTop(double x) {
    // The divisor is the raw sum at the centre, so the window is exactly 1 there.
    static const double centre = flatTopRaw(0.5);
    return flatTopRaw(x) / centre;
}

bool checkWindow(WindowFunction window) {
    if (window == nullptr) window = window_hann;
    constexpr int kPoints = 200;
    float w[kPoints + 1];
    for (int i = 0; i <= kPoints; ++i) w[i] = static_cast<float>(window(static_cast<double>(i) / kPoints));
    // The negated comparison makes a NaN fail too. In single precision the tolerance admits one
    // step below 1 (about 6e-8) but none above it (about 1.2e-7).
    if (!(std::fabs(w[kPoints / 2] - 1.0f) < 1e-7f)) {
        AM_STD::log("Window center not 1, but %.10f instead", w[kPoints / 2]);
        return false;
    }
    // Pairs run from 0 with 200 to 99 with 101; the centre, 100, has no partner.
    for (int i = 0; i < kPoints / 2; ++i) {
        if (!(std::fabs(w[i] - w[kPoints - i]) < 1e-7f)) {
            AM_STD::log("Window not symmetric - pos %d is %.7f vs %.7f", i, w[i], w[kPoints - i]);
            return false;
        }
    }
    return true;
}

bool checkAllWindows() {
    struct Entry {
        WindowFunction window;
        const char* alert;
    };
    static constexpr Entry kWindows[] = {
        {window_hann, "ALERT: AM_math::window_hann window broken"},
        {window_hamming, "ALERT: AM_math::window_hamming window broken"},
        {window_blackman, "ALERT: AM_math::window_blackman window broken"},
        {window_nuttall, "ALERT: AM_math::window_nuttall window broken"},
        {window_blackmann_nuttall, "ALERT: AM_math::window_blackmann_nuttall window broken"},
        {window_blackmann_harris, "ALERT: AM_math::window_blackmann_harris window broken"},
        {window_flatTop, "ALERT: AM_math::window_flatTop window broken"},
    };
    for (const Entry& e : kWindows) {
        if (!checkWindow(e.window)) {
            AM_STD::logString(e.alert);
            return false;
        }
    }
    return true;
}

bool windowsCheckedAtLoad() {
    // The local static runs the checks on the first call, even one from another file's static
    // initializer, and concurrent callers wait for the result.
    static const bool passed = checkAllWindows();
    return passed;
}

namespace {
// A broken window is reported but does not stop the library from loading.
[[maybe_unused]] const bool windowsChecked = windowsCheckedAtLoad();
}  // namespace

}  // namespace AM_math
