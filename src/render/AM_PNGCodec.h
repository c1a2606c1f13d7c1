#pragma once
// Reads and writes PNG files as straight RGBA8 images. Palette, grey, 16-bit and interlaced files
// are expanded. A malformed or oversized file gives one log line and an error, never a crash.
// Any thread.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

struct AM_Image {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // straight, rows of width * 4 bytes
};

namespace AM_PNGCodec {

inline constexpr int32_t kMaximumSide = 8192;
inline constexpr int64_t kMaximumPixels = 32LL * 1024 * 1024;

struct ReadResult {
    AM_Image image;
    std::string error;  // empty on success
    bool ok() const { return error.empty(); }
};

ReadResult read(const std::filesystem::path& path);
ReadResult decode(std::span<const uint8_t> bytes, const std::string& nameForLog);
// Writes the image (through a temporary file); false and a log line on failure.
bool write(const std::filesystem::path& path, const AM_Image& image);

}  // namespace AM_PNGCodec
