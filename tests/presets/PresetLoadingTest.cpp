// Loading presets by their file kind: which bytes of each kind reach the engine, how damaged and
// lying files are refused (nothing read past their end, the engine and the current preset left
// alone), tunings, the current preset name read back, the undo step of a load, and every kind
// loaded on the real engine, where it plays as the sound it was made from.
#include <RIFF.h>

#include "PresetsTestSupport.h"

#include "engine/objects/ParamInfo.h"
#include "controls/AM_Controls.h"
#include "gui/AM_ViewHooks.h"
#include "guisupport/EditorHarness.h"
#include "presets/AM_PresetViews.h"
#include "plugin/PitchMeasure.h"
#include "instrument/VexaKT.h"
#include "nks/NKS_File.h"
#include "support/LogCapture.h"

namespace presets_test {
namespace {

using Loading = ManagerTest;

// The text is short enough to follow through the containers: it is 33 bytes long, so a Pro Tools
// file around it has 56 + 33 = 89 bytes, and the length word before it in a VST 3 component reads
// 33.
const std::string kState = "/*@Meta\n\n*/\n#cm=main\nCcOp=100.00\n";

// Big-endian bytes: word(33) gives 00 00 00 21. The braced list of chars sets the length to four,
// so zero bytes stay in the string instead of ending it. It writes the Pro Tools header fields and
// the length word in front of a VST 3 component state, while the VST 3 container's own numbers go
// through littleEndian().
std::string word(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}
// Lowest byte first, cut to the given number of bytes: littleEndian(1000, 4) gives e8 03 00 00.
// The value is 64 bits wide because chunk offsets and sizes take 8 bytes, and a narrower type
// could not be shifted by up to 56 bits.
std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

// The state starts at byte 60, after the four magic characters and 56 filler bytes. The filler is
// a plain letter, so the loading tests show that the reader does without the values of those
// fields.
std::string fxp(const std::string& state) { return "CcnK" + std::string(56, 'h') + state; }

// A Pro Tools preset; `field` (0..5) gets a wrong value when given.
std::string tfx(const std::string& state, int field = -1) {
    // The header is six big-endian words (24 bytes) and 32 zero bytes, 56 in all, and the first
    // word counts the header together with the state. The order of the words matters to the
    // callers: `field` 0 is the size, 1 the version, 2 the maker, 3 the product, 4 the plug-in ID
    // and 5 the chunk ID.
    uint32_t values[6] = {uint32_t(56 + state.size()), 1, uint32_t(VexaKTIds::kMakerCode), uint32_t(VexaKTIds::kPlugInId),
                          uint32_t(VexaKTIds::kPlugInId), uint32_t(VexaKTIds::kChunkId)};
    // One more than the right value is enough for a mismatch and leaves the other five fields
    // valid, so a refusal can come from this field alone. Field 1 turns version 1 into 2, which is
    // the number the expected log line quotes.
    if (field >= 0)
        values[field] += 1;
    std::string out;
    for (uint32_t v : values)
        out += word(v);
    return out + std::string(32, '\0') + state;
}

// A VST 3 preset with the chunks given (ID, bytes), the list at the end.
std::string vstpreset(const std::vector<std::pair<std::string, std::string>>& chunks) {
    std::string body;
    // The count comes from the real number of chunks, so a file made here is consistent. The tests
    // that need a lying file patch the finished bytes afterwards.
    std::string list = "List" + littleEndian(chunks.size(), 4);
    for (const auto& [id, bytes] : chunks) {
        // An entry is 20 bytes: a four-character ID, then offset and size with 8 bytes each. The
        // offset counts from the start of the file, hence the 48 header bytes, and has to be taken
        // before the chunk's bytes are appended. With "Cont" = "ctrl" first, "Comp" starts at 48 +
        // 4 = 52. An ID of another length would shift all that follows it.
        list += id + littleEndian(48 + body.size(), 8) + littleEndian(bytes.size(), 8);
        body += bytes;
    }
    // The header is 4 + 4 + 32 + 8 = 48 bytes, the same 48 the chunk offsets start from. Its last
    // field points at the list, directly behind the chunk data. Change the header's length and
    // both places have to follow.
    return "VST3" + littleEndian(1, 4) + std::string(32, 'C') + littleEndian(48 + body.size(), 8) + body + list;
}

// Builds the file with the program's own NKS writer and hands back its bytes, so the loading tests
// also cover the round trip from writer to reader. The state goes in unchanged as the plug-in
// state; the sound info, bank, controller page and plug-in ID around it make up the rest of the
// file.
std::string nksf(const std::string& state, uint32_t form = NKS_File::kNIKS) {
    vexa_test::TempFolder folder{"vexa-nks"};
    const fs::path path = folder.path() / "x.nksf";
    NKS_Data data;
    data.setSoundInfoValue(&SoundInfoChunkProperty::name, "Init");
    data.setSoundInfoValue(&SoundInfoChunkProperty::vendor, "Ovra");
    data.setSoundInfoValue(&SoundInfoChunkProperty::deviceType, "INST");
    data.addBank("VexaKT");
    data.controllerAssignments.pages().emplace_back(8, ParameterAssignmetChunk::unassigned());
    data.pluginInfo.setIntValue(&PluginInfoChunkProperty::vstMagic, VexaKTIds::kPlugInId);
    data.setPluginState(state.data(), state.size());
    RIFF::File riff(NKS_File::kNIKS);
    // The RIFF object is new and has no chunks yet, so they are added before NKS_File writes the
    // data through it.
    NKS_File::addMissingChunks(&riff);
    NKS_File(&riff, &data).write(path);
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A RIFF file starts with a four-byte tag and a four-byte size, so the form type sits at byte
    // 8. Patching it after writing gives a container that is intact in all other respects and is
    // refused for its kind alone.
    if (form != NKS_File::kNIKS)
        std::memcpy(bytes.data() + 8, &form, 4);
    return bytes;
}

// Returns the path so that a test can write and load in one expression. The temporary stream is
// destroyed at the end of its statement, which flushes and closes the file before a loader opens
// it. Binary mode keeps zero bytes and line ends as they are.
fs::path write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The editor's engine with PCore's "PFile" and "PFold", which keep what the list writes.
struct Core {
    // Has to be built after the editor whose view it hooks into, and must stay where it was built:
    // the callback captures this object's address, so a copied or moved Core would leave the view
    // writing into the old one.
    explicit Core(ProductEditor& editor) : view(editor.viewInterface) {
        const int32_t core = editor.engine.addModule("PCore");
        for (const char* name : {"PFile", "PFold"})
            ids.push_back(editor.engine.addParameter(core, name, AM_ParamType::kComplexText, 0, 256, 0));
        view.onStringParameter = [this](const ParamInfo* info, const char* text) {
            // One entry per write, in the form "PFile=A.h2p", kept in the order of the calls.
            // Tests read the order as well as the text: an empty vector means that the preset
            // fields were left alone, and back() is the last field written.
            written.push_back(std::string(info->shortName) + "=" + text);
            std::vector<uint8_t> bytes(text, text + std::strlen(text));
            // The record is padded with zeros to the 256 bytes the parameters were added with, so
            // a short name leaves nothing of a longer one behind it. Longer text would be cut
            // here.
            bytes.resize(256, 0);
            view.records[info->ParamID] = bytes;
        };
    }
    ProductViewInterface& view;
    std::vector<int32_t> ids;
    std::vector<std::string> written;
};

TEST_F(Loading, EachKindHandsItsStateTextToTheEngine) {
    Product product("VexaKT");
    const fs::path local = product.local();
    // `loaded` and `state` are separate because they can differ: a VST 3 file without a component
    // chunk counts as loaded although no state reaches the engine.
    struct Case {
        const char* file;
        std::string bytes;
        bool loaded;
        std::string state;  // what the engine got (none when empty)
    };
    // The two VST 3 forms differ in what precedes the state in the component: a length word of 4
    // bytes, or a block of 4 + 172 = 176 bytes that starts with "VstW". The .nksf and .nksfx cases
    // hold the same kind of bytes, so there the extension alone differs. "Capitals.H2P" has valid
    // content and is still not loaded, which pins the extension match as case-sensitive.
    const Case cases[] = {
        {"Whole.h2p", kState, true, kState},
        {"Program.fxp", fxp(kState), true, kState},
        {"Tools.tfx", tfx(kState), true, kState},
        {"Own.vstpreset", vstpreset({{"Cont", "ctrl"}, {"Comp", word(uint32_t(kState.size())) + kState}}), true, kState},
        {"Wrapped.vstpreset", vstpreset({{"Comp", "VstW" + std::string(172, 'w') + kState}}), true, kState},
        {"NoComponent.vstpreset", vstpreset({{"Cont", "ctrl"}}), true, ""},
        {"Native.nksf", nksf(kState), true, kState},
        {"Effect.nksfx", nksf(kState), true, kState},
        {"Capitals.H2P", kState, false, ""},
    };
    ProductEditor editor(product);
    Core core(editor);
    ModulePresetList* list = editor.makeList();
    for (const Case& c : cases) {
        const fs::path path = write(local / c.file, c.bytes);
        // Cleared for each case, so that the size of 1 below means one delivery by this file and
        // an empty vector means none at all.
        editor.viewInterface.states.clear();
        EXPECT_EQ(list->loadPresetOfType(path), c.loaded) << c.file;
        if (c.state.empty()) {
            EXPECT_TRUE(editor.viewInterface.states.empty()) << c.file;
        } else {
            ASSERT_EQ(editor.viewInterface.states.size(), 1u) << c.file;
            EXPECT_EQ(editor.viewInterface.states[0].text, c.state) << c.file;
            EXPECT_EQ(editor.viewInterface.states[0].list, "Presets");
        }
    }
    // A list of another kind loads nothing and says nothing.
    ModulePresetList* other = editor.makeList("Presets", "PCore", 3);
    vexa_test::LogCapture log;
    editor.viewInterface.states.clear();
    EXPECT_FALSE(other->loadPresetOfType(local / "Whole.h2p"));
    EXPECT_TRUE(editor.viewInterface.states.empty());
    EXPECT_EQ(log.text().find("Whole.h2p"), std::string::npos);
}

TEST_F(Loading, DamagedAndLyingFilesAreRefusedWithTheirLine) {
    Product product("VexaKT");
    // The intact file that the next ones are made from. It is 48 + 4 + 33 + 28 = 113 bytes long,
    // and each variant changes one thing in it, so that the expected log line belongs to that one
    // change.
    const std::string vst = vstpreset({{"Comp", word(uint32_t(kState.size())) + kState}});
    // The component "abcd" has just the four bytes a length word takes, with no state text behind
    // it.
    std::string hugeCount = vst, farChunk = vst, shortComp = vstpreset({{"Comp", "abcd"}});
    // The list sits after the header and the one chunk: its count, then the chunk's offset.
    const size_t listAt = vst.size() - 28;
    // The count follows the four bytes of "List". A thousand entries would need 8 + 1000 * 20 =
    // 20008 bytes where 28 are left, so the reader has to check the count against the file before
    // it walks the entries.
    hugeCount.replace(listAt + 4, 4, littleEndian(1000, 4));
    // The offset follows the list's 8 bytes and the entry's 4-byte ID. The value lies far behind
    // the end of the file and does not fit in 32 bits, so a reader that narrowed it would see 0
    // and miss the lie. The cast is needed because shifting a plain int by 40 is undefined.
    farChunk.replace(listAt + 12, 8, littleEndian(uint64_t(1) << 40, 8));
    std::string nks = nksf(kState);
    struct Case {
        const char* file;
        std::string bytes;
        std::string line;
    };
    // The lines are searched for as parts of the log, so they may be shorter than what is logged;
    // "Cut.nksf" gives just the start of its message. "Binary.h2p" passes its length because the
    // string would otherwise end at its first zero byte. "Short.tfx" keeps 30 of the 56 header
    // bytes, and "Size.tfx" claims 90 bytes where the file has the 89 that its line names.
    const Case cases[] = {
        {"Empty.h2p", "", "exception while trying to load h2p file"},
        {"Binary.h2p", std::string("\0\1\2", 3), "exception while trying to load h2p file"},
        {"Short.fxp", "CcnK1234", "exception while trying to load VST2/fxp file"},
        {"Header.fxp", fxp(""), "exception while trying to load VST2/fxp file"},
        {"Magic.fxp", "XXXX" + std::string(56, 'h') + kState, "exception while trying to load VST2/fxp file"},
        {"Short.tfx", tfx("").substr(0, 30), "too short"},
        {"Size.tfx", tfx(kState, 0), "filesize mismatch. file: " + std::to_string(tfx(kState).size())},
        {"Version.tfx", tfx(kState, 1), "version mismatch. expected: 1 header: 2."},
        {"Maker.tfx", tfx(kState, 2), "manufacturer mismatch."},
        {"Product.tfx", tfx(kState, 3), "product mismatch."},
        {"Id.tfx", tfx(kState, 4), "pluginID mismatch."},
        {"Chunk.tfx", tfx(kState, 5), "chunk ID mismatch."},
        {"Header.vstpreset", "VST3" + std::string(20, 'x'), "loading failed obviously."},
        {"Count.vstpreset", hugeCount, "a chunk list that does not fit"},
        {"Far.vstpreset", farChunk, "a chunk outside the file"},
        {"Cut.vstpreset", vst.substr(0, vst.size() - 10), "a chunk list that does not fit"},
        {"ShortComp.vstpreset", shortComp, "the component state is too short"},
        {"Riff.nksf", nksf(kState, 0x46464952), "exception while trying to load nksf: Not a NKS file"},
        {"Cut.nksf", nks.substr(0, nks.size() / 2), "exception while trying to load nksf: "},
    };
    ProductEditor editor(product);
    Core core(editor);
    ModulePresetList* list = editor.makeList();
    // Gives the list a known current preset first. A name that stays "Before" then proves that a
    // failed load left it alone, which an empty name could not.
    list->setCurrentPresetRecord("Before", ".h2p", std::nullopt);
    for (const Case& c : cases) {
        // The bytes sit in a buffer of their own size, so that a read past the end shows.
        const fs::path path = write(product.local() / c.file, c.bytes);
        vexa_test::LogCapture log;
        editor.viewInterface.states.clear();
        // Cleared after the name was set above and again for each case, so anything found below
        // was written by this load.
        core.written.clear();
        EXPECT_FALSE(list->loadPresetFile(path)) << c.file;
        EXPECT_TRUE(editor.viewInterface.states.empty()) << c.file;
        EXPECT_NE(log.text().find(c.line), std::string::npos) << c.file << "\n" << log.text();
        EXPECT_EQ(list->getCurrentPresetName(), "Before") << c.file;
        EXPECT_TRUE(core.written.empty()) << c.file << ": PFile and PFold stay";
    }
    // The engine refusing the state is a failed load as well.
    editor.viewInterface.acceptStates = false;
    EXPECT_FALSE(list->loadPresetFile(write(product.local() / "Fine.h2p", kState)));
    EXPECT_EQ(list->getCurrentPresetName(), "Before");
}

TEST_F(Loading, APresetOfANewerVersionLoadsWithAWarning) {
    Product product("VexaKT");
    ProductEditor editor(product);
    const int32_t core = editor.engine.addModule("PCore");
    // This parameter stands for the engine's own finding that a state is from a newer version. The
    // test sets it by hand, so the same file loads once without and once with the warning.
    const int32_t outdated = editor.engine.addParameter(core, "outDtd", AM_ParamType::kStepped, 0, 1, 0);
    ModulePresetList* list = editor.makeList();
    const fs::path preset = write(product.local() / "New.h2p", kState);
    // A box may be showing or still be waiting behind another one, so both places are counted.
    // Looking at one of them would miss a box or count it too late.
    auto boxes = [&] { return editor.viewMan->getQueuedModalBoxCount() + (editor.viewMan->getCurrentModalBox() != nullptr ? 1 : 0); };
    ASSERT_TRUE(list->loadPresetOfType(preset));
    EXPECT_EQ(boxes(), 0u);
    // The load below still succeeds with the parameter at 1: the warning informs the user and does
    // not stop the preset.
    editor.engine.setParameterValue(outdated, 1.0f, 0);
    ASSERT_TRUE(list->loadPresetOfType(preset));
    EXPECT_EQ(boxes(), 1u);
    // A failed load warns of nothing.
    EXPECT_FALSE(list->loadPresetOfType(write(product.local() / "Bad.fxp", "CcnK")));
    EXPECT_EQ(boxes(), 1u);
}

TEST_F(Loading, AVanishedFileShowsItsBoxOnceAndAsksForARefresh) {
    Product product("VexaKT");
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        // Taken back before each attempt; without it the second round would pass on the request
        // left by the first.
        list->clearRefreshPending();
        EXPECT_FALSE(list->loadPresetOfType(product.local() / "Gone.h2p"));
        EXPECT_TRUE(list->isRefreshPending());
        const size_t boxes = editor.viewMan->getQueuedModalBoxCount() + (editor.viewMan->getCurrentModalBox() != nullptr ? 1 : 0);
        // The count grows by one per attempt, 1 and then 2, so a single load puts up a single box
        // and a repeated load is not silenced.
        EXPECT_EQ(boxes, size_t(attempt));
    }
    // A dangling link is not a change of the folders.
    fs::create_symlink(product.local() / "Nowhere.h2p", product.local() / "Link.h2p");
    list->clearRefreshPending();
    EXPECT_FALSE(list->checkPathExists(product.local() / "Link.h2p", true));
    EXPECT_FALSE(list->isRefreshPending());
}

TEST_F(Loading, TuningsTakeTheExactSectionLastAndSkipNotesOutOfRange) {
    Product product("VexaKT");
    ProductEditor editor(product);
    // 512 bytes hold the table of 128 notes with a float of 4 bytes each.
    const int32_t tune = editor.engine.addParameter(editor.engine.addModule("Tune"), "Table", AM_ParamType::kComplex, 0, 512, 0);
    ModulePresetList* list = editor.makeList("Tunings", "Tune", ModulePresetList::kTunings);
    // Pitches are in cents, and a hundredth of them lands in the table: 7000 becomes 70.0 and
    // 6050.5 becomes 60.505. Note 60 stands in both sections with different values, so its result
    // shows which one wins. Notes 62 and 63 lie on either side of the upper limit: 13900 is taken
    // and 20000 is refused.
    const fs::path file = write(product.local() / "Odd.tun",
                                "[Tuning]\nnote 60 = 6100\nnote 61 = 7000\nnote -3 = 100\nnote 62 = 13900\nnote 63 = 20000\n"
                                "[Exact Tuning]\nnote 60 = 6050.5\n");
    {
        vexa_test::LogCapture log;
        EXPECT_FALSE(list->loadPresetOfType(file)) << "no tune parameter yet";
        EXPECT_NE(log.text().find("Error can't load tuning: Tune Parameter ID not set."), std::string::npos);
    }
    list->setTuneParameter(tune);
    ASSERT_TRUE(list->loadPresetOfType(file));
    ASSERT_FALSE(editor.viewInterface.blocks.empty());
    const std::vector<uint8_t>& bytes = editor.viewInterface.blocks.back().second;
    ASSERT_GE(bytes.size(), 128 * sizeof(float));
    float table[128];
    // Copied out because a byte vector may not simply be read through a float pointer. The size
    // check above comes first and stops the test before the copy could run past the block.
    std::memcpy(table, bytes.data(), sizeof(table));
    // Notes that get no valid line keep their own number as pitch, which is why 0, 63 and 127 come
    // back as themselves. A write for note -3 would have had to land in front of the table or be
    // clamped onto note 0.
    EXPECT_FLOAT_EQ(table[0], 0.0f) << "a negative note is skipped";
    EXPECT_FLOAT_EQ(table[60], 60.505f) << "the exact section wins";
    EXPECT_FLOAT_EQ(table[61], 70.0f);
    EXPECT_FLOAT_EQ(table[62], 139.0f) << "the highest pitch a line can give";
    EXPECT_FLOAT_EQ(table[63], 63.0f) << "a pitch out of range is refused";
    EXPECT_FLOAT_EQ(table[127], 127.0f);
}

TEST_F(Loading, TheCurrentNameComesBackFromTheEngineWithoutItsExtension) {
    Product product("VexaKT");
    ProductEditor editor(product);
    Core core(editor);
    struct Case {
        const char* pfile;
        const char* name;
    };
    // The rule is narrower than cutting at the last dot: "a.b" keeps its dot because what follows
    // is no preset extension, a dot at the end is dropped, and "My.Pad." loses "Pad" as well and
    // comes back as "My". A name without a dot passes unchanged.
    for (const Case& c : {Case{"a.h2p", "a"}, Case{"Bass.h2p", "Bass"}, Case{"Bass.", "Bass"}, Case{"My.Pad.", "My"},
                          Case{"a.b", "a.b"}, Case{"Plain", "Plain"}}) {
        const char* text = c.pfile;
        core.view.setStringParameter(core.view.findParameter("PCore", "PFile"), text);
        // Filled beforehand, so that a call that writes nothing fails the comparison instead of
        // passing on an empty buffer.
        char buffer[256] = "unchanged";
        ModulePresetList::getPresetnameFromState(editor.viewMan.get(), buffer);
        EXPECT_STREQ(buffer, c.name) << c.pfile;
    }
}

TEST_F(Loading, ALoadIsOneUndoStepAndAListedPathLoadsAsItsRow) {
    Product product("VexaKT");
    const fs::path a = Product::writePreset(product.local() / "A.h2p", "Ann");
    const fs::path b = Product::writePreset(product.local() / "B.h2p", "Bob");
    ProductEditor editor(product);
    Core core(editor);
    ModulePresetList* list = editor.makeList();
    // The list has to be ready and refreshed before it can find a row for a path. Without rows the
    // loads below could not select one, and the selection checks would fail.
    ASSERT_TRUE(editor.waitUntilReady(*list));
    list->refreshItems(false);
    ASSERT_NE(list->findRowForPath(a), nullptr);

    ASSERT_TRUE(list->loadPresetFile(a));
    // Closes the undo step after each load. Without it both loads could end up in one step, and a
    // single undo would not stop at A.
    editor.viewMan->commitUndo();
    ASSERT_TRUE(list->loadPresetFile(b));
    editor.viewMan->commitUndo();
    EXPECT_EQ(list->getCurrentPresetName(), "B");
    ASSERT_EQ(list->getMultiSelection().size(), 1u) << "loaded as its row";
    EXPECT_EQ(list->getMultiSelection()[0], b);
    // PFold is the last field a load writes, and it names the folder with a backslash in front,
    // relative to the preset root and not as a path on disk.
    EXPECT_EQ(core.written.back(), "PFold=\\Local");
    // Each load delivers one state, so the last but one entry is A's. Both texts are copied before
    // undo changes what the engine holds.
    const std::string stateOfA = editor.viewInterface.states.at(editor.viewInterface.states.size() - 2).text;
    const std::string stateOfB = editor.viewInterface.engineState;

    // One undo has to bring back the whole state of A and one redo the whole state of B, which
    // shows that a load is not split into several steps.
    ASSERT_TRUE(editor.viewMan->undo());
    EXPECT_EQ(editor.viewInterface.engineState, stateOfA);
    ASSERT_TRUE(editor.viewMan->redo());
    EXPECT_EQ(editor.viewInterface.engineState, stateOfB);
}

// A held note of the engine's sound and its release, both channels, after the engine has
// settled from a load.
std::vector<float> renderNote(AM_OfflineRender& offline, int32_t key = 57) {
    offline.settle();
    std::vector<float> out, left(256), right(256);
    // 120 blocks of 256 samples: the note starts with block 0 and is let go at block 80, so the
    // last 40 blocks hold the release. Each block adds 256 left samples and then 256 right ones,
    // 512 in all; the tuning test relies on this layout when it picks out the left channel.
    for (int block = 0; block < 120; ++block) {
        if (block == 0)
            offline.noteOn(key, 100);
        if (block == 80)
            offline.noteOff(key);
        offline.renderBlock(left, right);
        out.insert(out.end(), left.begin(), left.end());
        out.insert(out.end(), right.begin(), right.end());
    }
    return out;
}

// The root of the mean square, used to make sure that a comparison is not between two silent
// takes. Squares are summed as double to keep small samples from getting lost. An empty vector
// gives 0/0, which is not a number and fails a greater-than check.
double level(const std::vector<float>& samples) {
    double sum = 0.0;
    for (float v : samples)
        sum += double(v) * v;
    return std::sqrt(sum / double(samples.size()));
}

// The engine's preset text, as a preset file holds it (without the terminating zero).
std::string presetTextOf(AM_OfflineRender& offline) {
    int32_t size = 0;
    const char* text = offline.engine().getStateInfo(&size, 0, nullptr);
    std::string state(text != nullptr ? text : "", text != nullptr ? size_t(size) : 0);
    // The size the engine reports may take in terminating zeros. They are removed so that the text
    // can be written to a file, wrapped in a container and compared as plain text.
    while (!state.empty() && state.back() == '\0')
        state.pop_back();
    return state;
}

// The engine's state text with its current preset's name and folder, which follow the file,
// left empty.
std::string soundOf(AM_OfflineRender& offline) {
    // This changes the engine and not just the text: both fields are overwritten with zeros over
    // their full size before the state is read. Check the preset name before calling it. The size
    // comes from the parameter's maximum, with at least one byte so that the buffer is never
    // empty.
    for (const char* name : {"PFile", "PFold"})
        if (const ParamInfo* info = offline.engine().findParameter("PCore", name)) {
            std::vector<char> empty(size_t(std::max(info->maxValue, 1.0f)), '\0');
            offline.engine().setParameterValueComplex(info->ParamID, empty.data(), int32_t(empty.size()));
        }
    return presetTextOf(offline);
}

// A whole editor on a fresh engine, with the instrument's "Presets" list. Each engine draws its
// start phases, noise and turbulence from generators of its own, so that one sound plays the
// same samples in any of them.
struct RealEditor {
    RealEditor() {
        editor = std::make_unique<vexa_test::EditorHarness>("CONTROL type='Pane' name='Root' bounds='0 0 300 200'\n");
        // The list's tag and mapping files have to be in the scripts folder before the list is
        // created below.
        for (const char* name : {"VexaKT_Presets.tags", "VexaKT.nksmap"})
            fs::copy_file(fs::path(VEXA_SOURCE_DIR) / "data/Scripts" / name, editor->scriptsFolder() / name);
        list.reset(AM_PresetManager::instance().createModulePresetList(&editor->viewMan(), "Presets", "PCore", 0, 64));
    }
    ~RealEditor() {
        // The order matters: the list goes first, then the libraries it may use, and the editor
        // last, when the members are destroyed. Closing affects the one shared manager, so a
        // RealEditor should be gone before the next one is made.
        list.reset();
        AM_PresetManager::instance().closeLibraries();
    }
    AM_OfflineRender& offline() { return editor->offline(); }
    std::unique_ptr<vexa_test::EditorHarness> editor;
    std::unique_ptr<ModulePresetList> list;
};

TEST_F(Loading, EachKindLoadsOnTheRealEngineAndPlaysAsItsSource) {
    vexa_test::TempFolder data{"vexa-presets-data"};
    fs::create_directories(data.path() / "VexaKT.data" / "Data");
    ASSERT_TRUE(SSetDataPath(data.path() / "VexaKT.data", "VexaKT"));
    const fs::path folder = data.path() / "Files";

    // The source: the instrument's first sound made darker and a fifth higher.
    std::string source;
    std::vector<float> initial;
    {
        RealEditor first;
        ASSERT_NE(first.list, nullptr);
        // Rendered before the parameters change, to have the first sound for comparison. The
        // settings below are then saved as text, with 7 semitones making the fifth.
        initial = renderNote(first.offline());
        ASSERT_TRUE(first.offline().setParameter("VCF1", "Cut", 40.0f));
        ASSERT_TRUE(first.offline().setParameter("OSC1", "Tune", 7.0f));
        source = presetTextOf(first.offline());
    }
    std::string sound;
    std::vector<float> played;
    {
        // The reference is loaded from a file too, on an engine of its own. The containers are
        // thus compared with a plain load of the same text and not with the engine on which the
        // sound was set by hand.
        RealEditor reference;
        ASSERT_TRUE(reference.list->loadPresetFile(write(folder / "Sound.h2p", source)));
        // State first, then the note: the loop below keeps the same order, so both engines go
        // through the same calls before they render and their samples can be compared exactly.
        sound = soundOf(reference.offline());
        played = renderNote(reference.offline());
    }
    // Without these two checks the test could pass on silence, or on loads that leave the first
    // sound in place.
    ASSERT_GT(level(played), 1e-3);
    ASSERT_NE(played, initial) << "the source sounds unlike the first sound";

    struct Case {
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"Sound.h2p", source},
        {"Sound.fxp", fxp(source)},
        {"Sound.tfx", tfx(source)},
        {"Sound.vstpreset", vstpreset({{"Cont", "ctrl"}, {"Comp", word(uint32_t(source.size())) + source}})},
        {"Wrapped.vstpreset", vstpreset({{"Comp", "VstW" + std::string(172, 'w') + source}})},
        {"Sound.nksf", nksf(source)},
        {"Sound.nksfx", nksf(source)},
    };
    for (const Case& c : cases) {
        RealEditor e;
        ASSERT_TRUE(e.list->loadPresetFile(write(folder / c.file, c.bytes))) << c.file;
        // Has to come before soundOf(), which empties the name in the engine. The name follows the
        // file, as in "Wrapped" for Wrapped.vstpreset, and for that reason it is left out of the
        // state comparison.
        EXPECT_EQ(e.list->getCurrentPresetName(), fs::path(c.file).stem().string());
        EXPECT_EQ(soundOf(e.offline()), sound) << c.file;
        // On a fresh engine the same sound renders the same samples.
        EXPECT_TRUE(renderNote(e.offline()) == played) << c.file;
    }
}

