// The export of an oscillator's recorded wave frames as a WAV file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "engine/params/AM_ParaManServices.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Log.h"
#include "foundation/AM_Paths.h"
#include "synth/dsp/WaveFileWriter.h"
#include "synth/oscillator/CurveOsc.h"

using AM_Osc::kRecordFrames;
using AM_Osc::kWaveSize;

// Sanitising comes first and trimming second, so spaces left at the ends by the clean-up go too.
std::string CurveOsc::exportFileName(const char* name, int32_t frames) {
    // The name comes with presets: it may hold separators, "..", control or reserved characters.
    std::string clean = AM_STD::sanitizeFileName(name != nullptr ? std::string_view(name) : std::string_view());
    const size_t first = clean.find_first_not_of(' ');
    // Inner spaces stay: "  Pad 1 " has first = 2 and last = 6, so 5 characters, "Pad 1", are
    // kept. A name of spaces alone becomes empty and takes the default.
    clean = first == std::string::npos ? std::string() : clean.substr(first, clean.find_last_not_of(' ') - first + 1);
    if (clean.empty())
        clean = kDefaultExportName;
    char file[96];
    std::snprintf(file, sizeof(file), "%s -WT2048 x%d.wav", clean.c_str(), frames);
    return file;
}

bool CurveOsc::exportWavetable() {
    AM_STD::log("open a save dialog!!!");
    // An owner without these services gives null; the folder lookup then gets no product names.
    auto* services = dynamic_cast<AM_ParaManServices*>(owner_);
    const AM_ProductNames names = services != nullptr ? services->getProductNames() : AM_ProductNames{};
    const SPath folder = AM_STD::getProductFolder(kDirWavetables, kDomainUser, services != nullptr ? &names : nullptr,
                                                  kCreateIfMissing);
    if (!folder)
        return false;
    return exportWavetable(*folder);
}

bool CurveOsc::exportWavetable(const std::filesystem::path& folder) {
    // The audio thread may be recording the next frame: take the recorder, as a recording build
    // does, and copy what has been recorded so far. A build meanwhile skips recording once.
    std::vector<float> frames;
    {
        // The lock covers only the copy, not the file writing, because builds skip recording while
        // it is held. Acquire here pairs with the release of the previous holder, making its
        // samples visible.
        while (recorder_.busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
        const float* buffer = recorder_.buffer.load(std::memory_order_acquire);
        // The cap bounds the copy at kRecordFrames whatever the counter holds.
        const int32_t count = std::min(recorder_.count.load(std::memory_order_relaxed), kRecordFrames);
        if (buffer != nullptr && count > 0)
            frames.assign(buffer, buffer + static_cast<ptrdiff_t>(count) * kWaveSize);
        recorder_.busy.clear(std::memory_order_release);
    }
    if (frames.empty())
        return false;
    // Counted from the copy, since the recorder may have moved on; the number in the file name
    // thus matches the samples written.
    const int32_t count = static_cast<int32_t>(frames.size() / kWaveSize);
    // Forces a terminator so that reading the name stops inside the array.
    exportName_[sizeof(exportName_) - 1] = 0;
    const std::string file = exportFileName(exportName_, count);
    // As char8_t the bytes are read as UTF-8, not in the platform's narrow encoding.
    const std::u8string utf8(file.begin(), file.end());
    const std::filesystem::path path = folder / std::filesystem::path(utf8);
    // A name holding a separator fails the second test: for "a/b.wav", filename() gives only
    // "b.wav".
    if (!AM_STD::isSafeFileName(file) || path.filename().u8string() != utf8) {
        AM_STD::log("ERROR: CurveOsc::exportWavetable - '%s' is not a file name in the wavetable folder", file.c_str());
        return false;
    }
    AM_STD::log("Wave path: '%s'", path.string().c_str());
    WaveFileWriter writer;
    if (!writer.open(path) || !writer.writeHeader())
        return false;
    // One channel with the frames end to end: 3 frames are 6144 samples.
    const float* channels[1] = {frames.data()};
    if (!writer.writeFrames(channels, static_cast<int64_t>(frames.size())))
        return false;
    return writer.finish();
}
