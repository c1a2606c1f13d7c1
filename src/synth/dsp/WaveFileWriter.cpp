/*
 * Streams clamped float samples into a temporary file and renames it to the target at the end. The
 * calls go open, writeHeader, any number of writeFrames, then finish; open zeroes the channel
 * count, so writeFrames refuses until writeHeader has set it. A stream error or an oversized
 * request sets failed_, which stays set until the next open and makes finish delete the temporary
 * file instead of renaming it.
 */
#include "synth/dsp/WaveFileWriter.h"

#include <cmath>
#include <cstring>
#include <system_error>

#include "foundation/AM_Log.h"

namespace {

// Stores the low byte first, as RIFF requires, whatever the processor's byte order: 48000 (0xBB80)
// becomes 80 BB.
void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v) {
    put16(p, v & 0xFFFFu);
    put16(p + 2, v >> 16);
}

// The largest sample count whose data size and RIFF size still fit 32 bits.
constexpr int64_t kMaxSamples = (int64_t{0xFFFFFFFF} - 36) / 4;

}  // namespace

WaveFileWriter::~WaveFileWriter() { abandon(); }

bool WaveFileWriter::open(const std::filesystem::path& path) {
    // Must come before the paths change, because abandon removes the file that temporary_ still
    // names.
    abandon();
    target_ = path;
    temporary_ = path;
    temporary_ += ".tmp";
    samplesWritten_ = 0;
    channels_ = 0;
    failed_ = false;
    stream_.open(temporary_, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!stream_.is_open()) {
        AM_STD::log("ERROR: WaveFileWriter::open() - cannot write '%s'", path.string().c_str());
        return false;
    }
    return true;
}

bool WaveFileWriter::writeHeader() {
    sampleRate_ = 48000;
    channels_ = 1;
    isFloat_ = true;
    if (!stream_.is_open()) return false;
    const uint32_t dataSize = static_cast<uint32_t>(samplesWritten_ * 4);
    const uint32_t channels = static_cast<uint32_t>(channels_);
    unsigned char h[kHeaderSize];
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk head: 44 - 8 = 36 plus the data. 100 samples
    // give 400 data bytes and a RIFF size of 436.
    put32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    put32(h + 16, 16);
    // Format tag 3 means IEEE float, 1 means integer PCM.
    put16(h + 20, isFloat_ ? 3 : 1);
    put16(h + 22, channels);
    put32(h + 24, static_cast<uint32_t>(sampleRate_));
    put32(h + 28, channels * static_cast<uint32_t>(sampleRate_) * 4);
    put16(h + 32, channels * 4);
    put16(h + 34, 32);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, dataSize);
    stream_.seekp(0);
    stream_.write(reinterpret_cast<const char*>(h), kHeaderSize);
    if (!stream_.good()) failed_ = true;
    return stream_.good();
}

// Patches the two size fields at offsets 4 and 40 and leaves the write position at 44, which is
// why writeFrames seeks before it writes.
bool WaveFileWriter::writeSizes() {
    unsigned char field[4];
    const uint32_t dataSize = static_cast<uint32_t>(samplesWritten_ * 4);
    put32(field, dataSize + 36);
    stream_.seekp(4);
    stream_.write(reinterpret_cast<const char*>(field), 4);
    put32(field, dataSize);
    stream_.seekp(40);
    stream_.write(reinterpret_cast<const char*>(field), 4);
    return stream_.good();
}

bool WaveFileWriter::writeFrames(const float* const* channels, int64_t frames) {
    if (!stream_.is_open() || channels_ < 1 || frames < 0 || channels == nullptr) return false;
    for (int64_t c = 0; c < channels_; ++c)
        if (channels[c] == nullptr) return false;
    // Dividing the remaining room by the channel count avoids a product of frames and channels
    // that could overflow.
    if (frames > (kMaxSamples - samplesWritten_) / channels_) {
        AM_STD::logFormat("ERROR: WaveFileWriter::writeFrames() - {} frames do not fit the file", frames);
        failed_ = true;
        return false;
    }
    // Appends after the samples already counted: with 100 written, at byte 44 + 400 = 444.
    stream_.seekp(kHeaderSize + 4 * samplesWritten_);
    if (!stream_.good()) {
        failed_ = true;
        return false;
    }
    constexpr int64_t kChunk = 1024;
    unsigned char bytes[kChunk * 4];
    int64_t used = 0;
    for (int64_t f = 0; f < frames; ++f) {
        for (int64_t c = 0; c < channels_; ++c) {
            float v = channels[c][f];
            // NaN needs its own test, since both limit comparisons are false for it; infinities
            // are caught by the limits.
            if (std::isnan(v))
                v = 0.0f;
            else if (v > kSampleLimit)
                v = kSampleLimit;
            else if (v < -kSampleLimit)
                v = -kSampleLimit;
            uint32_t bits;
            std::memcpy(&bits, &v, 4);
            put32(bytes + 4 * used, bits);
            if (++used == kChunk) {
                stream_.write(reinterpret_cast<const char*>(bytes), used * 4);
                used = 0;
            }
        }
    }
    stream_.write(reinterpret_cast<const char*>(bytes), used * 4);
    const bool written = stream_.good();
    // The count advances only after a good write and before writeSizes, which derives both sizes
    // from it.
    if (written) samplesWritten_ += channels_ * frames;
    const bool ok = written && writeSizes();
    if (!ok) {
        AM_STD::log("ERROR: WaveFileWriter::writeFrames() - writing '%s' failed", target_.string().c_str());
        failed_ = true;
    }
    return ok;
}

bool WaveFileWriter::finish() {
    if (!stream_.is_open()) return false;
    // Flushing first brings errors in buffered data to light before the state is read; a failure
    // while closing is caught by the fail() test below.
    stream_.flush();
    const bool written = stream_.good() && !failed_;
    stream_.close();
    if (!written || stream_.fail()) {
        AM_STD::log("ERROR: WaveFileWriter::finish() - writing '%s' failed", target_.string().c_str());
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        return false;
    }
    std::error_code error;
    // The rename replaces an existing target, and the error_code form reports failure without
    // throwing.
    std::filesystem::rename(temporary_, target_, error);
    if (error) {
        AM_STD::log("ERROR: WaveFileWriter::finish() - cannot name '%s': %s", target_.string().c_str(),
                    error.message().c_str());
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
        return false;
    }
    return true;
}

void WaveFileWriter::abandon() {
    // With no open stream nothing is deleted, so the destructor can call this after a successful
    // finish.
    if (!stream_.is_open()) return;
    stream_.close();
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
}
