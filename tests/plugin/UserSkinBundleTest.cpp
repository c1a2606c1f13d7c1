// The built bundle with a user skin in its Themes folder: a sound whose "GFile" names the skin
// (as a host restores a project saved with it) opens the editor on that skin in an X11 window, and
// the skin editor's colour view, edit strips and graphic-stack canvas draw there.
#include <gtest/gtest.h>

#include "PluginBundle.h"
#include "VST3TestHost.h"
#include "engine/presets/AM_BinaryCodec.h"
#include "guisupport/PixelCompare.h"
#include "instrument/VexaKT.h"
#include "render/AM_PNGCodec.h"
#include "support/X11TestHost.h"

#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace vexa_vst3_test;

namespace {

constexpr int kWidth = 760, kHeight = 512;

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

// A colour view editing "Swatch" as the main editor with its template strip beside it, and a
// canvas whose background is a one-image stack of a shipped image. Bounds are the parent's: the
// colour view lies at 50..90, the first strip at 100..220 x 50..64, the canvas at 400..600 x 40..200.
const char* const kUserSkin =
    "THEME name='Editor Tools'\n"
    "COLOUR name='panel' rgba='303030FF'\n"
    "COLOUR name='Swatch' rgba='C0C040FF'\n"
    "GRAPHIC name='KnobBody' path='0' type='png'\n"
    "GRAPHIC name='Layers' path='0' type='stack'\n"
    "GR_PROPERTY graphic='Layers' name='rect' value='0 0 200 160'\n"
    "GR_PROPERTY graphic='Layers' name='element' id='1' value='image 0'\n"
    "GR_PROPERTY graphic='Layers' name='graphic' id='1' value='KnobBody'\n"
    "GR_PROPERTY graphic='Layers' name='bounds' id='1' value='0 0 200 160'\n"
    "CONTROL type='Pane' name='Root' bounds='0 0 760 512'\n"
    "PROPERTY control='Root' name='colour' id='0' value='panel'\n"
    "CONTROL type='Pane' name='ColourPane' parent='Root' bounds='20 20 300 200'\n"
    "CONTROL type='ColourView' name='Swatches' parent='ColourPane' bounds='30 30 40 40'\n"
    "PROPERTY control='Swatches' name='MainEditor' id='0' value='YES'\n"
    "PROPERTY control='Swatches' name='editColour' id='0' value='Swatch'\n"
    "CONTROL type='EditMenus' name='*i*ColSlider_1_1' parent='ColourPane' bounds='80 30 120 14'\n"
    "CONTROL type='GraphicControl' name='Canvas' parent='Root' bounds='400 40 200 160'\n"
    "PROPERTY control='Canvas' name='graphic' id='0' value='Layers'\n";

uint32_t readLE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The component's state (its length, then the preset text) with the text block that "GFile=k"
// points at holding the name: the records of the text's binary section decoded, the block
// replaced, the section encoded again. Empty when the state has no such block.
std::vector<char> stateNamingSkin(const std::vector<char>& state, const std::string& skin) {
    if (state.size() < 4)
        return {};
    const size_t size = readLE32(reinterpret_cast<const uint8_t*>(state.data()));
    if (state.size() < 4 + size)
        return {};
    const std::string text(state.data() + 4, strnlen(state.data() + 4, size));
    const size_t line = text.find("\nGFile="), marker = text.find("$$$$");
    if (line == std::string::npos || marker == std::string::npos)
        return {};
    const size_t wanted = size_t(std::atoi(text.c_str() + line + 7));
    const size_t sectionAt = text.find('\n', marker);
    if (sectionAt == std::string::npos)
        return {};
    std::vector<uint8_t> records(size_t(std::atoll(text.c_str() + marker + 4)));
    size_t produced = 0;
    if (!AM_BinaryCodec::decode(records, std::string_view(text).substr(sectionAt + 1), &produced) || produced != records.size())
        return {};
    size_t at = 0;
    for (size_t k = 0; at + 16 <= records.size(); ++k) {
        if (std::memcmp(records.data() + at, "cbMA", 4) != 0)
            return {};
        const size_t length = readLE32(records.data() + at + 4);
        if (k == wanted) {
            if (skin.size() >= length || at + 16 + length > records.size())
                return {};
            std::memset(records.data() + at + 16, 0, length);
            std::memcpy(records.data() + at + 16, skin.data(), skin.size());
            std::string encoded(AM_BinaryCodec::encodedCapacity(records.size()), '\0');
            encoded.resize(AM_BinaryCodec::encode(encoded, records));
            std::string body = text.substr(0, sectionAt + 1) + encoded + "\n";
            body.push_back('\0');
            std::vector<char> out(4);
            for (size_t i = 0; i < 4; ++i)
                out[i] = char(uint32_t(body.size()) >> (8 * i));
            out.insert(out.end(), body.begin(), body.end());
            return out;
        }
        at += 16 + length;
    }
    return {};
}

}  // namespace

