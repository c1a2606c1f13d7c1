// The built bundle with its own data folder, hosted as a VST 3 host on Linux does: the editor opens
// in an X11 window with the product skin, a knob dragged with the server's pointer reaches the host
// as one edit gesture, and the held note sounds darker for it.
#include <gtest/gtest.h>

#include "PluginBundle.h"
#include "VST3TestHost.h"
#include "guisupport/PixelCompare.h"
#include "instrument/VexaKT.h"
#include "render/AM_PNGCodec.h"
#include "support/X11TestHost.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vexa_vst3_test;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
constexpr size_t kWindow = 8192;

class Frame : public HostObject<IPlugFrame> {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (answer<IPlugFrame>(iid, obj) || answer<FUnknown>(iid, obj))
            return kResultOk;
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override { return view->onSize(size); }
};

// Energy of the left channel above the frequency, Hann-windowed, in dB.
double energyAboveDb(const std::vector<float>& x, size_t from, double hz) {
    const double pi = 3.14159265358979323846;
    std::vector<double> w(kWindow);
    for (size_t i = 0; i < kWindow; ++i)
        w[i] = x[from + i] * (0.5 - 0.5 * std::cos(2.0 * pi * double(i) / double(kWindow)));
    double energy = 0.0;
    for (size_t k = size_t(hz * double(kWindow) / kRate); k < kWindow / 2; ++k) {
        double re = 0.0, im = 0.0;
        const double step = 2.0 * pi * double(k) / double(kWindow);
        for (size_t i = 0; i < kWindow; ++i) {
            re += w[i] * std::cos(step * double(i));
            im -= w[i] * std::sin(step * double(i));
        }
        energy += re * re + im * im;
    }
    return 10.0 * std::log10(energy + 1e-30);
}

