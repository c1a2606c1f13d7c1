/*
 * Tests the text form of a skin in both directions: scripts are read into an AM_ViewMan, the
 * resulting tree, colours and graphics are inspected, and layoutScriptText writes them out again.
 * The central rule is the fixed point: text produced by the writer must read back and be written
 * again unchanged. Other tests feed lines that must be refused or limited, each with a log line,
 * while the rest of the script still loads. The Skin helper supplies a temporary folder with
 * images, and its paths must be given to a view manager before it reads.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gui/AM_LayoutScript.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "gui/AM_View_Pane.h"
#include "gui/AM_View_StaticText.h"
#include "guisupport/GuiTestTypes.h"
#include "render/AM_Colour.h"
#include "render/AM_Graphic.h"
#include "render/AM_PNGCodec.h"
#include "render/AM_View_StackGraphic.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

using vexa_test::TestKnob;

// A skin folder with Scripts and Images (a three-frame "Knob" image set, a single image and the
// two members of a graphic set "Backs").
class Skin {
public:
    // Types are registered first, as the scripts name TestKnob. The frames are written in the
    // order 10, 2, 1 so that a right order later must come from sorting the names.
    Skin() {
        vexa_test::registerTestTypes();
        std::filesystem::create_directories(images() / "Knob");
        // Two by two pixels of four bytes each make the 16 bytes.
        AM_Image image{2, 2, std::vector<uint8_t>(16, 200)};
        for (const char* frame : {"Knob 10.png", "Knob 2.png", "Knob 1.png"})
            AM_PNGCodec::write(images() / "Knob" / frame, image);
        AM_PNGCodec::write(images() / "eye.png", image);
        std::filesystem::create_directories(images() / "Backs");
        for (const char* member : {"VCF.png", "OSC.png"})
            AM_PNGCodec::write(images() / "Backs" / member, image);
        std::filesystem::create_directories(scripts());
    }
    std::filesystem::path scripts() const { return folder.path() / "Scripts"; }
    std::filesystem::path images() const { return folder.path() / "Images"; }
    // Includes are looked up in the Scripts folder and images in the Images folder, so this has to
    // come before a script is read.
    void setPaths(AM_ViewMan& viewMan) const {
        viewMan.setPath(AM_ViewMan::kScriptsFolder, scripts());
        viewMan.setPath(AM_ViewMan::kImagesFolder, images());
    }
    void writeScript(const std::string& name, const std::string& text) const { folder.write("Scripts/" + name, text); }

    vexa_test::TempFolder folder{"skin"};
};

// The order of the lines counts, since a name must be known before it is used: the include brings
// the colour panel before Main takes it, DEFAULT stands before the knobs it applies to, and
// LISTENER comes last because it needs both knobs. The layer masks are bit sets: 2 has only the
// second bit set, 3 the first two.
const char* const kMainScript =
    "// main skin\n"
    "THEME name='Dark Steel'\n"
    "VIEW_PROPERTY name='editorSize' value='400 300'\n"
    "INCLUDE filename='colours'\n"
    "GRAPHIC name='Knob' path='0' type='multi'\n"
    "GRAPHIC name='eye' path='0' type='png'\n"
    "GR_PROPERTY graphic='eye' name='Exposure' value='0.5'\n"
    "GR_PROPERTY graphic='Knob' name='parent' value='eye'\n"
    "GR_PROPERTY graphic='Knob' name='scale' value='2'\n"
    "GRAPHIC name='Backs' path='0' type='set'\n"
    "GR_PROPERTY graphic='Backs' name='member' id='0' value='VCF.png'\n"
    "GR_PROPERTY graphic='Backs' name='member' id='1' value='OSC.png'\n"
    "DEFAULT type='TestKnob' property='Sensitivity' value='3'\n"
    "CONTROL type='Pane' name='Main' bounds='0 0 400 300'\n"
    "PROPERTY control='Main' name='layer' id='0' value='Osc'\n"
    "PROPERTY control='Main' name='layer' id='1' value='Filter'\n"
    "PROPERTY control='Main' name='colour' id='0' value='panel'\n"
    "CONTROL type='TestKnob' name='Cutoff' bounds='10 10 40 40' parent='Main' layerMask='2'\n"
    "CONTROL type='Pane' name='Hidden' bounds='100 100 100 100' parent='Main' layerMask='3'\n"
    "PROPERTY control='Hidden' name='hideOnInit' value='YES'\n"
    "CONTROL type='StaticText' name='Caption' bounds='5 5 80 12' parent='Hidden'\n"
    "PROPERTY control='Caption' name='text' value='Filter Cutoff'\n"
    "PROPERTY control='Caption' name='FontSize' value='11'\n"
    "CONTROL type='TestKnob' name='Follower' bounds='60 10 40 40' parent='Main'\n"
    "PROPERTY control='Follower' name='Steps' value='fine'\n"
    "PROPERTY control='Follower' name='Inverted' value='YES'\n"
    "LISTENER control='Cutoff' port='Follow' listento='Follower' extport='Knob Value'\n";

TEST(LayoutScript, ReadsEveryKeywordAndWritesAFixedPoint) {
    Skin skin;
    // The include is nested: main.txt brings in colours.txt, which in turn brings in
    // gradients.txt.
    skin.writeScript("colours.txt", "COLOUR name='panel' rgba='203040FF'\nINCLUDE filename='gradients'\n");
    skin.writeScript("gradients.txt",
                     "COLOUR name='glow' rgba='FF000080' location='0'\n"
                     "COL_ELEMENT name='glow mid' parent='glow' rgba='00FF0080' location='0.5'\n"
                     "COL_ELEMENT name='glow end' parent='glow' rgba='0000FFFF' location='1'\n");
    skin.writeScript("main.txt", kMainScript);

    AM_ViewMan first;
    skin.setPaths(first);
    vexa_test::LogCapture log;
    ASSERT_TRUE(first.readLayoutScript(skin.scripts() / "main.txt"));
    EXPECT_FALSE(log.has("ERROR")) << log.text();

    // The tree.
    auto* main = dynamic_cast<AM_View_Pane*>(first.getRootControl());
    ASSERT_NE(main, nullptr);
    EXPECT_STREQ(main->getName(), "Main");
    EXPECT_EQ(main->getNumLayers(), 2);
    EXPECT_STREQ(main->getLayerName(1), "Filter");
    // The same colour object, not just an equal one: a control's colour refers to the skin's.
    EXPECT_EQ(main->getColour(0), first.findColour("panel"));
    auto* cutoff = dynamic_cast<TestKnob*>(main->findControl("Cutoff"));
    auto* follower = dynamic_cast<TestKnob*>(main->findControl("Follower"));
    auto* hidden = dynamic_cast<AM_ViewControl*>(main->findControl("Hidden"));
    auto* caption = dynamic_cast<AM_View_StaticText*>(main->findControl("Caption"));
    ASSERT_TRUE(cutoff && follower && hidden && caption);
    EXPECT_EQ(cutoff->getLayerMask(), 2u);
    EXPECT_EQ(cutoff->sensitivity, 3.0f);  // the DEFAULT line
    // The value names are off, coarse and fine, so the word fine is stored as 2.
    EXPECT_EQ(follower->steps, 2);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(caption->isVisible());  // created under a hidden pane
    // Script bounds are relative to the parent, while getBounds gives absolute ones: Hidden stands
    // at 100, 100 and the caption at 5, 5 within it, so it lands at 105, 105.
    EXPECT_EQ(caption->getBounds(), (AM_Rect{105, 105, 80, 12}));
    EXPECT_STREQ(caption->getText(), "Filter Cutoff");
    EXPECT_EQ(cutoff->getListenerPort(0)->listened, follower);
    const float v = 0.75f;
    // Setting the port of the listened knob has to reach the listener exactly once, which proves
    // that the LISTENER line made a working link and not just a stored name.
    follower->setPortValue(0, &v);
    ASSERT_EQ(cutoff->heard.size(), 1u);

    // Colours, graphics and the rest of the skin.
    AM_Colour* glow = first.findColour("glow");
    ASSERT_NE(glow, nullptr);
    // The COLOUR line counts as the first element and the two COL_ELEMENT lines add one each.
    EXPECT_EQ(glow->getNumElements(), 3);
    auto* knob = dynamic_cast<AM_MultiFrameGraphic*>(first.findGraphic("Knob"));
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(knob->getFrameCount(), 3);
    EXPECT_STREQ(knob->getFrame(0)->getName(), "Knob 1");  // natural order
    EXPECT_STREQ(knob->getFrame(2)->getName(), "Knob 10");
    // No tick is needed here: with this bare view manager the images are loaded by the time the
    // script has been read.
    EXPECT_TRUE(knob->isLoaded());
    EXPECT_EQ(first.findGraphic("eye")->getAdjustment(0), 0.5f);
    // Images drawn at twice their use size: the frames have their graphic's scale.
    EXPECT_EQ(knob->getFrame(2)->getSourceScale(), 2.0f);
    // The frames are 2 pixels wide, so at a source scale of 2 they draw 1 wide.
    EXPECT_EQ(knob->getFrame(2)->getDrawWidth(), float(knob->getFrame(2)->getWidth()) / 2.0f);
    // Only adjustments pass between a graphic and its parent graphic; the scale set on Knob leaves
    // eye at 1.
    EXPECT_EQ(first.findGraphic("eye")->getSourceScale(), 1.0f);
    // Frames add the adjustments of their graphic and of the graphic it takes them from; a
    // parent that leads back is refused.
    EXPECT_EQ(knob->getFrame(1)->getEffectiveAdjustment(0), 0.5f);
    // Knob already takes its adjustments from eye, so the reverse link would make the sum run in a
    // circle.
    EXPECT_FALSE(first.findGraphic("eye")->setAdjustmentParent(knob));
    auto* backs = dynamic_cast<AM_GraphicSet*>(first.findGraphic("Backs"));
    ASSERT_NE(backs, nullptr);
    ASSERT_NE(backs->findMember("VCF"), nullptr);
    EXPECT_TRUE(backs->findMember("OSC")->isLoaded());
    // Members are found by the file name without its ending, so the full name finds nothing.
    EXPECT_EQ(backs->findMember("VCF.png"), nullptr);
    EXPECT_EQ(first.getSkinRecord().theme, "Dark Steel");
    ASSERT_TRUE(first.getSkinRecord().editorSize.has_value());

    // Written, read back and written again: the same text, and the same tree.
    const std::string written = first.layoutScriptText();
    // Writing must leave the view manager as it was, or a second call would give another text.
    EXPECT_EQ(first.layoutScriptText(), written);
    skin.writeScript("again.txt", written);
    AM_ViewMan second;
    skin.setPaths(second);
    ASSERT_TRUE(second.readLayoutScript(skin.scripts() / "again.txt"));
    EXPECT_FALSE(log.has("ERROR")) << log.text();
    // The written text need not equal the script that was read, as includes are expanded and
    // numbers get a fixed form. From the first writing on, however, it must not change any more.
    EXPECT_EQ(second.layoutScriptText(), written) << written;
    auto* cutoff2 = dynamic_cast<TestKnob*>(second.getRootControl()->findControl("Cutoff"));
    ASSERT_NE(cutoff2, nullptr);
    EXPECT_EQ(cutoff2->getBounds(), cutoff->getBounds());
    // Compared by name, since the second view manager has controls of its own; the link must lead
    // to its Follower.
    EXPECT_STREQ(cutoff2->getListenerPort(0)->listened->getName(), "Follower");
    // The caption has no hide property itself. It is hidden because its parent is, and that must
    // come about again when the text is read.
    EXPECT_FALSE(dynamic_cast<AM_ViewControl*>(second.getRootControl()->findControl("Caption"))->isVisible());

    ASSERT_TRUE(second.writeLayoutScript(skin.scripts() / "third.txt"));
    // The file holds the same text as layoutScriptText gives, byte for byte.
    EXPECT_EQ(vexa_test::TempFolder::read(skin.scripts() / "third.txt"), written);
}

TEST(LayoutScript, ABadLineIsRefusedWithOneLogLineAndTheRestLoads) {
    // The logged text is only the part behind the fixed beginning with file name and line number,
    // which the loop adds.
    struct Case { const char* what; std::string line; std::string logged; };
    // Each line leans on the script built in the loop: Root, Knob, eye and Backs stand before it
    // and may be named, whereas Later is declared only after it and so counts as unknown.
    const Case cases[] = {
        {"unknown keyword", "FROB name='x'", "unknown keyword FROB"},
        {"unknown type", "CONTROL type='Nope' name='x'", "unknown control type Nope"},
        {"property of a later control", "PROPERTY control='Later' name='Sensitivity' value='2'", "unknown control Later"},
        {"unknown parent", "CONTROL type='TestKnob' name='x' parent='Later'", "unknown parent Later"},
        {"unknown port", "PARAMETER control='Root' port='Volume' module='VCF1' parameter='Cut'", "unknown port Volume of Root"},
        {"unknown parameter", "PARAMETER control='Knob' port='Knob Value' module='NOPE' parameter='Cut'", "unknown parameter NOPE Cut"},
        {"include cycle", "INCLUDE filename='test'", "include cycle through test.txt"},
        {"include outside", "INCLUDE filename='../secret'", "include '../secret.txt' is not a file of the Scripts folder"},
        {"bounds with letters", "CONTROL type='TestKnob' name='x' bounds='1 2 three 4'", "bounds are not four numbers: 1 2 three 4"},
        {"image outside", "GRAPHIC name='x' path='0' filename='../../etc/passwd'", "image ../../etc/passwd lies outside the Images folder"},
        {"bad listener", "LISTENER control='Knob' port='Nope' listento='Root' extport='Layer'", "unknown port Nope"},
        {"member of no set", "GR_PROPERTY graphic='eye' name='member' value='VCF.png'", "bad member VCF.png"},
        {"member outside", "GR_PROPERTY graphic='Backs' name='member' value='../eye.png'", "bad member ../eye.png"},
        {"unknown parent graphic", "GR_PROPERTY graphic='eye' name='parent' value='nope'", "unknown parent graphic nope"},
        {"own parent graphic", "GR_PROPERTY graphic='eye' name='parent' value='eye'", "parent graphic eye leads back to eye"},
        {"image scale below 1", "GR_PROPERTY graphic='eye' name='scale' value='0.5'", "bad image scale 0.5"},
        {"image scale no number", "GR_PROPERTY graphic='eye' name='scale' value='big'", "bad image scale big"},
    };
    for (const Case& c : cases) {
        Skin skin;
        skin.writeScript("test.txt", "CONTROL type='Pane' name='Root' bounds='0 0 100 100'\n"
                                     "CONTROL type='TestKnob' name='Knob'\n"
                                     "GRAPHIC name='eye' path='0'\n"
                                     "GRAPHIC name='Backs' path='0' type='set'\n" +
                                         c.line + "\nCONTROL type='TestKnob' name='Later'\n");
        AM_ViewMan viewMan;
        skin.setPaths(viewMan);
        vexa_test::LogCapture log;
        // A refused line does not make the reading fail; the result stays true and the log alone
        // tells of it.
        ASSERT_TRUE(viewMan.readLayoutScript(skin.scripts() / "test.txt"));
        const std::vector<std::string> lines = log.lines();
        // Exactly one line, so neither the rest of the script nor a consequence of the refused
        // line may log anything more.
        EXPECT_EQ(lines.size(), 1u) << c.what << ": " << log.text();
        EXPECT_TRUE(log.hasLine("ERROR: layout test.txt line 5: " + c.logged)) << c.what << ": " << log.text();
        // Later stands behind the refused line, so finding it proves that reading went on.
        EXPECT_NE(viewMan.getRootControl()->findControl("Later"), nullptr) << c.what;
    }

    // A line of more than 32 tokens loses the rest as the tokenizer cuts it (here its name), with
    // the tokenizer's one line, and the line still applies.
    std::string longLine = "CONTROL type='TestKnob'";
    // Key and value count separately: the keyword, the type pair and sixteen inset pairs already
    // make 1 + 2 + 32 = 35 tokens, so the limit of 32 is passed before the name is reached.
    for (int i = 0; i < 16; ++i)
        longLine += " inset='1'";
    longLine += " name='Lost'";
    AM_ViewMan viewMan;
    vexa_test::LogCapture log;
    // Without a named parent, the first control of a set-up text becomes the root of an empty view
    // manager.
    viewMan.loadSetupText("CONTROL type='Pane' name='Root'\n" + longLine + "\nCONTROL type='TestKnob' name='Later'\n", nullptr);
    EXPECT_EQ(log.lines().size(), 1u) << log.text();
    EXPECT_TRUE(log.hasLine("script line has more than 32 tokens, the rest of the line is dropped")) << log.text();
    EXPECT_EQ(viewMan.getRootControl()->findControl("Lost"), nullptr);
    // The two are the knob that lost its name and Later: the cut line still made its control.
    EXPECT_EQ(viewMan.getRootControl()->countChildren(), 2);
}

TEST(LayoutScript, TheWriterReplacesCharactersTheReaderCannotTakeBack) {
    Skin skin;
    AM_ViewMan viewMan;
    skin.setPaths(viewMan);
    viewMan.loadSetupText("CONTROL type='StaticText' name='Note' bounds='0 0 100 20'\n", nullptr);
    auto* note = dynamic_cast<AM_View_StaticText*>(viewMan.getRootControl());
    ASSERT_NE(note, nullptr);
    // Two slashes begin a comment in a script, and the equals sign and the quotes belong to its
    // syntax, so none of them can stand in a value.
    note->setText("see http://x = 'y'");
    vexa_test::LogCapture log;
    const std::string text = viewMan.layoutScriptText();
    // Each such character gives way to one blank, so the length stays the same: between x and y
    // the blank, the equals sign, the blank and the quote turn into four blanks.
    EXPECT_NE(text.find("value='see http:  x    y '"), std::string::npos) << text;
    // Five characters are replaced, but the text gives a single warning.
    EXPECT_EQ(log.occurrences("WARNING: layout writer replaced"), 1) << log.text();

    // A set-up text lands below the named parent.
    viewMan.loadSetupText("CONTROL type='TestKnob' name='*placeholder* knob' parent='*placeholder*'\n", "Note");
    EXPECT_NE(note->findControl("Note knob"), nullptr);
    viewMan.loadSetupText("CONTROL type='TestKnob' name='plain'\n", "Note");
    EXPECT_TRUE(log.hasLine("'*placeholder*' not found but parent set in loadSetup!"));
    // A text without the placeholder is still put below the named parent; the log line only points
    // out that nothing in the text asked for it.
    EXPECT_EQ(note->findControl("plain")->getParent(), note);
}

TEST(LayoutScript, HostileTextNeverCrashes) {
    Skin skin;
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(42);
    std::string noise(200000, '\0');
    for (char& c : noise)
        c = char(random());
    // The texts aim at different limits: random bytes with zeros among them, a name of 10 MiB,
    // nothing but quotes, numbers beyond the range of a float or not finite, and a line with far
    // too many equals signs.
    const std::vector<std::string> texts = {
        noise,
        "CONTROL type='TestKnob' name='" + std::string(10 * 1024 * 1024, 'x') + "'",
        std::string(100000, '\''),
        "CONTROL type='Pane' name='a' bounds='1e40 nan -inf 4'",
        "CONTROL type='Pane' name='a' " + std::string(2000, '=') + " bounds='1 2 3 4'",
    };
    // Keeps the many refusals that these texts cause out of the test output.
    vexa_test::QuietLog quiet;
    for (const std::string& text : texts) {
        AM_ViewMan viewMan;
        skin.setPaths(viewMan);
        viewMan.loadSetupText(text, nullptr);
        // The writer has to get through whatever the reader made of such a text; the result itself
        // is not checked.
        viewMan.layoutScriptText();
    }
}

}  // namespace

TEST(LayoutScript, EachKeywordLineReadsAndIsWrittenBackAsItStands) {
    Skin skin;
    // Supplies the objects that the lines below refer to: the pane, the two knobs, the graphic
    // Knob and the colour glow.
    const std::string base =
        "CONTROL type='Pane' name='Main' bounds='0.00 0.00 400.00 300.00'\n"
        "CONTROL type='TestKnob' name='Cutoff' bounds='10.00 10.00 40.00 40.00' parent='Main' layerMask='1'\n"
        "CONTROL type='TestKnob' name='Follower' bounds='60.00 10.00 40.00 40.00' parent='Main' layerMask='1'\n"
        "GRAPHIC name='Knob' path='0' type='multi'\n"
        "COLOUR name='glow' rgba='FF000080' location='0.000'\n";
    // One line of each keyword in the form the writer gives it (INCLUDE is expanded in place
    // and V_PROPERTY belongs to preference files: neither is written back).
    const char* const lines[] = {
        "THEME name='Dark Steel'",
        "ALTERNATIVE filename='Big.txt' name='Big'",
        "VIEW_PROPERTY name='editorSize' id='0' value='400.00 300.00'",
        "VIEW_PROPERTY name='imageFolder' id='1' value='Extra'",
        "COLOUR name='panel' rgba='203040FF' location='0.000'",
        "COL_ELEMENT name='glow end' parent='glow' rgba='0000FFFF' location='1.000'",
        "GRAPHIC name='eye' path='0' type='png'",
        "GRAPHIC name='Backs' path='0' type='set'",
        "GR_PROPERTY graphic='Knob' name='Exposure' id='0' value='0.500'",
        "GR_PROPERTY graphic='Knob' name='scale' id='0' value='2.00'",
        "DEFAULT type='TestKnob' property='Sensitivity' id='0' value='3'",
        "CONTROL type='TestKnob' name='Resonance' bounds='110.00 10.00 40.00 40.00' parent='Main' layerMask='1'",
        "PROPERTY control='Cutoff' name='Sensitivity' id='0' value='2.50000'",
        "LISTENER control='Cutoff' port='Follow' listento='Follower' extport='Knob Value'",
    };
    for (const char* line : lines) {
        // Each line is tried alone behind the base script, so a failure points to one keyword.
        skin.writeScript("one.txt", base + line + "\n");
        AM_ViewMan viewMan;
        skin.setPaths(viewMan);
        vexa_test::LogCapture log;
        ASSERT_TRUE(viewMan.readLayoutScript(skin.scripts() / "one.txt")) << line;
        // A warning counts as a failure too, since a value that was adjusted on reading would not
        // be written back as it stood.
        EXPECT_FALSE(log.has("ERROR") || log.has("WARNING")) << line << "\n" << log.text();
        const std::string written = viewMan.layoutScriptText();
        // The line breaks on both sides make this a match of a whole line; without them a longer
        // line that merely contains the text would pass.
        EXPECT_NE(written.find(std::string("\n") + line + "\n"), std::string::npos) << line << "\n" << written;
    }
}

namespace {

// The id numbers an element, and the number behind its kind is the id of the folder that holds it,
// with 0 for the root. So folder 1 and image 4 lie in the root, and images 2 and 3 lie in folder
// 1. Elements are declared before the properties that describe them, and the graphics they show
// stand earlier in the script.
const char* const kStackScript =
    "GRAPHIC name='eye' path='0' type='png'\n"
    "GRAPHIC name='Panel' path='0' type='stack'\n"
    "GRAPHIC name='Soft' path='0' type='blur'\n"
    "GR_PROPERTY graphic='Soft' name='radius' value='6'\n"
    "GRAPHIC name='Tint' path='0' type='hsv'\n"
    "GR_PROPERTY graphic='Tint' name='hue' value='30'\n"
    "GR_PROPERTY graphic='Panel' name='rect' value='0 0 200 100'\n"
    "GR_PROPERTY graphic='Panel' name='element' id='1' value='folder 0'\n"
    "GR_PROPERTY graphic='Panel' name='name' id='1' value='Back Layers'\n"
    "GR_PROPERTY graphic='Panel' name='bounds' id='1' value='0 0 200 100'\n"
    "GR_PROPERTY graphic='Panel' name='element' id='2' value='image 1'\n"
    "GR_PROPERTY graphic='Panel' name='graphic' id='2' value='eye'\n"
    "GR_PROPERTY graphic='Panel' name='bounds' id='2' value='10 10 40 40'\n"
    "GR_PROPERTY graphic='Panel' name='blendMode' id='2' value='screen'\n"
    "GR_PROPERTY graphic='Panel' name='element' id='3' value='image 1'\n"
    "GR_PROPERTY graphic='Panel' name='graphic' id='3' value='Soft'\n"
    "GR_PROPERTY graphic='Panel' name='followValue' id='3' value='YES'\n"
    "GR_PROPERTY graphic='Panel' name='element' id='4' value='image 0'\n"
    "GR_PROPERTY graphic='Panel' name='graphic' id='4' value='Tint'\n"
    "GR_PROPERTY graphic='Panel' name='hidden' id='4' value='YES'\n"
    "GR_PROPERTY graphic='Panel' name='opacity' id='4' value='0.25'\n";

}  // namespace

TEST(LayoutScript, AStackAndItsFilterLayersReadBackEqual) {
    Skin skin;
    skin.writeScript("stack.txt", kStackScript);
    AM_ViewMan first;
    skin.setPaths(first);
    vexa_test::LogCapture log;
    ASSERT_TRUE(first.readLayoutScript(skin.scripts() / "stack.txt"));
    EXPECT_FALSE(log.has("ERROR") || log.has("WARNING")) << log.text();
    auto* stack = dynamic_cast<AM_View_StackGraphic*>(first.findGraphic("Panel"));
    ASSERT_NE(stack, nullptr);
    // The count goes through the folders: the folder, its two images and the one beside it make
    // four.
    EXPECT_EQ(stack->countElements(), 4);
    auto* folder = dynamic_cast<AM_View_StackFolder*>(stack->getRootFolder()->getFirstElement());
    ASSERT_NE(folder, nullptr);
    EXPECT_STREQ(folder->getName(), "Back Layers");
    auto* eye = dynamic_cast<AM_View_StackImage*>(folder->getFirstElement());
    ASSERT_NE(eye, nullptr);
    // The element refers to the skin's own graphic and does not hold a copy.
    EXPECT_EQ(eye->getGraphic(), first.findGraphic("eye"));
    // The script gives the mode by its name, screen, which is stored as the number 3.
    EXPECT_EQ(eye->getBlendMode(), 3);
    EXPECT_EQ(dynamic_cast<AM_View_StackBlur*>(first.findGraphic("Soft"))->getRadius(), 6.0f);

    // Written, read into another editor and written again: the same text.
    const std::string written = first.layoutScriptText();
    skin.writeScript("again.txt", written);
    // A second view manager starts without any of the first one's graphics, so whatever it has
    // must come from the written text.
    AM_ViewMan second;
    skin.setPaths(second);
    ASSERT_TRUE(second.readLayoutScript(skin.scripts() / "again.txt"));
    EXPECT_FALSE(log.has("ERROR") || log.has("WARNING")) << log.text();
    EXPECT_EQ(second.layoutScriptText(), written);
    auto* copy = dynamic_cast<AM_View_StackGraphic*>(second.findGraphic("Panel"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->countElements(), 4);
    // The equal texts could both lack something, so the copy's structure and rectangle are checked
    // on their own.
    EXPECT_EQ(copy->getRect(), (AM_Rect{0, 0, 200, 100}));
}

TEST(LayoutScript, HostileStackLinesAreRefusedOrClampedWithALogLine) {
    // ERROR is expected where the line is refused and the old state stays, WARNING where the value
    // is taken but brought into its range.
    struct Case {
        const char* line;
        const char* logged;
    };
    // The script in the loop has a single element with id 1. That makes id 5 a jump over missing
    // numbers, and giving element 1 the graphic Panel would let the stack contain itself.
    const Case cases[] = {
        {"GR_PROPERTY graphic='Panel' name='element' id='5' value='image 0'", "ERROR"},
        {"GR_PROPERTY graphic='Panel' name='element' id='2' value='noise 0'", "ERROR"},
        {"GR_PROPERTY graphic='Panel' name='blendMode' id='1' value='99'", "ERROR"},
        {"GR_PROPERTY graphic='Panel' name='bounds' id='1' value='1e38 0 -4 1e38'", "WARNING"},
        {"GR_PROPERTY graphic='Panel' name='graphic' id='1' value='Panel'", "ERROR"},
        {"GR_PROPERTY graphic='Soft' name='radius' value='100000'", "WARNING"},
        {"GR_PROPERTY graphic='Soft' name='radius' value='wide'", "ERROR"},
        {"GR_PROPERTY graphic='Soft' name='sigma' value='1'", "ERROR"},
        {"GRAPHIC name='Odd' path='0' type='gamma'", "ERROR"},
    };
    // One folder serves all cases, because each round writes bad.txt anew and uses a fresh view
    // manager.
    Skin skin;
    for (const Case& c : cases) {
        skin.writeScript("bad.txt", std::string("GRAPHIC name='Panel' path='0' type='stack'\n"
                                                "GRAPHIC name='Soft' path='0' type='blur'\n"
                                                "GR_PROPERTY graphic='Panel' name='element' id='1' value='image 0'\n") +
                                        c.line + "\n");
        AM_ViewMan viewMan;
        skin.setPaths(viewMan);
        vexa_test::LogCapture log;
        ASSERT_TRUE(viewMan.readLayoutScript(skin.scripts() / "bad.txt"));
        EXPECT_TRUE(log.has(c.logged)) << c.line << "\n" << log.text();
        const auto* stack = dynamic_cast<AM_View_StackGraphic*>(viewMan.findGraphic("Panel"));
        ASSERT_NE(stack, nullptr);
        // No line may leave a half-made element behind: the one declared above is still the only
        // one.
        EXPECT_EQ(stack->countElements(), 1) << c.line;
        const AM_Rect b = stack->getRootFolder()->getFirstElement()->getBounds();
        // The limits hold whether the line was refused or limited. A NaN would fail as well, since
        // each of these comparisons is false for it.
        EXPECT_TRUE(b.width >= 1 && b.width <= 8192 && b.height >= 1 && b.height <= 8192 && std::abs(b.x) <= 8192) << c.line;
        // A radius of 100000 ends at the maximum or below, while the refused values leave the
        // earlier radius in place.
        EXPECT_LE(dynamic_cast<AM_View_StackBlur*>(viewMan.findGraphic("Soft"))->getRadius(), AM_View_StackBlur::kMaximumRadius);
    }
}
