#pragma once
// The fundamental of a rendered note, for the plug-in tests that check pitch.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vexa_plugin_test {

// The fundamental in hertz by normalised autocorrelation over length samples from `from`: the
// shortest lag that comes within a few percent of the best match (multiples of the period match
// as well as the period), refined around its peak. 0 when nothing matches.
inline double fundamental(const std::vector<float>& x, size_t from, size_t length, double rate) {
    const size_t minLag = static_cast<size_t>(rate / 2000.0), maxLag = static_cast<size_t>(rate / 60.0);
    if (x.size() < from + length + maxLag + 1)
        return 0.0;
    std::vector<double> score(maxLag + 1, 0.0);
    double best = 0.0;
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        double cross = 0.0, a = 0.0, b = 0.0;
        for (size_t i = from; i < from + length; ++i) {
            cross += static_cast<double>(x[i]) * x[i + lag];
            a += static_cast<double>(x[i]) * x[i];
            b += static_cast<double>(x[i + lag]) * x[i + lag];
        }
        score[lag] = a > 0.0 && b > 0.0 ? cross / std::sqrt(a * b) : 0.0;
        best = std::max(best, score[lag]);
    }
    for (size_t lag = minLag; lag <= maxLag; ++lag) {
        if (score[lag] < 0.95 * best)
            continue;
        while (lag < maxLag && score[lag + 1] > score[lag])
            ++lag;
        const double l = score[lag - 1], c = score[lag], r = score[lag + 1];
        const double shift = (l - 2 * c + r) != 0.0 ? 0.5 * (l - r) / (l - 2 * c + r) : 0.0;
        return rate / (static_cast<double>(lag) + shift);
    }
    return 0.0;
}

}  // namespace vexa_plugin_test
