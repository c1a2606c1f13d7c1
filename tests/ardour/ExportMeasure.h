#pragma once
// What a listener would notice in an exported stereo file: level, partials and brightness of a
// stretch of time, and whether any sample is not finite or at full scale.
#include <cstddef>
#include <string>
#include <vector>

namespace vexa_ardour_test {

struct StereoFile {
    double rate = 0.0;
    std::vector<float> left, right;
    size_t frames() const { return left.size(); }
};

// The file's first two channels (a mono file gives the same channel twice); empty on failure.
StereoFile readWave(const std::string& path);

// A stretch of the file in seconds, both channels summed to mono.
std::vector<float> monoSegment(const StereoFile& file, double fromSeconds, double toSeconds);

double rmsDb(const std::vector<float>& x);
// The power-weighted mean frequency of the spectrum, in hertz.
double spectralCentroid(const std::vector<float>& x, double rate);

struct Partial {
    double hertz = 0.0;
    double level = 0.0;  // magnitude relative to the strongest partial
};
// The strongest spectral peaks above `floorHertz`, strongest first, refined between bins.
std::vector<Partial> strongestPartials(const std::vector<float>& x, double rate, size_t count,
                                       double floorHertz = 30.0);

// The power-weighted mean frequency and spread of the spectrum between two frequencies: where
// the partials of one note's fundamental lie, however the voices' drift and the chorus share
// the power between them.
struct BandPitch {
    double hertz = 0.0;
    double spread = 0.0;  // standard deviation, in hertz
};
BandPitch bandPitch(const std::vector<float>& x, double rate, double lowHertz, double highHertz);

struct SampleFaults {
    size_t nonFinite = 0;
    size_t fullScale = 0;  // samples at or beyond 0 dBFS
    float peak = 0.0f;
};
SampleFaults sampleFaults(const StereoFile& file);

}  // namespace vexa_ardour_test
