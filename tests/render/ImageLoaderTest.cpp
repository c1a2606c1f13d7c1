/*
 * Drives the image loader from the test thread while the loader's own thread decodes small grey
 * PNG files. Each test writes files of known grey levels, queues loads on graphics, and reads the
 * shown level back to tell which file and which gamma a graphic holds. Results reach a graphic
 * through swapFinished, the tick, or through waitLoaded, which needs no tick. Where a test depends
 * on what the loader thread is doing at that moment, DecodeGate stops the thread at a named file,
 * so the order of events is fixed and not left to timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/AM_Filters.h"
#include "render/AM_Graphic.h"
#include "render/AM_ImageLoader.h"
#include "render/AM_PNGCodec.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;

// Fills all four channels with the level first and then sets each fourth byte, the alpha, to 255.
// An opaque pixel has the same premultiplied and straight values, so the level survives the trip
// through a graphic.
AM_Image grey(int32_t side, uint8_t value) {
    AM_Image image{side, side, std::vector<uint8_t>(size_t(side) * size_t(side) * 4, value)};
    for (size_t i = 3; i < image.rgba.size(); i += 4)
        image.rgba[i] = 255;
    return image;
}

// The straight grey level a file of this level shows after the gamma exponent.
int32_t afterGamma(uint8_t level, float exponent) {
    // Runs the product's own filter on one pixel, so the expected level carries the same rounding
    // as the loaded image.
    std::vector<uint8_t> pixel{level, level, level, 255};
    AM_Filters::applyGamma(pixel, exponent);
    return pixel[0];
}

// The low byte is blue, which in a grey image equals the other two colours. Pixel (1, 1) has to
// exist, so the image must be at least 2 x 2.
int32_t shownLevel(const AM_PNGGraphic& graphic) { return int32_t(AM_Filters::unpremultiply(graphic.getImage().pixel(1, 1)) & 0xFF); }

// Holds the loader thread before it decodes a named file, until released.
class DecodeGate {
public:
    explicit DecodeGate(std::string held) : held_(std::move(held)) {}
    void install(AM_ImageLoader& loader) {
        // The hook keeps a pointer to this gate, so the gate must still exist whenever the loader
        // calls the hook.
        loader.setBeforeDecodeHookForTesting([this](const std::filesystem::path& path) {
            if (path.filename() != held_)
                return;
            std::unique_lock<std::mutex> guard(lock_);
            entered_ = true;
            changed_.notify_all();
            // Waiting gives up the mutex, which lets waitEntered and release take it while the
            // decode is held. The flag is never reset: after release, or if release came first,
            // the named file passes without stopping.
            changed_.wait(guard, [this] { return released_; });
        });
    }
    void waitEntered() {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate also covers the thread having arrived before this call, when its
        // notification is already past.
        changed_.wait(guard, [this] { return entered_; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::string held_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};

struct LoaderFixture : ::testing::Test {
    vexa_test::TempFolder folder;
    std::filesystem::path write(const std::string& name, uint8_t level, int32_t side = 8) {
        const std::filesystem::path path = folder.path() / name;
        EXPECT_TRUE(AM_PNGCodec::write(path, grey(side, level)));
        return path;
    }
};

// Ticks until nothing is pending; after each tick every graphic is either not loaded or shows
// a whole image of an allowed level, and between ticks no graphic changes.
template <typename Allowed>
void tickUntilIdle(AM_ImageLoader& loader, const std::vector<std::unique_ptr<AM_PNGGraphic>>& graphics, Allowed allowed) {
    // A loader that never finishes ends the loop here, and the check of pendingCount below turns
    // that into a failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (loader.pendingCount() > 0 && std::chrono::steady_clock::now() < deadline) {
        // Records the loaded state before the pause. The loader thread may finish decoding during
        // the sleep, but the state must stay as recorded until swapFinished runs on this thread.
        std::vector<bool> before;
        for (const auto& g : graphics)
            before.push_back(g->isLoaded());
        std::this_thread::sleep_for(1ms);
        for (size_t i = 0; i < graphics.size(); ++i)
            ASSERT_EQ(graphics[i]->isLoaded(), before[i]) << "graphic " << i << " changed between ticks";
        loader.swapFinished();
        for (size_t i = 0; i < graphics.size(); ++i)
            if (graphics[i]->isLoaded()) {
                ASSERT_EQ(graphics[i]->getWidth(), 8) << i;
                // The level is read near one corner and compared with the opposite corner, (7, 7)
                // of the 8 x 8 image, so a graphic showing parts of two images would be noticed.
                const int32_t level = shownLevel(*graphics[i]);
                ASSERT_TRUE(allowed(i, level)) << i << " shows " << level;
                ASSERT_EQ(int32_t(AM_Filters::unpremultiply(graphics[i]->getImage().pixel(7, 7)) & 0xFF), level) << i;
            }
    }
    ASSERT_EQ(loader.pendingCount(), 0);
    // One more tick with nothing pending, which has to be harmless.
    loader.swapFinished();
}

// Two hundred graphics share twenty files, so each file is loaded ten times. Graphic 37 takes file
// 17, whose level is 40 + 170 = 210, and any other level there means a result went to the wrong
// graphic. The highest level, 230, still fits in a byte.
TEST_F(LoaderFixture, ABurstOf200LoadsIsSwappedInOnlyOnTicks) {
    std::vector<std::filesystem::path> files;
    std::vector<int32_t> levels;
    for (int32_t i = 0; i < 20; ++i) {
        files.push_back(write("frame" + std::to_string(i) + ".png", uint8_t(40 + 10 * i)));
        levels.push_back(40 + 10 * i);
    }
    AM_ImageLoader loader;
    std::vector<std::unique_ptr<AM_PNGGraphic>> graphics;
    for (int32_t i = 0; i < 200; ++i) {
        graphics.push_back(std::make_unique<AM_PNGGraphic>(("g" + std::to_string(i)).c_str()));
        loader.load(graphics.back().get(), files[size_t(i) % files.size()]);
    }
    tickUntilIdle(loader, graphics, [&levels](size_t i, int32_t level) { return level == levels[i % levels.size()]; });
    for (const auto& g : graphics)
        EXPECT_TRUE(g->isLoaded()) << g->getName();
}

// Pixels made with the old exponent must not arrive after the change. The loads are queued again
// for all graphics, and the final loop accepts the new level alone.
TEST_F(LoaderFixture, AGammaChangeDuringABurstLeavesOnlyNewPixels) {
    const std::filesystem::path file = write("mid.png", 128);
    AM_ImageLoader loader;
    std::vector<std::unique_ptr<AM_PNGGraphic>> graphics;
    for (int32_t i = 0; i < 200; ++i) {
        graphics.push_back(std::make_unique<AM_PNGGraphic>("g"));
        loader.load(graphics.back().get(), file);
    }
    // Some of the old generation may already be in when the gamma changes.
    std::this_thread::sleep_for(2ms);
    loader.swapFinished();
    loader.setGammaExponent(1.4f);
    // Changing the exponent drops the pending loads at once, so without the second round of load
    // calls those graphics would stay empty.
    EXPECT_EQ(loader.pendingCount(), 0);
    for (const auto& g : graphics)
        loader.load(g.get(), file);
    // Until its new pixels arrive, a graphic swapped in before the change keeps its old ones.
    const int32_t fresh = afterGamma(128, 1.4f);
    // If both levels were equal, the checks below could not tell old pixels from new ones.
    ASSERT_NE(fresh, 128);
    // Both levels are allowed while loads are pending, since graphics swapped in by the early tick
    // still show 128.
    tickUntilIdle(loader, graphics, [fresh](size_t, int32_t level) { return level == fresh || level == 128; });
    for (const auto& g : graphics) {
        ASSERT_TRUE(g->isLoaded());
        EXPECT_EQ(shownLevel(*g), afterGamma(128, 1.4f));
    }
}

// Covers the three states a load can be in when waitLoaded is called: being decoded, still queued,
// and decoded but not swapped in. No block calls swapFinished, so the images can only come from
// waitLoaded.
TEST_F(LoaderFixture, WaitLoadedFinishesQueuedDecodingAndDoneJobsWithoutATick) {
    const std::filesystem::path held = write("held.png", 60);
    const std::filesystem::path queued = write("queued.png", 70);
    const std::filesystem::path done = write("done.png", 80);
    const std::filesystem::path sentinel = write("sentinel.png", 90);

    {  // decoding: the thread holds the job; the wait ends when another thread lets it go
        AM_ImageLoader loader;
        DecodeGate gate("held.png");
        gate.install(loader);
        AM_PNGGraphic decoding("decoding"), waiting("waiting");
        loader.load(&decoding, held);
        // Without this wait the second load might be queued before the thread has taken the first,
        // and the states under test would be left to chance.
        gate.waitEntered();
        // queued: behind the held job, decoded by the caller while the thread stays held
        loader.load(&waiting, queued);
        EXPECT_TRUE(loader.waitLoaded(&waiting));
        EXPECT_EQ(shownLevel(waiting), 70);
        EXPECT_FALSE(decoding.isLoaded());
        // waitLoaded blocks this thread, so the gate has to be opened from another. The short
        // sleep gives the wait time to begin first.
        std::thread releaser([&gate] {
            std::this_thread::sleep_for(20ms);
            gate.release();
        });
        EXPECT_TRUE(loader.waitLoaded(&decoding));
        // The releaser uses the gate by reference and must end before the gate leaves scope.
        releaser.join();
        EXPECT_EQ(shownLevel(decoding), 60);
        EXPECT_EQ(loader.pendingCount(), 0);
    }
    {  // done: finished before the thread reached the sentinel, not yet swapped
        AM_ImageLoader loader;
        DecodeGate gate("sentinel.png");
        gate.install(loader);
        AM_PNGGraphic finished("finished"), last("last");
        loader.load(&finished, done);
        loader.load(&last, sentinel);
        // Once the thread stands at the sentinel, the load queued before it has been decoded, yet
        // it is not visible because no tick has run.
        gate.waitEntered();
        EXPECT_FALSE(finished.isLoaded());
        EXPECT_TRUE(loader.waitLoaded(&finished));
        EXPECT_EQ(shownLevel(finished), 80);
        gate.release();
        EXPECT_TRUE(loader.waitLoaded(&last));
        // Nothing pending: the answer is the graphic's state.
        EXPECT_TRUE(loader.waitLoaded(&last));
        AM_PNGGraphic never("never");
        // A graphic that was never given to the loader has nothing to wait for and is not loaded,
        // so the answer is false, as it is for null.
        EXPECT_FALSE(loader.waitLoaded(&never));
        EXPECT_FALSE(loader.waitLoaded(nullptr));
    }
}

TEST_F(LoaderFixture, ACorruptFileIsMarkedFailedWithOneLogLine) {
    const std::filesystem::path bad = folder.path() / "bad.png";
    {
        std::ofstream out(bad, std::ios::binary);
        // The signature is correct and the text stands where the first chunk should be, so
        // checking the first eight bytes would not be enough to reject the file.
        out << "\x89PNG\r\n\x1a\n this is not a PNG stream";
    }
    const std::filesystem::path good = write("good.png", 100);
    // The failure has to look the same whether the file is decoded in synchronous mode or by the
    // loader thread. Each round has its own log capture, so the count starts from zero.
    for (const bool synchronous : {false, true}) {
        vexa_test::LogCapture log;
        AM_ImageLoader loader;
        loader.setSynchronous(synchronous);
        AM_PNGGraphic graphic("bad");
        loader.load(&graphic, bad);
        EXPECT_FALSE(loader.waitLoaded(&graphic));
        EXPECT_TRUE(graphic.hasFailed()) << synchronous;
        EXPECT_FALSE(graphic.isLoaded());
        EXPECT_EQ(log.occurrences("AM_PNGCodec: cannot read"), 1) << log.text();
        // A good file afterwards clears the mark.
        loader.load(&graphic, good);
        loader.waitLoaded(&graphic);
        EXPECT_FALSE(graphic.hasFailed());
        EXPECT_EQ(shownLevel(graphic), 100);
    }
}

TEST_F(LoaderFixture, GraphicsAndLoadersMayGoInAnyOrder) {
    const std::filesystem::path held = write("held.png", 50);
    const std::filesystem::path other = write("other.png", 60);
    {  // graphics deleted while queued and while decoding: nothing is swapped into them
        AM_ImageLoader loader;
        DecodeGate gate("held.png");
        gate.install(loader);
        auto decoding = std::make_unique<AM_PNGGraphic>("decoding");
        auto queued = std::make_unique<AM_PNGGraphic>("queued");
        loader.load(decoding.get(), held);
        gate.waitEntered();
        loader.load(queued.get(), other);
        // The first graphic goes while its file is held in the decoder, the second while its load
        // is queued. Both loads must leave the pending count at once, and the tick after stop must
        // find nothing to swap in.
        decoding.reset();
        queued.reset();
        EXPECT_EQ(loader.pendingCount(), 0);
        gate.release();
        loader.stop();
        EXPECT_EQ(loader.swapFinished(), 0);
    }
    {  // a second load replaces the first; the loader goes before its graphics
        // Declared outside the inner block so that the loader is destroyed first and the graphics
        // outlive it.
        AM_PNGGraphic graphic("graphic"), outlives("outlives");
        {
            AM_ImageLoader loader;
            loader.load(&graphic, held);
            loader.load(&graphic, other);
            EXPECT_TRUE(loader.waitLoaded(&graphic));
            // Level 60 belongs to the second file; 50 would mean that the replaced load had won.
            EXPECT_EQ(shownLevel(graphic), 60);
            loader.load(&outlives, other);
        }
        // The loader went away with no tick or wait after this load, so its result must not have
        // reached the graphic.
        EXPECT_FALSE(outlives.isLoaded());
        // After stop, loads decode on the caller's thread.
        AM_ImageLoader stopped;
        stopped.stop();
        stopped.load(&graphic, held);
        // The level is right straight after load, with neither a tick nor a wait.
        EXPECT_EQ(shownLevel(graphic), 50);
    }
}

}  // namespace
