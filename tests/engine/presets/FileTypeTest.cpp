/*
 * Tests how AM_Parser and determinteTypeFromFile classify files by path, extension and preset
 * header, and how a load check turns that into a verdict for a given product and target module.
 * writeFile and hostPreset build the input, either as real files in a temporary folder or as plain
 * buffers, and tables of cases hold each input beside its expected result. ServicesDouble and
 * LogRecorder are not passed to the code under test: a test creates them before the first call and
 * reads what they recorded afterwards. Failures are expected as ordinary results, with the reason
 * in the log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/presets/AM_Parser.h"
#include "engine/presets/PresetTextTestSupport.h"
#include "support/TempFolder.h"

namespace {

using presettext_test::LogRecorder;
using presettext_test::ServicesDouble;
namespace fs = std::filesystem;

// Binary mode keeps line ends as given on every platform, and writing by size keeps the zero bytes
// that hostPreset puts in. The stream closes on return, so the content is on disk before the
// caller scans it.
void writeFile(const fs::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A host preset: a binary chunk header with the preset text inside.
std::string hostPreset(std::string_view product, std::string_view module) {
    // The literal is split because "\x20F" would be read as one longer hex escape. The explicit
    // lengths, 12 and 4, are needed because a plain C string would end at the first zero byte. The
    // preset text therefore starts at offset 16.
    std::string bytes("CcnK\0\0\x01\x20" "FPCh", 12);
    bytes += std::string("\0\0\0\x01", 4);
    bytes.append("#AM=").append(product).append("\n#Vers=10001\n#cm=").append(module).append("\n");
    return bytes;
}

TEST(FileType, EveryKindOfPathIsRecognised) {
    vexa_test::TempFolder folder;
    ServicesDouble services;
    // The third header entry is the one compared with the wanted product. With "VexaKT" here,
    // a.ovra-fav counts as favourites.
    services.favourites.header = {"x", "y", "VexaKT"};
    const fs::path root = folder.path();
    // A directory with a preset's extension must be reported as a directory, so the extension
    // alone does not decide.
    fs::create_directories(root / "Folder.h2p");
    writeFile(root / "Patch.h2p", "/*@Meta\nBank:\n'B'\n*/\n#AM=VexaKT\n#Vers=10001\n#cm=main\n");
    writeFile(root / "Osc.H2P", "#AM=VexaKT\n#cm=OSC1\n");
    writeFile(root / "Tune.h2p", "#AM=VexaKT\n#cm=Tuning\n");
    // Has a product line but no "#cm=" line. The expected result is unrecognised with an empty
    // product, so the name that was found is not passed on.
    writeFile(root / "Broken.h2p", "#AM=VexaKT\nno module line");
    writeFile(root / "Empty.h2p", "");
    writeFile(root / "Host.fxp", hostPreset("VexaKT", "main"));
    writeFile(root / "Other.fxp", hostPreset("Vexa2", "main"));
    writeFile(root / "Module.vstpreset", hostPreset("VexaKT", "LFO1"));
    writeFile(root / "Host.tfx", hostPreset("VexaKT", "main"));
    // A content of "x" tells the scanner nothing, so these types come from the extension, except
    // that a.ovra-fav also needs the favourites double to answer. "a.MIDI" checks that case is
    // ignored.
    for (const char* name : {"a.ovra-soundset", "a.zip", "a.tun", "a.wav", "a.mid", "a.MIDI", "a.ovra-fav", "a.txt", "noext"})
        writeFile(root / name, "x");

    struct Case {
        const char* name;
        int32_t type;
        const char* product;
        const char* module;
    };
    // An unrecognised result leaves both product and module empty. Host presets are recognised
    // just for the wanted product and the module "main": Other.fxp fails on the product,
    // Module.vstpreset on LFO1. Tune.h2p and a.tun share the type tuning, but only the preset text
    // yields a product and module. The module keeps its number here ("OSC1"), unlike in
    // readPresetHeader. missing.h2p is never written.
    const Case cases[] = {
        {"Folder.h2p", AM_Clipboard::directory, "", ""},
        {"Patch.h2p", AM_Clipboard::patch, "VexaKT", "main"},
        {"Osc.H2P", AM_Clipboard::modulePreset, "VexaKT", "OSC1"},
        {"Tune.h2p", AM_Clipboard::tuning, "VexaKT", "Tuning"},
        {"Broken.h2p", AM_Clipboard::unrecognised, "", ""},
        {"Empty.h2p", AM_Clipboard::unrecognised, "", ""},
        {"Host.fxp", AM_Clipboard::hostPreset, "VexaKT", "main"},
        {"Other.fxp", AM_Clipboard::unrecognised, "", ""},
        {"Module.vstpreset", AM_Clipboard::unrecognised, "", ""},
        {"Host.tfx", AM_Clipboard::hostPreset, "VexaKT", "main"},
        {"a.ovra-soundset", AM_Clipboard::soundSet, "", ""},
        {"a.zip", AM_Clipboard::zipArchive, "", ""},
        {"a.tun", AM_Clipboard::tuning, "", ""},
        {"a.wav", AM_Clipboard::sample, "", ""},
        {"a.mid", AM_Clipboard::midiFile, "", ""},
        {"a.MIDI", AM_Clipboard::midiFile, "", ""},
        {"a.ovra-fav", AM_Clipboard::favourites, "", ""},
        {"a.txt", AM_Clipboard::unrecognised, "", ""},
        {"noext", AM_Clipboard::unrecognised, "", ""},
        {"missing.h2p", AM_Clipboard::unrecognised, "", ""},
    };
    for (const Case& c : cases) {
        const AM_Parser::TypeScanResult r = determinteTypeFromFile(root / c.name, "VexaKT");
        EXPECT_EQ(r.type, c.type) << c.name;
        EXPECT_EQ(r.product, c.product) << c.name;
        EXPECT_EQ(r.module, c.module) << c.name;
    }
    // Must be an ASSERT, because the next line indexes the list. Exactly one request shows that
    // the favourites reader is not consulted for the other kinds of file.
    ASSERT_EQ(services.favouritesAsked.size(), 1u);
    EXPECT_EQ(services.favouritesAsked[0], root / "a.ovra-fav");
    EXPECT_FALSE(services.shortNamesAsked.empty()) << "module names go through the preset manager's rule";
}

