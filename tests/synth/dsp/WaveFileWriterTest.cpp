/*
 * Exercises the WAV writer through real files in a temporary folder. A good export goes open,
 * writeHeader, writeFrames, finish, and is then judged byte by byte with little-endian readers, or
 * by libsndfile as an independent reader. The remaining tests break that sequence, with a
 * file-size limit, a missing folder, a writer dropped before finish or one never opened, and check
 * that no partial file stays behind and that an older file of the same name survives.
 */
#include "synth/dsp/WaveFileWriter.h"

#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// Reads four bytes, lowest first. The step through unsigned char matters where char is signed: the
// RIFF size bytes 24 80 00 00 (hex) give 36 + 128 * 256 = 32804, whereas a sign-extended 80 would
// fill the upper bits with ones.
uint32_t u32(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint32_t u16(const std::string& b, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
float f32(const std::string& b, size_t at) {
    const uint32_t bits = u32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// The wavetable export: one channel of tables x 2048 frames in one call.
bool exportTables(const fs::path& file, const std::vector<float>& samples) {
    WaveFileWriter writer;
    const float* channels[] = {samples.data()};
    // The && chain stops at the first failing step. The writer is destroyed on return, so callers
    // look at the folder only after its destructor has run.
    return writer.open(file) && writer.writeHeader() &&
           writer.writeFrames(channels, static_cast<int64_t>(samples.size())) && writer.finish();
}

std::vector<float> ramp(size_t n) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = std::sin(0.001f * static_cast<float>(i));
    return v;
}

TEST(WaveFileWriter, FourTableExportHasTheRiffLayout) {
    vexa_test::TempFolder folder;
    const fs::path file = folder.path() / "Saw -WT2048 x4.wav";
    const std::vector<float> samples = ramp(4 * 2048);
    ASSERT_TRUE(exportTables(file, samples));

    const std::string b = vexa_test::TempFolder::read(file);
    // 44 header bytes plus 4 * 2048 samples of 4 bytes make 32812; the RIFF size leaves out the
    // first 8 bytes, hence 32804.
    ASSERT_EQ(b.size(), 32812u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    EXPECT_EQ(u32(b, 4), 32804u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(b, 16), 16u);
    EXPECT_EQ(u16(b, 20), 3u);  // IEEE float
    EXPECT_EQ(u16(b, 22), 1u);
    EXPECT_EQ(u32(b, 24), 48000u);
    EXPECT_EQ(u32(b, 28), 192000u);
    EXPECT_EQ(u16(b, 32), 4u);
    EXPECT_EQ(u16(b, 34), 32u);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(u32(b, 40), 32768u);
    for (size_t i : {size_t{0}, size_t{1}, size_t{2047}, size_t{8191}}) EXPECT_EQ(f32(b, 44 + 4 * i), samples[i]) << i;
    EXPECT_FALSE(fs::exists(folder.path() / "Saw -WT2048 x4.wav.tmp"));
}

TEST(WaveFileWriter, SizesFollowEveryWriteAndSamplesAreClamped) {
    vexa_test::TempFolder folder;
    const fs::path file = folder.path() / "clamp.wav";
    const std::vector<float> first = {9.0f, -9.0f, 8.0f, -8.0f, 0.5f};
    const std::vector<float> second = {NAN, INFINITY, -INFINITY, -7.5f};
    // Limits are -8 and 8, NaN becomes 0 and each infinity takes the limit of its sign. Nine
    // samples over two calls give 36 data bytes, so the RIFF size is 36 + 36 = 72.
    const std::vector<float> expected = {8.0f, -8.0f, 8.0f, -8.0f, 0.5f, 0.0f, 8.0f, -8.0f, -7.5f};
    WaveFileWriter writer;
    ASSERT_TRUE(writer.open(file));
    ASSERT_TRUE(writer.writeHeader());
    const float* a[] = {first.data()};
    const float* b[] = {second.data()};
    ASSERT_TRUE(writer.writeFrames(a, 5));
    ASSERT_TRUE(writer.writeFrames(b, 4));
    EXPECT_EQ(writer.samplesWritten(), 9);
    ASSERT_TRUE(writer.finish());

    const std::string bytes = vexa_test::TempFolder::read(file);
    ASSERT_EQ(bytes.size(), 44u + 9 * 4);
    EXPECT_EQ(u32(bytes, 40), 36u);
    EXPECT_EQ(u32(bytes, 4), 72u);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(f32(bytes, 44 + 4 * i), expected[i]) << i;
}

// libsndfile, loaded at run time so that the test program needs no link to it.
struct Sndfile {
    // Members are initialised in declaration order, so library must stay first: the lookups below
    // use it. decltype only takes the function types from the header and so makes no link
    // reference.
    void* library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
    decltype(&::sf_open) open = library ? reinterpret_cast<decltype(&::sf_open)>(dlsym(library, "sf_open")) : nullptr;
    decltype(&::sf_readf_float) readf = library ? reinterpret_cast<decltype(&::sf_readf_float)>(dlsym(library, "sf_readf_float")) : nullptr;
    decltype(&::sf_close) close = library ? reinterpret_cast<decltype(&::sf_close)>(dlsym(library, "sf_close")) : nullptr;
    ~Sndfile() {
        if (library) dlclose(library);
    }
    bool ready() const { return open && readf && close; }
};

TEST(WaveFileWriter, LibsndfileReadsTheExportBack) {
    const Sndfile sf;
    if (!sf.ready()) GTEST_SKIP() << "libsndfile.so.1 not found";
    vexa_test::TempFolder folder;
    const fs::path file = folder.path() / "back.wav";
    const std::vector<float> samples = ramp(3 * 2048);
    ASSERT_TRUE(exportTables(file, samples));
    SF_INFO info{};
    SNDFILE* f = sf.open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.frames, 3 * 2048);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> back(samples.size());
    EXPECT_EQ(sf.readf(f, back.data(), info.frames), info.frames);
    sf.close(f);
    EXPECT_EQ(back, samples);
}

// Writing past a file-size limit fails like a full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        // The default action of SIGXFSZ ends the process; ignored, it lets the oversized write
        // return an error instead.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        // Only the soft limit drops. The hard limit stays, so the destructor can raise the soft
        // one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so that the signal is still ignored for as long as the low
        // limit applies.
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    void (*previous_)(int) = nullptr;
};

TEST(WaveFileWriter, FailedWriteLeavesNoPartialFileAndKeepsTheOldOne) {
    vexa_test::TempFolder folder;
    const fs::path file = folder.write("old.wav", "older export");
    {
        // 4096 bytes is below the 32812 the export needs. The inner scope lifts the limit, which
        // covers the whole process, before the checks.
        FileSizeLimit limit(4096);
        EXPECT_FALSE(exportTables(file, ramp(4 * 2048)));
    }
    EXPECT_EQ(vexa_test::TempFolder::read(file), "older export");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    EXPECT_FALSE(exportTables(folder.path() / "missing" / "new.wav", ramp(16)));
    EXPECT_FALSE(fs::exists(folder.path() / "missing"));
}

TEST(WaveFileWriter, AbandonedWriteLeavesNothing) {
    vexa_test::TempFolder folder;
    const std::vector<float> samples = ramp(100);
    const float* channels[] = {samples.data()};
    {
        // finish is never called; the end of this scope destroys the writer, and that has to
        // remove what was written so far.
        WaveFileWriter writer;
        ASSERT_TRUE(writer.open(folder.path() / "unfinished.wav"));
        ASSERT_TRUE(writer.writeHeader());
        ASSERT_TRUE(writer.writeFrames(channels, 100));
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));

    WaveFileWriter notReady;
    EXPECT_FALSE(notReady.writeFrames(channels, 100));  // no file, no header
    EXPECT_FALSE(notReady.finish());
}

}  // namespace