TEST(UserSkinBundle, AUserSkinNamedByTheSoundShowsTheSkinEditorsControls) {
    vexa_test::X11TestHost x;
    ASSERT_TRUE(x.open(kWidth, kHeight)) << x.error();
    // The user's skin goes where the plug-in looks for user skins, beside the bundle's library.
    const std::filesystem::path library = vexa_plugin_test::bundleLibrary();
    const std::filesystem::path themes = library.parent_path() / "VexaKT.data" / "Support" / "Themes";
    std::filesystem::create_directories(themes);
    std::ofstream(themes / "EditorTools.txt") << kUserSkin;

    RecordingLoop loop;
    LoopApplication application{"VexaKT Bundle Host", &loop};
    Frame frame;
    Bundle bundle{library.c_str()};
    ASSERT_NE(bundle.factory(), nullptr);
    // A project saved while the sound named the user skin (from an instance of its own).
    std::vector<char> project;
    {
        Instance source{bundle.factory()};
        ASSERT_TRUE(source.complete());
        ASSERT_EQ(source.initialize(&application), kResultOk);
        TestStream saved;
        ASSERT_EQ(source.component->getState(&saved), kResultOk);
        project = stateNamingSkin(saved.bytes, "Editor Tools");
        ASSERT_FALSE(project.empty()) << "the state holds no GFile text block";
    }
    // A host restores a project right after it made the instance: the plug-in takes a state as
    // the project's within two seconds of its set-up.
    Instance instance{bundle.factory()};
    ASSERT_TRUE(instance.complete());
    ASSERT_EQ(instance.initialize(&application), kResultOk);
    TestStream restored(project);
    ASSERT_EQ(instance.component->setState(&restored), kResultOk);

    IPlugView* view = instance.controller->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(x.handle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    // The user skin is read beside the editor's first frames, and its colour view binds its
    // strips once the layout has loaded: the loop runs 400 ms, and on a slow machine (a sanitizer
    // build on a loaded machine) on until the user skin's page and its colour view show, for at
    // most 10 s.
    const auto pixelIs = [&](int px, int py, uint32_t colour) {
        XImage* pixel = XGetImage(x.display, x.window, px, py, 1, 1, AllPlanes, ZPixmap);
        const bool is = pixel != nullptr && (uint32_t(XGetPixel(pixel, 0, 0)) & 0xFFFFFFu) == colour;
        if (pixel != nullptr)
            XDestroyImage(pixel);
        return is;
    };
    const auto pageShown = [&] {
        XSync(x.display, False);
        return pixelIs(5, 500, 0x303030u) && pixelIs(70, 70, 0xC0C040u);
    };
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        for (auto& [h, fd] : std::vector(loop.handlers))
            h->onFDIsSet(fd);
        for (auto& [timer, interval] : std::vector(loop.timers))
            timer->onTimer();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto spent = std::chrono::steady_clock::now() - start;
        if (spent >= std::chrono::seconds(10) || (spent >= std::chrono::milliseconds(400) && pageShown()))
            break;
    }

    XSync(x.display, False);
    XImage* image = XGetImage(x.display, x.window, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    std::vector<uint32_t> shown(size_t(kWidth * kHeight));
    for (int y = 0; y < kHeight; ++y)
        for (int i = 0; i < kWidth; ++i)
            shown[size_t(y * kWidth + i)] = 0xFF000000u | (uint32_t(XGetPixel(image, i, y)) & 0xFFFFFFu);
    XDestroyImage(image);
    std::filesystem::create_directories("skin-actual");
    AM_PNGCodec::write("skin-actual/bundle_user_skin_editors.png", vexa_test::imageOfWords(shown, kWidth, kHeight));
    const auto at = [&](int px, int py) { return shown[size_t(py * kWidth + px)] & 0xFFFFFFu; };

    EXPECT_EQ(at(5, 500), 0x303030u) << "the user skin's page, not the product skin";
    // The colour view fills with the edited colour (its fallback is a black and white board).
    EXPECT_EQ(at(70, 70), 0xC0C040u) << "colour view";
    // The strip is bound to the colour's red (75 %): its track fills the left, the rest stays dark.
    // An unbound strip is all dark grey.
    const auto dark = [](uint32_t c) { return (c >> 16 & 0xFF) < 0x28 && (c >> 8 & 0xFF) < 0x28 && (c & 0xFF) < 0x28; };
    EXPECT_FALSE(dark(at(104, 57))) << std::hex << at(104, 57) << " red strip track";
    EXPECT_TRUE(dark(at(215, 57))) << std::hex << at(215, 57) << " red strip beyond its value";
    // The strips of the other components are laid out below the first.
    EXPECT_FALSE(dark(at(104, 57 + 18))) << std::hex << at(104, 57 + 18) << " green strip";
    // The canvas shows the stack's image: more than a few pixels differ from the page.
    int drawn = 0;
    for (int py = 90; py < 180; ++py)
        for (int px = 420; px < 580; ++px)
            drawn += at(px, py) != 0x303030u ? 1 : 0;
    EXPECT_GT(drawn, 2000) << "graphic stack canvas";

    EXPECT_EQ(view->removed(), kResultOk);
    view->release();
}