TEST(FileType, FavouritesOfAnotherProductOrUnreadableAreNotRecognised) {
    vexa_test::TempFolder folder;
    ServicesDouble services;
    const fs::path fav = folder.path() / "List.ovra-fav";
    writeFile(fav, "{}");
    services.favourites.header = {"", "", "Vexa2"};
    EXPECT_EQ(determinteTypeFromFile(fav, "VexaKT").type, AM_Clipboard::unrecognised);
    // The header matches again, so the failed flag set next is the only reason left for the file
    // to be refused.
    services.favourites.header = {"", "", "VexaKT"};
    services.favourites.failed = true;
    EXPECT_EQ(determinteTypeFromFile(fav, "VexaKT").type, AM_Clipboard::unrecognised);
}

TEST(FileType, FailuresAreLogged) {
    vexa_test::TempFolder folder;
    LogRecorder log;
    const fs::path missing = folder.path() / "gone.h2p";
    EXPECT_EQ(determinteTypeFromFile(missing, "VexaKT").type, AM_Clipboard::unrecognised);
    // The log line must carry the full path, not just the file name.
    EXPECT_TRUE(log.contains("Error(determinteTypeFromFile): can't find file path:" + missing.string())) << log.text();
    // An existing but empty preset takes a different route from a missing one: it is found, then
    // fails to parse, and so gets its own message.
    writeFile(folder.path() / "Empty.h2p", "");
    determinteTypeFromFile(folder.path() / "Empty.h2p", "VexaKT");
    EXPECT_TRUE(log.contains("Can't parse h2p file")) << log.text();
}