TEST_F(Loading, AModulePresetLoadsIntoItsModuleOfTheRealEngineOnly) {
    vexa_test::TempFolder data{"vexa-presets-data"};
    fs::create_directories(data.path() / "VexaKT.data" / "Data");
    ASSERT_TRUE(SSetDataPath(data.path() / "VexaKT.data", "VexaKT"));
    RealEditor e;
    // The module lists as the editor makes them, through the shipped hooks.
    AM_PresetViews::registerControlTypes(AM_View_ControlsRegistrar::get());
    vexa_test::EngineViewInterface& view = e.editor->viewInterface();
    ModulePresetList* filter = view.addPresetListener("Filter1", "VCF1", ModulePresetList::kModulePresets, 32);
    ASSERT_NE(filter, nullptr);
    AM_OfflineRender& offline = e.offline();
    ASSERT_TRUE(offline.setParameter("VCF1", "Cut", 40.0f));
    ASSERT_TRUE(offline.setParameter("VCF1", "Res", 30.0f));
    // Taken while cutoff and resonance are at 40 and 30, and asked for by the list's name, so the
    // text is that of the one module. It becomes the preset file.
    const std::vector<uint8_t> state = view.getStateInfo("Filter1");
    ASSERT_FALSE(state.empty());
    const fs::path file = write(data.path() / "Files" / "Dark.h2p", std::string(state.begin(), state.end()));
    // All three values are moved away after saving. The load then has to bring back 40 and 30, and
    // has to leave the oscillator at -3; a load into the whole engine would show there.
    offline.setParameter("VCF1", "Cut", 100.0f);
    offline.setParameter("VCF1", "Res", 0.0f);
    offline.setParameter("OSC1", "Tune", -3.0f);
    ASSERT_TRUE(filter->loadPresetFile(file));
    EXPECT_FLOAT_EQ(e.editor->engineValue("VCF1", "Cut"), 40.0f);
    EXPECT_FLOAT_EQ(e.editor->engineValue("VCF1", "Res"), 30.0f);
    EXPECT_FLOAT_EQ(e.editor->engineValue("OSC1", "Tune"), -3.0f) << "another module keeps its values";
    EXPECT_EQ(filter->getCurrentPresetName(), "Dark");
    // The lists go before the hooks they were made through. Hooks are shared by the whole process,
    // so they are reset to keep later tests from finding this test's registrations.
    view.releasePresetListeners();
    AM_ViewHooks::resetForTesting();
    AM_ControlHooks::resetForTesting();
}

