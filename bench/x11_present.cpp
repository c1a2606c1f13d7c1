// Presenting the editor's buffer in its X11 window on a virtual server: a full 1000 x 700 frame
// (the goal is under 5 ms) and a small dirty area, each waited for until the server has drawn it.
#include <benchmark/benchmark.h>

#include "platform/AM_EditorWindow.h"
#include "platform/AM_X11Window.h"
#include "support/XvfbServer.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <vector>

namespace {

struct Quiet : AM_Platform::WindowListener {
    void onWindowEvent(const AM_Platform::WindowEvent&) override {}
    int32_t onDragFeedback(const AM_Platform::WindowEvent&) override { return 0; }
};

void present(benchmark::State& state, AM_Platform::PixelRect rect) {
    vexa_test::XvfbServer& server = vexa_test::XvfbServer::shared();
    if (!server.ok()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    Display* host = XOpenDisplay(server.display().c_str());
    const Window parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 1000, 700, 0, 0, 0);
    XMapWindow(host, parent);
    // Xlib buffers requests. The new window is made over another connection, so the server must
    // have handled the parent's creation before its id is used there.
    XSync(host, False);
    Quiet quiet;
    auto window = AM_Platform::X11Window::create(parent, 1000, 700, quiet);
    if (window == nullptr) {
        state.SkipWithError("no X11 window");
        return;
    }
    std::vector<uint32_t> frame(1000 * 700);
    // The top byte is forced to FF and the rest varies from pixel to pixel: i = 0 gives FF000000,
    // i = 1 gives FF9E3779.
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    const AM_Platform::PixelRect rects[] = {rect};
    for (auto _ : state) {
        window->present(reinterpret_cast<const uint8_t*>(frame.data()), 1000 * 4, rects);
        // The wait must be on the window's own connection; a sync on the host's would not cover
        // the requests sent by present.
        XSync(window->getDisplay(), False);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * rect.width * rect.height * 4);
    // The child goes before its parent: destroying the parent also destroys its subwindows on the
    // server, and the later reset would then act on a window already gone.
    window.reset();
    XDestroyWindow(host, parent);
    XCloseDisplay(host);
}

void BM_PresentFullFrame(benchmark::State& state) { present(state, {0, 0, 1000, 700}); }
void BM_PresentKnobArea(benchmark::State& state) { present(state, {100, 100, 64, 64}); }

}  // namespace

BENCHMARK(BM_PresentFullFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentKnobArea)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