class ProductSkinBundle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x.open(760, 512)) << x.error();
        ASSERT_NE(bundle.factory(), nullptr) << vexa_plugin_test::bundleLibrary();
        ASSERT_TRUE(instance.complete());
        ASSERT_EQ(instance.initialize(&application), kResultOk);
        ASSERT_EQ(instance.setup(kRate, kBlock), kResultOk);
        instance.controller->setComponentHandler(&handler);
        instance.processor->setProcessing(true);
    }
    void TearDown() override {
        if (instance.processor != nullptr)
            instance.processor->setProcessing(false);
        if (instance.controller != nullptr)
            instance.controller->setComponentHandler(nullptr);
    }
    // The host's run loop on this (its GUI) thread for ms milliseconds.
    void runLoop(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            for (auto& [h, fd] : std::vector(loop.handlers))
                h->onFDIsSet(fd);
            for (auto& [timer, interval] : std::vector(loop.timers))
                timer->onTimer();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Blocks of audio appended to out, with the changes (if any) in the first.
    void render(int32_t blocks, std::vector<float>& out, IParameterChanges* changes = nullptr, IEventList* events = nullptr) {
        Buffers buffers(kBlock);
        for (int32_t b = 0; b < blocks; ++b) {
            ASSERT_EQ(instance.process(buffers, kBlock, b == 0 ? changes : nullptr, b == 0 ? events : nullptr), kResultOk);
            out.insert(out.end(), buffers.left.begin(), buffers.left.end());
        }
    }
    // The window's pixels as opaque 0xAARRGGBB words.
    std::vector<uint32_t> capture(int width, int height) {
        XSync(x.display, False);
        XImage* image = XGetImage(x.display, x.window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        std::vector<uint32_t> words(size_t(width * height), 0);
        if (image == nullptr)
            return words;
        for (int y = 0; y < height; ++y)
            for (int i = 0; i < width; ++i)
                words[size_t(y * width + i)] = 0xFF000000u | (uint32_t(XGetPixel(image, i, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return words;
    }

    vexa_test::X11TestHost x;
    RecordingLoop loop;
    LoopApplication application{"VexaKT Bundle Host", &loop};
    TestComponentHandler handler;
    Frame frame;
    Bundle bundle{vexa_plugin_test::bundleLibrary()};
    Instance instance{bundle.factory()};
};

}  // namespace

TEST_F(ProductSkinBundle, TheEditorShowsTheProductSkinAndADraggedCutoffDarkensTheHeldNote) {
    // The published index of the filter's cutoff, as the host lists it.
    ParamID cutoff = 0xFFFFFFFFu;
    for (int32 i = 0; i < instance.controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        ASSERT_EQ(instance.controller->getParameterInfo(i, info), kResultOk);
        std::string title;
        for (const char16* c = info.title; *c != 0; ++c)
            title += char(*c);
        if (title == "Cutoff")
            cutoff = info.id;
    }
    ASSERT_NE(cutoff, 0xFFFFFFFFu) << "no parameter is called Cutoff";

    // The dry initial sound (an open low-pass, nothing modulating it) as the component's state,
    // then a held note once the fade that follows a load is over.
    const std::string text(VexaKT::builtInPreset(0));
    std::string bytes(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = char(uint32_t(text.size()) >> (8 * i));
    bytes += text;
    TestStream state(std::vector<char>(bytes.begin(), bytes.end()));
    ASSERT_EQ(instance.component->setState(&state), kResultOk);
    std::vector<float> audio;
    render(20, audio);
    TestEventList on;
    on.noteOn(0, 57, 0.8f);
    render(1, audio, nullptr, &on);
    render(40, audio);
    const double before = energyAboveDb(audio, audio.size() - kWindow, 2000.0);

    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(x.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ViewRect size;
    EXPECT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 760);
    EXPECT_EQ(size.getHeight(), 512);
    runLoop(300);

    // The product skin's header, tabs and page colours, where the built-in skin has one plain colour.
    const std::vector<uint32_t> shown = capture(760, 512);
    std::filesystem::create_directories("skin-actual");
    AM_PNGCodec::write("skin-actual/bundle_editor.png", vexa_test::imageOfWords(shown, 760, 512));
    EXPECT_EQ(shown[30 * 760 + 450] & 0xFFFFFFu, 0x15181Du) << "header";
    EXPECT_EQ(shown[500 * 760 + 750] & 0xFFFFFFu, 0x242932u) << "page";

    // The filter page by its tab, then the cutoff knob (its centre at 80, 113) dragged downwards.
    x.dragUp(int(760.0 / 6.0 * 1.5), 66, 66, [&](int ms) { runLoop(ms); });
    const double start = instance.controller->getParamNormalized(cutoff);
    handler.calls.clear();
    x.dragDown(80, 113, 210, [&](int ms) { runLoop(ms); });
    AM_PNGCodec::write("skin-actual/bundle_editor_dragged.png", vexa_test::imageOfWords(capture(760, 512), 760, 512));

    ASSERT_GE(handler.calls.size(), 3u);
    EXPECT_EQ(handler.calls.front().kind, 'b');
    EXPECT_EQ(handler.calls.front().id, cutoff);
    EXPECT_EQ(handler.calls.back().kind, 'e');
    EXPECT_EQ(handler.calls.back().id, cutoff);
    int performs = 0;
    double last = -1.0;
    for (const auto& call : handler.calls)
        if (call.kind == 'p') {
            ++performs;
            EXPECT_EQ(call.id, cutoff);
            last = call.value;
        }
    EXPECT_GE(performs, 1);
    ASSERT_GE(last, 0.0);
    EXPECT_LT(last, start - 0.2) << "the knob went down";
    std::printf("edits: %zu calls (%d performEdit), cutoff %.3f to %.3f\n", handler.calls.size(), performs, start, last);

    // The host hands the edit to the processor as it does with every performEdit; the note goes on.
    TestParameterChanges changes;
    changes.set(cutoff, last);
    render(1, audio, &changes);
    render(40, audio);
    const double after = energyAboveDb(audio, audio.size() - kWindow, 2000.0);
    std::printf("energy above 2 kHz: %.1f dB before, %.1f dB after the drag\n", before, after);
    EXPECT_GE(std::abs(after - before), 6.0);

    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

namespace {

// The fundamental of a steady tone by autocorrelation over 100 Hz .. 1 kHz, refined between lags.
double fundamentalHz(const std::vector<float>& x, size_t from, size_t n) {
    const size_t lo = size_t(kRate / 1000.0), hi = size_t(kRate / 100.0);
    std::vector<double> r(hi + 2, 0.0);
    for (size_t lag = lo - 1; lag <= hi + 1; ++lag)
        for (size_t i = from; i < from + n; ++i)
            r[lag] += double(x[i]) * double(x[i + lag]);
    size_t best = lo;
    for (size_t lag = lo; lag <= hi; ++lag)
        if (r[lag] > r[best])
            best = lag;
    const double a = r[best - 1], b = r[best], c = r[best + 1];
    const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return kRate / (double(best) + shift);
}

// Pixels of the header's output meter (586, 22, 120 x 10) brighter than its dark back: the lit bar.
int litMeterPixels(const std::vector<uint32_t>& image, int width) {
    int lit = 0;
    for (int y = 22; y < 32; ++y)
        for (int i = 586; i < 706; ++i) {
            const uint32_t p = image[size_t(y * width + i)];
            if (((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) > 3 * 110)
                ++lit;
        }
    return lit;
}

double rms(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += double(x[i]) * double(x[i]);
    return from < x.size() ? std::sqrt(sum / double(x.size() - from)) : 0.0;
}

}  // namespace

// The keyboard below the pages, pressed with the server's pointer on middle C: the instrument
// sounds 261.6 Hz while the button is held and falls silent after the release.
TEST_F(ProductSkinBundle, APointerPressOnMiddleCOfTheKeyboardSoundsTheNoteUntilTheRelease) {
    std::vector<float> audio;
    render(20, audio);
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(x.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    runLoop(300);
    const int litAtRest = litMeterPixels(capture(760, 512), 760);
    // Middle C: the fifteenth white key of the keyboard at (38, 456), 19 wide, low on the key.
    const int cx = 38 + 14 * 19 + 9, cy = 456 + 46;
    XTestFakeMotionEvent(x.display, -1, cx, cy, CurrentTime);
    XTestFakeButtonEvent(x.display, 1, True, CurrentTime);
    XSync(x.display, False);
    runLoop(100);
    audio.clear();
    render(40, audio);
    runLoop(100);
    const std::vector<uint32_t> shownHeld = capture(760, 512);
    AM_PNGCodec::write("skin-actual/bundle_keyboard_held.png", vexa_test::imageOfWords(shownHeld, 760, 512));
    // The output meter follows what the instrument plays: dark in silence, lit while the note sounds.
    EXPECT_EQ(litAtRest, 0);
    EXPECT_GT(litMeterPixels(shownHeld, 760), 100);
    const double hz = fundamentalHz(audio, audio.size() - kWindow - 1000, kWindow);
    const double held = rms(audio, audio.size() - kWindow);
    XTestFakeButtonEvent(x.display, 1, False, CurrentTime);
    XSync(x.display, False);
    runLoop(100);
    render(400, audio);
    const double after = rms(audio, audio.size() - kWindow);
    std::printf("middle C by the pointer: %.2f Hz, rms %.4f held, %.6f after the release\n", hz, held, after);
    EXPECT_NEAR(hz, 261.63, 1.0);
    EXPECT_GT(held, 0.01);
    EXPECT_LT(after, 1e-4);
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}

// The views of the effects and settings pages and the MIDI-learn sheet in the bundle's editor,
// reached with the server's pointer: the effects grid's module cell and the rack's units, the
// MIDI controller table's toolbar, and the sheet's tint over the page.
TEST_F(ProductSkinBundle, TheEffectsGridTheMidiTableAndTheLearnSheetAreReachedByThePointer) {
    std::vector<float> audio;
    render(20, audio);
    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(x.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    runLoop(300);
    const auto click = [&](int px, int py) { x.dragUp(px, py, py, [&](int ms) { runLoop(ms); }); runLoop(100); };
    const uint32_t page = 0x242932u, cell = 0x15181Du;

    click(int(760.0 / 6.0 * 4.5), 66);
    const std::vector<uint32_t> effects = capture(760, 512);
    std::filesystem::create_directories("skin-actual");
    AM_PNGCodec::write("skin-actual/bundle_effects.png", vexa_test::imageOfWords(effects, 760, 512));
    EXPECT_EQ(effects[300 * 760 + 40] & 0xFFFFFFu, cell) << "the grid's first module cell";
    EXPECT_EQ(effects[300 * 760 + 600] & 0xFFFFFFu, cell) << "the rack's first unit, right of its name";
    EXPECT_EQ(effects[420 * 760 + 340] & 0xFFFFFFu, page) << "the rack below its units";

    click(int(760.0 / 6.0 * 5.5), 66);
    const std::vector<uint32_t> settings = capture(760, 512);
    AM_PNGCodec::write("skin-actual/bundle_settings.png", vexa_test::imageOfWords(settings, 760, 512));
    int inked = 0;  // the table's header line: its column titles in the accent colour
    for (int py = 334; py < 350; ++py)
        for (int px = 30; px < 700; ++px)
            inked += (settings[size_t(py * 760 + px)] & 0xFFFFFFu) != page ? 1 : 0;
    EXPECT_GT(inked, 100) << "the MIDI controller table's column titles";

    const uint32_t plain = settings[150 * 760 + 600] & 0xFFFFFFu;
    click(418 + 69, 20);  // the middle of the header's three tabs
    const std::vector<uint32_t> learning = capture(760, 512);
    AM_PNGCodec::write("skin-actual/bundle_midi_learn.png", vexa_test::imageOfWords(learning, 760, 512));
    EXPECT_NE(learning[150 * 760 + 600] & 0xFFFFFFu, plain) << "the learn sheet tints the page";
    // No frame of a knob of the first page (the third of its second row stands at 115, 148 and is
    // 30 wide) is drawn over the settings page.
    for (int px = 112; px < 119; ++px)
        EXPECT_EQ(learning[172 * 760 + px] & 0xFFFFFFu, learning[172 * 760 + 110] & 0xFFFFFFu) << px;
    click(418 + 23, 20);  // the Play tab
    EXPECT_EQ(capture(760, 512)[150 * 760 + 600] & 0xFFFFFFu, plain) << "Play takes the sheet away";

    // The third tab lays the preset browser over the pages, with the shipped library's folders in
    // its folder pane; Play takes it away again.
    const std::vector<uint32_t> pages = capture(760, 512);
    click(418 + 115, 20);
    runLoop(300);
    const std::vector<uint32_t> browsing = capture(760, 512);
    AM_PNGCodec::write("skin-actual/bundle_browser.png", vexa_test::imageOfWords(browsing, 760, 512));
    int changed = 0;
    for (int py = 60; py < 440; ++py)
        for (int px = 0; px < 760; ++px)
            changed += (browsing[size_t(py * 760 + px)] & 0xFFFFFFu) != (pages[size_t(py * 760 + px)] & 0xFFFFFFu) ? 1 : 0;
    EXPECT_GT(changed, 760 * 380 / 4) << "the browser covers the page area";
    // Each pane in its own column: the folder pane (4..194) shows the library's folders with none
    // of the inspector's section bars ("vx page") over them, and the inspector's background
    // ("vx header") fills the third column (392..582) below its sections.
    int covered = 0, filled = 0;
    for (int py = 90; py < 500; ++py)
        for (int px = 6; px < 174; ++px)
            covered += (browsing[size_t(py * 760 + px)] & 0xFFFFFFu) == page ? 1 : 0;
    for (int py = 470; py < 500; ++py)
        for (int px = 396; px < 560; ++px)
            filled += (browsing[size_t(py * 760 + px)] & 0xFFFFFFu) == cell ? 1 : 0;
    EXPECT_EQ(covered, 0) << "the folder pane";
    EXPECT_GT(filled, 30 * 164 * 9 / 10) << "the inspector's column";
    click(418 + 23, 20);
    EXPECT_EQ(capture(760, 512)[150 * 760 + 600] & 0xFFFFFFu, plain) << "Play takes the browser away";
    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}