TEST_F(Loading, ATuningLoadsIntoTheRealEnginesTableAndRetunesItsNotes) {
    vexa_test::TempFolder data{"vexa-presets-data"};
    fs::create_directories(data.path() / "VexaKT.data" / "Data");
    ASSERT_TRUE(SSetDataPath(data.path() / "VexaKT.data", "VexaKT"));
    std::vector<float> higher;
    {
        RealEditor plain;
        // Note 64 on an untouched engine gives the pitch to expect. The scope ends before the next
        // RealEditor is made, as its destructor closes the shared libraries.
        higher = renderNote(plain.offline(), 64);
    }
    RealEditor e;
    std::unique_ptr<ModulePresetList> tunings(
        AM_PresetManager::instance().createModulePresetList(&e.editor->viewMan(), "Tunings", "VCC", ModulePresetList::kTunings, 64));
    ASSERT_NE(tunings, nullptr);
    tunings->setTuneParameter(e.offline().parameterIndex("VCC", "MTunT"));
    // The voices follow the table once the tuning mode says so.
    ASSERT_TRUE(e.offline().setParameter("VCC", "MTunS", 1.0f));
    // 6400 cents is the pitch of note 64, so note 57 is raised by 7 semitones. Note 60 has no line
    // and has to stay as it was.
    const fs::path file = write(data.path() / "Files" / "Up.tun", "[Tuning]\nnote 57 = 6400\n");
    ASSERT_TRUE(tunings->loadPresetOfType(file));
    const std::vector<float> tuned = renderNote(e.offline(), 57);
    const std::vector<float> plain = renderNote(e.offline(), 60);
    // The held part of the left channel (the render interleaves blocks of 256 per channel).
    auto pitchOf = [&](const std::vector<float>& take) {
        std::vector<float> left;
        // A block takes 512 values, the first 256 of them left. Blocks 10 to 69 leave out the
        // attack and end before the key is let go at block 80; they give 60 * 256 = 15360 samples,
        // more than the 8192 that are passed on for measuring.
        for (size_t block = 10; block < 70; ++block)
            left.insert(left.end(), take.begin() + long(block * 512), take.begin() + long(block * 512 + 256));
        return vexa_plugin_test::fundamental(left, 0, 8192, e.offline().sampleRate());
    };
    const double expected = pitchOf(higher);
    EXPECT_NEAR(pitchOf(tuned), expected, expected * 0.005) << "note 57 plays as note 64";
    // Note 60 is four semitones below note 64, a factor of about 0.794. The tolerance of half a
    // percent is under 9 cents, far less than the 100 cents between neighbouring notes, so a wrong
    // table entry cannot slip through.
    EXPECT_NEAR(pitchOf(plain), expected * std::pow(2.0, -4.0 / 12.0), expected * 0.005) << "note 60 keeps its pitch";
}

}  // namespace
}  // namespace presets_test