TEST(FileType, PresetHeaderAndLineValues) {
    struct Case {
        const char* text;
        const char* module;
        const char* product;
    };
    // The module is reduced to its kind: "AmpEnv2" gives "Env" and "OSC2/sub" gives "OSC", while
    // "1 2" is left whole. A line starting with "M=" also supplies the product, and "quorrel"
    // comes back capitalised. A marker whose line has no end counts as absent, so the last case
    // yields two empty strings.
    const Case cases[] = {
        {"#AM=VexaKT\r\n#cm=AmpEnv2\n", "Env", "VexaKT"},
        {"#cm=OSC2/sub\n", "OSC", ""},
        {"#cm=1 2\n", "1 2", ""},
        {"#nm=3\nM=Vexa2\n#cm=main\n", "main", "Vexa2"},
        {"#AM=quorrel\n#cm=main\n", "main", "Quorrel"},
        {"#AM=VexaKT", "", ""},  // no line end after either marker
    };
    for (const Case& c : cases) {
        // Filled with junk so that an empty expected value proves the function clears its outputs
        // instead of leaving them untouched. It returns true even when neither marker is found.
        std::string module = "x", product = "y";
        EXPECT_TRUE(AM_Parser::readPresetHeader(c.text, module, product));
        EXPECT_EQ(module, c.module) << c.text;
        EXPECT_EQ(product, c.product) << c.text;
    }
    std::string_view value;
    // A lone carriage return ends a value just as a newline does, so "rest" is not part of it.
    EXPECT_TRUE(AM_Parser::findLineValue("a\n#cm=LFO1\rrest", "#cm=", value));
    EXPECT_EQ(value, "LFO1");
    EXPECT_FALSE(AM_Parser::findLineValue("a\n#cm=LFO1", "#cm=", value)) << "last line without its line end";
    EXPECT_FALSE(AM_Parser::findLineValue("a\n", "#cm=", value));
}

TEST(FileType, LoadCheckVerdicts) {
    const std::string patch = "#AM=VexaKT\n#cm=main\n";
    struct Case {
        const char* name;
        std::string text;
        const char* product;
        const char* target;
        bool allowNks, allowHost;
        int32_t verdict;
        // The text depends on the verdict: 1 comes with the product found, 2 with the module
        // found, or "product:module" when one module preset meets another kind of target. With 0,
        // 3 and 4 it is empty.
        const char* found;
    };
    // Module numbers do not matter, so OSC1 loads into OSC2, but LFO1 into OSC1 gives 2 with
    // "VexaKT:LFO". An empty target takes no module preset and reports just "OSC". Host presets
    // load only into "main" and only while allowHost is set; NKS files need allowNks. A .wav gives
    // 3 for Solm's main but 4 for VexaKT. "p.h2p.bak" is still read as a preset, while x.txt with
    // the same text is refused.
    const Case cases[] = {
        {"p.h2p.bak", patch, "VexaKT", "main", false, true, 0, ""},
        {"p.h2p.bak", patch, "VexaKT", "VCF1", false, true, 2, "main"},
        {"p.h2p", "#AM=Vexa2\n#cm=main\n", "VexaKT", "main", false, true, 1, "Vexa2"},
        {"p.h2p", patch, "VexaMX", "main", false, true, 0, ""},
        {"o.h2p", "#AM=VexaKT\n#cm=OSC1\n", "VexaKT", "OSC2", false, true, 0, ""},
        {"o.h2p", "#AM=VexaKT\n#cm=LFO1\n", "VexaKT", "OSC1", false, true, 2, "VexaKT:LFO"},
        {"o.h2p", "#AM=Vexa2\n#cm=OSC1\n", "VexaMX", "OSC1", false, true, 0, ""},
        {"o.h2p", "#AM=Vexa2\n#cm=OSC1\n", "VexaKT", "OSC1", false, true, 2, "Vexa2:OSC"},
        {"o.h2p", "#AM=VexaKT\n#cm=OSC1\n", "VexaKT", "", false, true, 2, "OSC"},
        {"t.h2p", "#AM=VexaKT\n#cm=Tuning\n", "VexaKT", "Tuning", false, true, 0, ""},
        {"t.h2p", "#AM=VexaKT\n#cm=Tuning\n", "VexaKT", "main", false, true, 2, "Tuning"},
        {"t.tun", "[Tuning]\n", "VexaKT", "main", false, true, 2, "Tuning"},
        {"t.tun", "[Tuning]\n", "VexaKT", "Tuning", false, true, 0, ""},
        {"h.fxp", hostPreset("VexaKT", "main"), "VexaKT", "main", false, true, 0, ""},
        {"h.vstpreset", hostPreset("Fennic", "main"), "VexaKT", "main", false, true, 1, "Fennic"},
        {"h.fxp", hostPreset("VexaKT", "main"), "VexaKT", "main", false, false, 4, ""},
        {"h.fxp", hostPreset("VexaKT", "main"), "VexaKT", "OSC1", false, true, 4, ""},
        {"n.nksf", hostPreset("VexaKT", "main"), "VexaKT", "main", true, true, 0, ""},
        {"n.nksfx", hostPreset("VexaKT", "main"), "VexaKT", "main", false, true, 4, ""},
        {"s.wav", "RIFF", "Solm", "main", false, true, 3, ""},
        {"s.ovm", "x", "Solm", "OSC1", false, true, 4, ""},
        {"s.wav", "RIFF", "VexaKT", "main", false, true, 4, ""},
        {"x.txt", patch, "VexaKT", "main", false, true, 4, ""},
    };
    for (const Case& c : cases) {
        // The name is passed beside the text, so its extension can steer the check without any
        // file on disk.
        const AM_Parser::LoadCheck r = AM_Parser::scanBuffer(c.name, c.text, c.product, c.target, c.allowNks, c.allowHost);
        EXPECT_EQ(r.verdict, c.verdict) << c.name << " for " << c.product << "/" << c.target;
        EXPECT_EQ(r.text, c.found) << c.name << " for " << c.product << "/" << c.target;
    }
}

