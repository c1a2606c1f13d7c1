#pragma once
// Writes a RIFF/WAVE file of 32-bit float samples (48000 Hz, mono), as used for wavetable
// exports. The sizes in the header are brought up to date after every write. The file is
// written under a temporary name beside the target and only takes the target's name when
// finish() succeeds, so a failed or abandoned write never leaves a partial file (and never
// spoils an older file of that name). One thread uses a writer at a time; never the audio thread.
#include <cstdint>
#include <filesystem>
#include <fstream>

class WaveFileWriter {
public:
    static constexpr int32_t kHeaderSize = 44;
    static constexpr float kSampleLimit = 8.0f;

    WaveFileWriter() = default;
    ~WaveFileWriter();  // an unfinished file is abandoned
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Starts a new file that will be named path. Returns false (logged) when it cannot be created.
    bool open(const std::filesystem::path& path);
    bool isOpen() const { return stream_.is_open(); }

    // Sets 48000 Hz, one channel and the float flag and writes the 44-byte header with the sizes
    // of the samples written so far. False when the stream reports a failure.
    bool writeHeader();
    // Writes frames frame by frame, the channels of a frame interleaved, each sample clamped to
    // -8..8 (a NaN is written as 0), and updates both size fields. False when the file is not
    // ready, the sizes would overflow the header's 32-bit fields, or the stream fails.
    bool writeFrames(const float* const* channels, int64_t frames);

    // Closes the file and gives it its name. False (logged, temporary file removed) when any
    // write failed or the file cannot be renamed.
    bool finish();
    // Closes and removes the unfinished file.
    void abandon();

    int32_t sampleRate() const { return sampleRate_; }
    int64_t channelCount() const { return channels_; }
    bool isFloat() const { return isFloat_; }
    int64_t samplesWritten() const { return samplesWritten_; }

private:
    bool writeSizes();

    std::ofstream stream_;
    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int32_t sampleRate_ = 0;
    int64_t channels_ = 0;
    bool isFloat_ = false;
    int64_t samplesWritten_ = 0;
    bool failed_ = false;
};
