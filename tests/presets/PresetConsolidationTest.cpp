// The library-wide commands: the library's metadata written back into every text preset below
// chosen folders (each file once, in slices on the editor's timer), and favourites files applied
// to the marks only when they are the product's and read whole.
#include "PresetsTestSupport.h"

#include "foundation/AM_FolderResolver.h"
#include "guisupport/TestBoxes.h"
#include "presets/AM_PresetBatch.h"
#include "presets/AM_PresetRewrite.h"
#include "support/LogCapture.h"

namespace presets_test {
namespace {

using Consolidation = ManagerTest;

// Binary mode keeps the bytes as they are on disk, so two reads can be compared exactly. A file
// that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int rewrites = 0;
// The hook is told the number of the step reached, and only step 2 counts, so a file whose rewrite
// passes through several steps adds one. The counter is global, which is why it is zeroed before
// each command it measures.
void countRewrite(int step) { rewrites += step == 2 ? 1 : 0; }

// Ticks the editor until the list's command has ended.
bool runBatch(ProductEditor& editor, ModulePresetList& list) {
    // The limit of 2000 ticks turns a command that never ends into a failed assertion instead of a
    // hanging test. Having no batch counts as ended, so a caller that needs a batch has to check
    // for it separately.
    for (int i = 0; i < 2000 && list.getBatch() != nullptr && !list.getBatch()->isFinished(); ++i)
        editor.viewMan->runTimerClients();
    return list.getBatch() == nullptr || list.getBatch()->isFinished();
}

TEST_F(Consolidation, EveryTextPresetBelowTheFoldersIsWrittenOnceFromTheLibrary) {
    Product product("VexaKT");
    const fs::path a = Product::writePreset(product.local() / "Pads" / "A.h2p");
    const fs::path b = Product::writePreset(product.local() / "Pads" / "Soft" / "B.h2p");
    const fs::path c = Product::writePreset(product.local() / "Bass" / "C.h2p");
    // This program file of 4 + 56 + 1 = 61 bytes lies inside a chosen folder, so the total of 2
    // expected below also shows that it is not counted.
    std::ofstream(product.local() / "Pads" / "D.fxp", std::ios::binary) << std::string("CcnK") + std::string(56, '\0') + "x";
    ProductEditor editor(product);
    ModulePresetList& list = *editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(list));
    AM_Presets::Database& library = *list.getDatabase();
    // Only the library's entries change here; the files keep their old text until the command
    // runs. C is changed too, so finding its file untouched later proves the folder limit, not
    // that there was nothing to write.
    for (const fs::path& file : {a, b, c})
        library.setPresetField(AM_Presets::kMetaAuthor, *library.impl()->findPresetID(file), "Library " + file.stem().string());
    const std::string untouched = readAll(c);

    PresetRootFolder& root = *list.getRootFolder();
    PresetFolder* pads = root.findFileFolderByPath(product.local() / "Pads");
    PresetFolder* soft = root.findFileFolderByPath(product.local() / "Pads" / "Soft");
    ASSERT_NE(pads, nullptr);
    ASSERT_NE(soft, nullptr);
    rewrites = 0;
    AM_Presets::setRewriteStepHookForTesting(&countRewrite);
    {
        // The inner scope ends this capture before the second command gets one of its own.
        vexa_test::LogCapture log;
        // "Soft" is reached twice: by itself and below "Pads".
        ASSERT_TRUE(list.consolidatePresets({pads, soft}));
        ASSERT_NE(list.getBatch(), nullptr);
        // The total is known before the first tick: A from "Pads" and B, which both folders reach
        // but which counts once, make 2.
        EXPECT_EQ(list.getBatch()->progress()->getTotal(), 2);
        ASSERT_TRUE(runBatch(editor, list));
        EXPECT_TRUE(log.has("Starting to consolidate presets..."));
        EXPECT_TRUE(log.has("Found 2 presets to consolidate in ")) << log.text();
        EXPECT_TRUE(log.has("Finished consolidating in "));
    }
    AM_Presets::setRewriteStepHookForTesting(nullptr);
    // The hook confirms the total from the writing side: two files passed step 2, so B was not
    // written a second time.
    EXPECT_EQ(rewrites, 2);
    EXPECT_NE(readAll(a).find("Author:\n'Library A'\n"), std::string::npos) << readAll(a);
    EXPECT_NE(readAll(b).find("Author:\n'Library B'\n"), std::string::npos);
    EXPECT_EQ(readAll(c), untouched) << "outside the folders";
    // The list still holds the finished batch, so its progress can be read after the command has
    // ended.
    EXPECT_EQ(list.getBatch()->progress()->getCurrent(), 2);
    EXPECT_TRUE(list.getBatch()->progress()->isDone());