TEST(FileType, CompatibilityTables) {
    EXPECT_TRUE(AM_Parser::acceptsProduct("VexaKT", "VexaKT"));
    // The first argument is the product that loads, the second the one that wrote the preset.
    // VexaKT takes nothing from VexaMX here, although LoadCheckVerdicts has VexaMX loading a
    // VexaKT patch.
    for (const char* other : {"Vexa2", "VexaMX", "Vexalin", "Fennic", "Quorrel"})
        EXPECT_FALSE(AM_Parser::acceptsProduct("VexaKT", other)) << other;
    EXPECT_TRUE(AM_Parser::acceptsProduct("Vexa2", "Vexalin"));
    EXPECT_FALSE(AM_Parser::acceptsProduct("Vexalin", "Vexa2")) << "the table is one-way";
    EXPECT_TRUE(AM_Parser::acceptsProduct("Tramel", "TramelKT"));
    // A module preset needs both a compatible product and the same module kind; the next line
    // changes only the kind and is refused.
    EXPECT_TRUE(AM_Parser::acceptsModulePreset("Vexamorph", "Vexalin", "LFO", "LFO"));
    EXPECT_FALSE(AM_Parser::acceptsModulePreset("Vexamorph", "Vexalin", "LFO", "OSC"));
    EXPECT_FALSE(AM_Parser::acceptsModulePreset("VexaKT", "VexaKT", "main", "main")) << "a patch is no module preset";
    EXPECT_FALSE(AM_Parser::acceptsModulePreset("VexaKT", "VexaMX", "LFO", "LFO"));
}

TEST(FileType, ScanFileReadsTheFile) {
    vexa_test::TempFolder folder;
    LogRecorder log;
    const fs::path patch = folder.path() / "P.h2p";
    writeFile(patch, "#AM=VexaKT\n#cm=main\n");
    // Called without the two permission flags, so this test also pins their defaults.
    EXPECT_EQ(AM_Parser::scanFile(patch, "VexaKT", "main").verdict, AM_Parser::kLoadable);
    writeFile(folder.path() / "Empty.h2p", "");
    // An empty file counts as unreadable, just like the missing one below, and not as a preset of
    // the wrong kind.
    EXPECT_EQ(AM_Parser::scanFile(folder.path() / "Empty.h2p", "VexaKT", "main").verdict, AM_Parser::kUnreadable);
    EXPECT_EQ(AM_Parser::scanFile(folder.path() / "gone.h2p", "VexaKT", "main").verdict, AM_Parser::kUnreadable);
    EXPECT_TRUE(log.contains("can't read file")) << log.text();
    const fs::path nks = folder.path() / "P.nksf";
    writeFile(nks, hostPreset("VexaKT", "main"));
    // The same bytes load as n.nksf in LoadCheckVerdicts when NKS is allowed, so the refusal comes
    // from scanFile's default and not from the content.
    EXPECT_EQ(AM_Parser::scanFile(nks, "VexaKT", "main").verdict, AM_Parser::kNotLoadable) << "NKS files are refused";
}

}  // namespace
