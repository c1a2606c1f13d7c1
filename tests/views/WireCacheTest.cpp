/*
 * Cable images are painted into slots by jobs, which the tests either run directly on their own
 * thread or hand to a background worker. The last tests go through a whole editor, where drawing
 * natural-weight cables asks for the jobs and a later tick and redraw show the result. Worker and
 * queue are shared by the whole process, and a job points to its slot without owning it. A slot
 * with requested jobs therefore has to be cancelled before it is freed.
 */
#include "views/AM_WireCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "guisupport/PixelCompare.h"
#include "render/AM_Colour.h"
#include "render/AM_Context.h"
#include "render/RenderTestSupport.h"
#include "support/LogCapture.h"
#include "views/AM_WireGeometry.h"
#include "views/WireFixture.h"

namespace {

using vexa_test::LogCapture;
using vexa_test::WireEditor;

// The curve points are copied into the job, so the local array may go, but the slot is held by
// pointer and must outlive the job.
WireCacheJob makeJob(AM_WireImageSlot& slot, vec2 a, vec2 b, float scale = 1.0f) {
    vec2 points[AM_Wire::kMaximumCurvePoints];
    const int32_t n = AM_Wire::computeCableCurve(points, a, b);
    WireCacheJob job;
    job.slot = &slot;
    job.points.assign(points, points + n);
    job.bounds = AM_Wire::cableBounds(points, n);
    job.colour = AM_Wire::RGBA{0.25f, 0.6f, 0.95f, 1.0f};
    job.width = 7.0f;
    job.scale = scale;
    return job;
}

// Polls every millisecond and gives up after 20 seconds, so a stuck worker fails the test instead
// of hanging it. The condition is tested before the time, so one that already holds returns true
// without sleeping.
bool waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The image's extent in device pixels.
std::pair<int32_t, int32_t> extent(AM_WireImageSlot& slot) {
    // Both values are exclusive ends: a run at x 10 with 5 pixels in row 7 gives 15 and 8. An
    // image without runs gives 0 and 0.
    int32_t right = 0, bottom = 0;
    slot.withImage([&](AM_ViewCompressedImageData& image) {
        for (const AM_ViewPixelRun& run : image.getRuns())
            right = std::max(right, run.x + run.count), bottom = std::max(bottom, run.y + 1);
    });
    return {right, bottom};
}

TEST(CableImages, AJobPaintsTheShadedCableIntoItsSlot) {
    AM_WireImageSlot slot;
    // runCacheJob paints on the calling thread, so the results can be checked without waiting.
    AM_WireCache::runCacheJob(makeJob(slot, {20, 20}, {220, 60}));
    EXPECT_TRUE(slot.isValid());
    // Valid means painted; drawn is set later, when a view has put the image on screen.
    EXPECT_FALSE(slot.isDrawn());
    EXPECT_FALSE(slot.isImageBusy());
    const auto [w, h] = extent(slot);
    // Only the cable's pixels are kept, inside its bounds.
    const AM_Rect bounds = makeJob(slot, {20, 20}, {220, 60}).bounds;
    // The bounds have some margin around the cable, so the painted width may fall short of them by
    // less than 20 pixels but not exceed them.
    EXPECT_GT(w, int32_t(bounds.width) - 20);
    EXPECT_LE(w, int32_t(bounds.width));
    EXPECT_LE(h, int32_t(bounds.height));
    // At GUI scale 2 the image is in device pixels.
    AM_WireImageSlot twice;
    AM_WireCache::runCacheJob(makeJob(twice, {20, 20}, {220, 60}, 2.0f));
    const auto [w2, h2] = extent(twice);
    // Three pixels of tolerance cover the rounding of soft edges at the two scales.
    EXPECT_NEAR(double(w2), 2.0 * w, 3.0);
    EXPECT_NEAR(double(h2), 2.0 * h, 3.0);
}

TEST(CableImages, AnOversizedOrEmptyJobOnlyClearsTheBusyFlag) {
    AM_WireImageSlot slot;
    WireCacheJob job = makeJob(slot, {0, 0}, {10, 10});
    job.bounds.width = 1e9f;
    // The flag is set by hand because the job does not pass through request. If a refused job left
    // it set, code waiting for the slot would wait forever.
    slot.setImageBusy(true);
    AM_WireCache::runCacheJob(job);
    EXPECT_FALSE(slot.isValid());
    EXPECT_FALSE(slot.isImageBusy());
}

TEST(CableImages, TheWorkerKeepsOneJobPerSocketAndPaintsTheNewest) {
    AM_WireImageSlot moving, other;
    // Keep the worker busy with a big cable while one cable moves many times.
    AM_WireCache::request(makeJob(other, {0, 0}, {1200, 600}));
    for (int32_t i = 0; i < 40; ++i) {
        // The end point moves from x 60 to 60 + 4 * 39 = 216. A new request replaces the one still
        // queued for the slot, so the count is 1, or 0 once the worker has taken it.
        AM_WireCache::request(makeJob(moving, {20, 20}, {60 + 4 * float(i), 60}));
        EXPECT_LE(AM_WireCache::queuedJobsFor(&moving), 1);
    }
    ASSERT_TRUE(waitUntil([&] { return !moving.isImageBusy() && !other.isImageBusy(); }));
    AM_WireImageSlot expected;
    AM_WireCache::runCacheJob(makeJob(expected, {20, 20}, {60 + 4 * 39.0f, 60}));
    // Matching the extent of the last position shows that the newest request was not lost while an
    // older one was being painted.
    EXPECT_EQ(extent(moving), extent(expected));
    // The slots are locals, so their jobs are cancelled before they go out of scope.
    AM_WireCache::cancel(&moving);
    AM_WireCache::cancel(&other);
}

TEST(CableImages, AGoneSocketsJobsNeverRun) {
    // Queued and running jobs of a slot that is about to be freed: cancel takes the queued ones
    // out and waits for a running one, so the worker never touches freed memory.
    for (int32_t round = 0; round < 20; ++round) {
        auto blocker = std::make_unique<AM_WireImageSlot>();
        auto slot = std::make_unique<AM_WireImageSlot>();
        AM_WireCache::request(makeJob(*blocker, {0, 0}, {900, 500}));
        AM_WireCache::request(makeJob(*slot, {0, 0}, {600, 300}));
        // Odd rounds wait until the job has left the queue, so cancel meets a running or finished
        // one. Even rounds cancel at once, most likely while the blocker still holds the worker.
        if (round % 2 == 1)  // let it start
            waitUntil([&] { return AM_WireCache::queuedJobsFor(slot.get()) == 0; });
        AM_WireCache::cancel(slot.get());
        EXPECT_EQ(AM_WireCache::queuedJobsFor(slot.get()), 0);
        // The slot is freed while the blocker's job may still be running, so the worker is active
        // at the moment the memory goes.
        slot.reset();
        AM_WireCache::cancel(blocker.get());
    }
}

TEST(CableImages, StoppingTheWorkerAndStartingAnother) {
    // Stopping first ends a worker left over from another test, so the start below happens under
    // the log capture.
    AM_WireCache::stop();
    LogCapture log;
    AM_WireImageSlot slot;
    AM_WireCache::request(makeJob(slot, {0, 0}, {100, 50}));
    EXPECT_TRUE(AM_WireCache::isRunning());
    ASSERT_TRUE(waitUntil([&] { return !slot.isImageBusy(); }));
    AM_WireCache::stop();
    EXPECT_FALSE(AM_WireCache::isRunning());
    EXPECT_TRUE(log.has("killing wirePaintWorker thread"));
    EXPECT_TRUE(log.has("WirePaintWorker killed"));
    // A request after stop starts a new thread; with the first request that makes two start lines.
    AM_WireCache::request(makeJob(slot, {0, 0}, {120, 50}));
    EXPECT_EQ(log.occurrences("start new WireCacheUpdater thread"), 2);
    ASSERT_TRUE(waitUntil([&] { return !slot.isImageBusy(); }));
    AM_WireCache::cancel(&slot);
}

// The editor side: boss-managed cables in the natural weight.
struct NaturalWeight {
    // The style is shared, so the whole of it is saved and put back. This initialiser runs before
    // the constructor's body, so the copy still has the old weight.
    AM_Wire::Style saved = AM_Wire::style();
    NaturalWeight() { AM_Wire::style().weight = AM_Wire::kNatural; }
    ~NaturalWeight() { AM_Wire::style() = saved; }
};

WireEditor::Options bossOptions() {
    WireEditor::Options options;
    options.sockets = 3;
    options.boss = true;
    return options;
}

// Drawing has a side effect the tests use: a natural-weight cable without an image asks for its
// job here and is painted plain meanwhile.
std::vector<uint32_t> render(WireEditor& e, int32_t width = 400, int32_t height = 300) {
    auto context = e.context(width, height);
    context->clear(0x303030FFu);
    e.viewMan->drawArea(*context, AM_Rect{0, 0, float(width), float(height)});
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    context->readPixels(pixels.data(), width, height);
    return pixels;
}

TEST(CableImages, NaturalCablesArePlainAtOnceAndShadedWhenTheirJobsRan) {
    WireEditor e(bossOptions());
    e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
    e.dragFromTo(WireEditor::kLfo2, e.socketPoint(2));
    e.tick();
    // Colours are counted process-wide: fixed ones for the picture.
    e.sockets[1]->readProperty("WireColor", 0, "0");
    e.sockets[2]->readProperty("WireColor", 0, "3");
    NaturalWeight natural;
    const std::vector<uint32_t> plain = render(e);
    for (const int32_t k : {1, 2}) {
        AM_View_WireIn& s = *e.sockets[size_t(k)];
        // The worker may already have finished, so a valid image proves the request as well as a
        // busy one.
        EXPECT_TRUE(s.isImageBusy() || s.getImageSlot().isValid()) << "a job was asked for";
        ASSERT_TRUE(waitUntil([&] { return !s.isImageBusy(); }));
        EXPECT_TRUE(s.getImageSlot().isValid());
    }
    // The boss's tick asks for the repaint of finished images.
    e.viewMan->clearDirtyArea();
    e.tick();
    const std::vector<uint32_t> shaded = render(e);
    EXPECT_TRUE(e.sockets[1]->getImageSlot().isDrawn());
    EXPECT_NE(plain, shaded);
    auto context = e.context();
    context->clear(0x303030FFu);
    e.viewMan->drawArea(*context, AM_Rect{0, 0, 400, 300});
    EXPECT_EQ(vexa_test::compareWithGuiReference(vexa_test::imageOf(*context), "views", "cables_natural_shaded"), "");
}

TEST(CableImages, DestroyingSocketsWithJobsIsClean) {
    NaturalWeight natural;
    for (int32_t round = 0; round < 6; ++round) {
        WireEditor e(bossOptions());
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(1));
        e.dragFromTo(WireEditor::kLfo1, e.socketPoint(2));
        for (const AM_View_WireIn* s : e.sockets)
            (void)s;
        // The requests are made directly, without drawing the editor first.
        e.sockets[1]->requestCableImage();
        e.sockets[2]->requestCableImage();
        // The short sleep gives the worker time to start in odd rounds; in even rounds the editor
        // closes right after the requests.
        if (round % 2 == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The editor closes: every socket goes with its jobs.
    }
    // Jobs left here would point to sockets that no longer exist.
    EXPECT_EQ(AM_WireCache::queuedJobs(), 0);
}

}  // namespace