    // A folder of program and NKS files only has nothing to consolidate.
    const fs::path other = product.local() / "Other";
    fs::create_directories(other);
    std::ofstream(other / "E.fxp", std::ios::binary) << std::string("CcnK") + std::string(56, '\0') + "x";
    std::ofstream(other / "F.nksf", std::ios::binary) << "RIFF";
    const std::string fxp = readAll(other / "E.fxp");
    // The folder was made on disk after the list had built its tree, so it needs a rescan before
    // it has a node. The root is then fetched again instead of going through the reference taken
    // before the rescan.
    list.rescanFolders();
    ASSERT_TRUE(editor.waitUntilReady(list));
    PresetFolder* otherFolder = list.getRootFolder()->findFileFolderByPath(other);
    ASSERT_NE(otherFolder, nullptr);
    vexa_test::LogCapture log;
    rewrites = 0;
    AM_Presets::setRewriteStepHookForTesting(&countRewrite);
    // A folder with nothing to write is still accepted: the command starts, logs a count of 0 and
    // ends, unlike the empty list of folders at the end, which is answered with false.
    ASSERT_TRUE(list.consolidatePresets({otherFolder}));
    ASSERT_TRUE(runBatch(editor, list));
    AM_Presets::setRewriteStepHookForTesting(nullptr);
    EXPECT_TRUE(log.has("Found 0 presets to consolidate in ")) << log.text();
    EXPECT_EQ(rewrites, 0);
    EXPECT_EQ(readAll(other / "E.fxp"), fxp);
    // Module lists and empty folder lists do nothing.
    EXPECT_FALSE(list.consolidatePresets({}));
}

// A library whose presets A, B and C carry the marks 1, 2 and none.
struct MarkedLibrary {
    MarkedLibrary() : editor(product) {
        for (const char* name : {"A", "B", "C"})
            files.push_back(Product::writePreset(product.local() / (std::string(name) + ".h2p")));
        list = editor.makeList();
        // An ASSERT macro returns from its function and so cannot stand in a constructor; a
        // failure here is recorded and the construction goes on.
        EXPECT_TRUE(editor.waitUntilReady(*list));
        database().setFavourite(id(0), 1);
        database().setFavourite(id(1), 2);
    }
    AM_Presets::Database& database() { return *list->getDatabase(); }
    int64_t id(size_t index) { return database().impl()->findPresetID(files[index]).value_or(-1); }
    // The marks come in the order of files, A, B, C, with -1 for none, so the starting state reads
    // {1, 2, -1}.
    std::vector<int64_t> marks() {
        std::vector<int64_t> out;
        for (size_t i = 0; i < files.size(); ++i)
            out.push_back(database().impl()->getFavourite(id(i)).value_or(-1));
        return out;
    }
    // The product names come from the list itself, so only the maker and the favourites vary
    // between files. The favourites are pasted in unescaped, which lets a caller break the JSON:
    // one extra "]" after a valid entry is enough.
    fs::path writeFile(const std::string& name, const std::string& maker, const std::string& favourites) {
        const AM_ProductNames names = list->getFavouritesProductNames();
        const fs::path file = product.data() / name;
        std::ofstream(file) << "{\"file_type\":\"favourites\",\"manufacturer\":\"" << maker << "\",\"main_product\":\"" << names.product
                            << "\",\"sub_product\":\"" << names.folderProduct << "\",\"tag-category-fav\":{" << favourites << "}}";
        return file;
    }
    // Members are built in the order of declaration, and the editor takes the product, so the
    // product has to stay above it. They are destroyed in reverse, the editor first.
    Product product{"VexaKT"};
    ProductEditor editor;
    ModulePresetList* list = nullptr;
    std::vector<fs::path> files;
};

TEST_F(Consolidation, AFavouritesFileIsCheckedBeforeAnyMarkIsCleared) {
    MarkedLibrary lib;
    ASSERT_EQ(lib.marks(), (std::vector<int64_t>{1, 2, -1}));
    // C gets mark 1, which A holds at the start, so an import that clears and applies is visible
    // at both ends of the list of marks.
    const std::string cOnly = "\"Favourite 1\":[{\"db_path\":\"Local\",\"name\":\"C\",\"extension\":\".h2p\"}]";
    vexa_test::ScriptedDialogs dialogs;
    struct Case {
        const char* what;
        fs::path file;
        std::string error;
    };
    const Case refused[] = {
        {"another maker", lib.writeFile("Other.ovra-fav", "Someone", cOnly), "manufacturer is Someone, but expected Ovra."},
        {"broken JSON", lib.writeFile("Broken.ovra-fav", "Ovra", cOnly + "]"), "Error scanning favourites file"},
        {"no file", lib.product.data() / "Missing.ovra-fav", "Error scanning favourites file"},
    };
    for (const Case& c : refused) {
        dialogs.calls.clear();
        // Clearing is asked for with 0, meaning all marks, so a mark cleared before the file was
        // checked would show up as -1 in the comparison that follows.
        EXPECT_FALSE(lib.list->importFavouritesFile(c.file, true, std::nullopt, 0, false)) << c.what;
        EXPECT_EQ(lib.marks(), (std::vector<int64_t>{1, 2, -1})) << c.what;
        ASSERT_EQ(dialogs.calls.size(), 1u) << c.what;
        // Searching backwards from position 0 matches only at the start, so this compares a prefix
        // and leaves open what follows the error text.
        EXPECT_EQ(dialogs.calls[0].rfind("Error during importing Favourites file|" + c.error, 0), 0u) << dialogs.calls[0];
    }

    // Clearing one mark clears it everywhere and the file's presets get it.
    dialogs.calls.clear();
    // With 1 as the mark to clear, {1, 2, -1} loses A's mark and keeps B's 2; then the file gives
    // C its 1, which makes {-1, 2, 1}.
    EXPECT_TRUE(lib.list->importFavouritesFile(lib.writeFile("Good.ovra-fav", "Ovra", cOnly), true, std::nullopt, 1, true));
    EXPECT_TRUE(dialogs.calls.empty());
    EXPECT_EQ(lib.marks(), (std::vector<int64_t>{-1, 2, 1}));
    // Without clearing, marks add up; clearing all takes every favourite first.
    EXPECT_TRUE(lib.list->importFavouritesFile(
        lib.writeFile("Two.ovra-fav", "Ovra", "\"Favourite 3\":[{\"db_path\":\"Local\",\"name\":\"A\",\"extension\":\".h2p\"}]"), false,
        std::nullopt, 0, false));
    EXPECT_EQ(lib.marks(), (std::vector<int64_t>{3, 2, 1}));
    // The file is the one imported before; only the arguments differ. Clearing all takes A's 3 and
    // B's 2 as well, and C alone gets its mark back.
    EXPECT_TRUE(lib.list->importFavouritesFile(lib.product.data() / "Good.ovra-fav", true, std::nullopt, 0, false));
    EXPECT_EQ(lib.marks(), (std::vector<int64_t>{-1, -1, 1}));
}

}  // namespace
}  // namespace presets_test
