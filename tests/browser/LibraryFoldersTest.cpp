// The browser's library views: authors and banks, favourite marks, tags, untagged presets,
// duplicate names and searches, over real libraries of fixture presets.
#include "BrowserTestSupport.h"

#include "browser/AM_BrowserSupport.h"
#include "browser/PresetLibraryFolders.h"
#include "guisupport/TestBoxes.h"
#include "presetdb/AM_SearchList.h"

namespace browser_test {
namespace {

using LibraryFolders = BrowserTest;

TEST(LibraryRowOrder, UnorderedRowsSortAsTheNameOrderedQueryDid) {
    // The rows of a search come from the library in no order; sorted they must stand as the
    // library's name order (letter case of ASCII ignored, then the id, then the mark) sorted
    // naturally and stably did: numbers by value, labels of other formats, a preset per mark.
    struct Row { int64_t id; const char* name; const char* extension; int32_t mark; };
    // The rows hold the ties that an unstable or incomplete order would get wrong: A9 and a9
    // differ in letter case and id, the two rows of id 5 in nothing but the mark, and a09, a9 and
    // a10 need their numbers compared by value. The escaped names are UTF-8 words that differ in
    // the case of letters both inside and outside ASCII.
    const std::vector<Row> input = {{7, "a10", ".h2p", -1}, {3, "A9", ".h2p", -1}, {9, "a9", ".h2p", -1}, {2, "b", ".fxp", -1},
                                    {5, "B", ".h2p", 3},    {5, "B", ".h2p", 1},   {1, "a09", ".h2p", -1}, {4, "\xC3\xA9t\xC3\xA9", ".h2p", -1},
                                    {6, "\xC3\x89T\xC3\x89", ".h2p", -1}, {8, "Pad 2", ".vstpreset", -1}, {10, "pad 10", ".h2p", 0}};
    // Each call makes new Data for every row, since an item owns its Data through a unique_ptr.
    // The lists sorted below thus share nothing.
    const auto make = [&](const std::vector<Row>& rows) {
        std::vector<PresetListItem> items;
        for (const Row& r : rows) {
            auto data = std::make_unique<PresetListItem::Data>();
            data->id = r.id;
            data->name = r.name;
            data->extension = r.extension;
            data->mark = r.mark;
            items.emplace_back(std::move(data), nullptr);
        }
        return items;
    };
    // The mark belongs in the text: the two rows of id 5 have the same name, and without it their
    // swap would go unnoticed.
    const auto describe = [](const std::vector<PresetListItem>& items) {
        std::vector<std::string> out;
        for (const PresetListItem& item : items)
            out.push_back(std::to_string(item.data()->id) + ":" + item.getDisplayText() + ":" + std::to_string(item.data()->mark));
        return out;
    };
    // What the library's ORDER BY name COLLATE NOCASE (with the mark join) gave, sorted as before.
    std::vector<Row> byName = input;
    // Adds 32 to the ASCII capitals, 'A' (65) to 'a' (97), and leaves other bytes alone. The
    // capital and small accented letters therefore stay different here, as they do under SQLite's
    // NOCASE.
    const auto fold = [](std::string t) {
        for (char& c : t)
            c = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
        return t;
    };
    // Name, then id, then mark leaves no two rows of the input equal. A9 and a9 both fold to "a9",
    // so id 3 comes before id 9; the rows of id 5 are told apart by mark 1 before 3.
    std::stable_sort(byName.begin(), byName.end(), [&](const Row& a, const Row& b) {
        const std::string fa = fold(a.name), fb = fold(b.name);
        return fa != fb ? fa < fb : a.id != b.id ? a.id < b.id : a.mark < b.mark;
    });
    // The reference goes the long way: first the name order, then the natural sort on top of it.
    // The function under test gets the rows unordered and must reach the same result in one call.
    std::vector<PresetListItem> expected = make(byName);
    AM_Browser::sortRowsNaturally(expected);
    // The 11 rows are turned by 0, 3 and 6 places, the last time reversed as well. The result must
    // not depend on the order in which the rows arrive.
    for (int shuffle = 0; shuffle < 3; ++shuffle) {
        std::vector<Row> order = input;
        std::rotate(order.begin(), order.begin() + shuffle * 3, order.end());
        if (shuffle == 2)
            std::reverse(order.begin(), order.end());
        std::vector<PresetListItem> rows = make(order);
        AM_Browser::sortLibraryRowsNaturally(rows);
        EXPECT_EQ(describe(rows), describe(expected)) << shuffle;
    }
    // By name a09 stands before a10 and a9, as '0' < '1' < '9'. By value it is a 9 like the other
    // two, and it must still be in front after the natural sort. This pins one place by hand, so
    // the two sorts can't pass by agreeing on a wrong start.
    EXPECT_EQ(describe(expected).front(), "1:a09:-1");
}

// The display name carries the count in brackets, as in "anna (1)", so every child counts before
// its name is read. The order is that of the children.
std::vector<std::string> displayNames(PresetFolder* folder) {
    std::vector<std::string> names;
    for (PresetFolder* f : folder->getChildren()) {
        f->updateCount();
        names.push_back(f->getDisplayName());
    }
    return names;
}

TEST_F(LibraryFolders, AnEmptyLibraryHasOnlyTheFolderOfPresetsWithoutAuthor) {
    Product product;
    // The folder exists but holds no preset.
    fs::create_directories(product.local());
    Library library(product);
    PresetFolder* author = library.top("Author");
    ASSERT_NE(dynamic_cast<PresetMetaDataParentFolder*>(author), nullptr);
    // The folder of presets without a value stays at a count of 0, unlike the folders of real
    // authors, which are there for values found in the library.
    EXPECT_EQ(displayNames(author), (std::vector<std::string>{"[no Author] (0)"}));
    auto* none = dynamic_cast<PresetMetaDataFolder*>(author->getChildren().front());
    EXPECT_EQ(none->getChangeLabel(), "Remove Author");
    EXPECT_FALSE(none->canRename());
    EXPECT_EQ(displayNames(library.top("Bank")), (std::vector<std::string>{"[no Bank] (0)"}));
}

TEST_F(LibraryFolders, AuthorsComeInCaseInsensitiveOrderAndQuotesAreTakenLiterally) {
    Product product;
    writePreset(product.local() / "Bass" / "One.h2p", "anna", "Factory");
    writePreset(product.local() / "Bass" / "Two.h2p", "Bob");
    // The C++ literal puts O\'Brien into the file, with a backslash before the quote, and the
    // folder is called O'Brien. Such a name would end a text literal early if it were pasted into
    // a statement as it is.
    writePreset(product.local() / "Bass" / "Three.h2p", "O\\'Brien");
    writePreset(product.local() / "Bass" / "Four.h2p", "");
    writePreset(product.local() / "Bass2" / "Five.h2p", "Carl");
    writePreset(product.local() / "Pad*" / "Six.h2p", "Dora");
    writePreset(product.local() / "PadX" / "Seven.h2p", "Emil");
    writePreset(product.local() / "Keys?" / "Eight.h2p", "Fay");
    writePreset(product.local() / "KeysY" / "Nine.h2p", "Gus");
    Library library(product);
    PresetFolder* author = library.top("Author");
    // anna stands before Bob although 'a' (97) is greater than 'B' (66) as a byte. The folder
    // without an author comes last and outside the alphabet.
    EXPECT_EQ(displayNames(author), (std::vector<std::string>{"anna (1)", "Bob (1)", "Carl (1)", "Dora (1)", "Emil (1)", "Fay (1)",
                                                              "Gus (1)", "O'Brien (1)", "[no Author] (1)"}));
    PresetFolder* quoted = child(author, "O'Brien");
    ASSERT_NE(quoted, nullptr);
    // Finding the folder is not enough: its items come from a look-up by the author's name, and
    // that has to cope with the quote too.
    ASSERT_EQ(quoted->getItems().size(), 1u);
    EXPECT_EQ(quoted->getItems().front().getPath(), product.local() / "Bass" / "Three.h2p");
    // Of the nine presets one names a bank, which leaves 8.
    EXPECT_EQ(displayNames(library.top("Bank")), (std::vector<std::string>{"Factory (1)", "[no Bank] (8)"}));

    // Under the directory folder Local\Bass only its own presets count: Bass2 is another folder,
    // and folders named "Pad*" and "Keys?" match themselves, not PadX and KeysY.
    struct Case {
        // Folder paths start with a backslash and use it between names, whatever the file system's
        // own separator is.
        const char* scope;
        std::vector<std::string> authors;
    };
    const Case cases[] = {
        {"\\Local\\Bass", {"anna (1)", "Bob (1)", "O'Brien (1)", "[no Author] (1)"}},
        {"\\Local\\Pad*", {"Dora (1)", "[no Author] (0)"}},
        {"\\Local\\Keys?", {"Fay (1)", "[no Author] (0)"}},
    };
    // Authors with no preset under the scope drop out of the list, while [no Author] stays with 0.
    // Each case sets its own scope, so none has to be undone.
    for (const Case& c : cases) {
        PresetFolder* scope = library.list->getRootFolder()->findFolderByPath(c.scope);
        ASSERT_NE(scope, nullptr) << c.scope;
        library.list->setDirectoryFolder(scope);
        // The change is passed on to every folder of the tree here. The author folder was looked
        // up before the loop and is used throughout; its children are read afresh by displayNames
        // each time.
        PresetFolder::forEachFolder(library.list->getRootFolder(), [](PresetFolder& f) { f.onDirectoryFolderChanged(); });
        EXPECT_EQ(displayNames(author), c.authors) << c.scope;
    }
}

TEST_F(LibraryFolders, ValueFoldersRefuseSeparatorsAndOfferMergesAndChanges) {
    Product product;
    writePreset(product.local() / "Anna.h2p", "Anna");
    writePreset(product.local() / "Bob.h2p", "Bob");
    const fs::path without = writePreset(product.local() / "None.h2p", "");
    Library library(product);
    // Stands in for the message boxes and keeps what they would have shown, title and text joined
    // by "|".
    vexa_test::ScriptedDialogs dialogs;
    PresetFolder* author = library.top("Author");
    PresetFolder* anna = child(author, "Anna");
    PresetFolder* bob = child(author, "Bob");
    ASSERT_NE(bob, nullptr);

    // Values become folder names, and folder paths are made of names joined by separators, so one
    // with a slash in it is refused. The folder must still be found under its old name afterwards.
    bob->rename(0, "Bo/b");
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"Invalid Characters|Name can't include / or \\ characters.\n"}));
    EXPECT_NE(child(author, "Bob"), nullptr);

    FakeFolderPane pane(library.list, anna);
    // The cast picks the constructor that takes a promiser. The item holds no folder of its own,
    // so the 'Anna' in the feedback comes from the pane given to drag as the source.
    AM_Clipboard::Item promised(AM_Clipboard::directory, static_cast<AM_Clipboard::Promiser*>(nullptr));
    std::vector<AM_Clipboard::Item> items;
    items.push_back(std::move(promised));
    AM_DragDrop::Session merge = drag(std::move(items), 52, 0, &pane);
    EXPECT_EQ(shown(bob->getDropFeedback(merge)), "Merge Author 'Anna' with 'Bob'");

    // The same drag serves three targets: it changes the author on Bob, removes it on [no Author],
    // and on the parent waits for a new name.
    AM_DragDrop::Session presets = drag({files(AM_Clipboard::patch, {product.local() / "Anna.h2p"})}, 52);
    const DropFeedback change = bob->getDropFeedback(presets);
    EXPECT_EQ(change.effect, 16);
    EXPECT_EQ(shown(change), "Change Author To Bob");
    // Presets without an author have nothing to remove.
    AM_DragDrop::Session plain = drag({files(AM_Clipboard::patch, {without})}, 52);
    EXPECT_EQ(shown(child(author, "[no Author]")->getDropFeedback(plain)), "Not Allowed");
    EXPECT_EQ(shown(child(author, "[no Author]")->getDropFeedback(presets)), "Remove Author");

    // A drop on the parent keeps the paths for the value typed next.
    EXPECT_TRUE(author->dropItem(presets));
    // The paths are kept as strings, ready for the moment when the prompt below has been answered.
    EXPECT_EQ(author->getDroppedPaths(), (std::vector<std::string>{(product.local() / "Anna.h2p").string()}));
    EXPECT_EQ(author->getNewValuePrompt(), std::optional<std::string>("New Author..."));
    EXPECT_EQ(shown(author->getDropFeedback(presets)), "Assign New Author to Presets");
}

TEST_F(LibraryFolders, MarksHaveNamesAndFavouriteFoldersListTheirMarks) {
    // The pairs stand on both sides of the limits: 98 still has a number in its name and 99 gives
    // "?", -1 is None and -2 gives "?" again. 0 has its own word and is no numbered favourite.
    const std::pair<int64_t, const char*> names[] = {{0, "Junk"}, {-1, "None"}, {7, "Favourite 7"}, {98, "Favourite 98"},
                                                     {99, "?"},   {-2, "?"}};
    for (const auto& [mark, name] : names)
        EXPECT_EQ(PresetFavouriteFolder::getMarkName(mark), name) << mark;

    Product product;
    const fs::path a = writePreset(product.local() / "A.h2p", "Ann");
    const fs::path b = writePreset(product.local() / "B.h2p", "Ann");
    Library library(product);
    EXPECT_EQ(library.list->setFavouriteForPaths({a}, 2), 1);
    EXPECT_EQ(library.list->setFavouriteForPaths({b}, 0), 1);
    PresetFolder* favourites = library.top("Favourites");
    auto* two = dynamic_cast<PresetFavouriteFolder*>(child(favourites, "Favourite 2"));
    ASSERT_NE(two, nullptr);
    // The display name contains the count, so it is taken first; a alone has mark 2, which gives
    // (1).
    two->updateCount();
    EXPECT_EQ(two->getDisplayName(), "Favourite 2 (1)");
    EXPECT_EQ(two->getDeleteLabel(), "Remove All Favourite 2 Marks");
    // Junk is listed under "Junk" whatever ShowJunk says.
    PresetFolder* junk = library.top("Junk");
    ASSERT_EQ(junk->getItems().size(), 1u);
    EXPECT_EQ(junk->getItems().front().getPath(), b);

    // b carries the junk mark 0 at this point and is about to get mark 2.
    AM_DragDrop::Session presets = drag({files(AM_Clipboard::patch, {b})}, 52);
    EXPECT_EQ(shown(two->getDropFeedback(presets)), "Mark As Favourite 2");
    EXPECT_TRUE(two->dropItem(presets));
    two->invalidateCount();
    two->updateCount();
    // a had the mark before and b got it by the drop, so the count goes from 1 to 2.
    EXPECT_EQ(two->getCount(), 2);

    // Folder drags from the same pane merge marks; onto itself nothing.
    AM_Clipboard::Item promised(AM_Clipboard::directory, static_cast<AM_Clipboard::Promiser*>(nullptr));
    std::vector<AM_Clipboard::Item> items;
    items.push_back(promised);
    // The source is the folder the pane has selected. No preset has mark 1, and the merge is
    // offered all the same.
    FakeFolderPane pane(library.list, child(favourites, "Favourite 1"));
    // items is not moved from here, because the drag onto itself below needs the same list again.
    AM_DragDrop::Session merge = drag(items, 52, 0, &pane);
    EXPECT_EQ(shown(two->getDropFeedback(merge)), "Merge Favourite 1 With Favourite 2");
    FakeFolderPane self(library.list, two);
    AM_DragDrop::Session onto = drag(items, 52, 0, &self);
    EXPECT_EQ(shown(two->getDropFeedback(onto)), "Not Allowed");
}

TEST_F(LibraryFolders, FavouritesFilesAskWhatToDoWithTheOldMarks) {
    Product product;
    const fs::path a = writePreset(product.local() / "A.h2p", "Ann");
    const fs::path b = writePreset(product.local() / "B.h2p", "Ann");
    Library library(product);
    vexa_test::ScriptedDialogs dialogs;
    // The marks decide what the files will hold: five gets a alone, both gets a with 5 and b with
    // 3.
    library.list->setFavouriteForPaths({a}, 5);
    library.list->setFavouriteForPaths({b}, 3);
    const fs::path five = product.data() / "five.ovra-fav";
    const fs::path both = product.data() / "both.ovra-fav";
    const fs::path junkOnly = product.data() / "junk.ovra-fav";
    const AM_ProductNames names = library.list->getFavouritesProductNames();
    // A mark limits the export to the presets that have it; std::nullopt takes all marks.
    const auto exportTo = [&](const fs::path& file, std::optional<int> mark) {
        return library.list->getDatabase()->exportFavourites(file, names.maker, names.product, names.folderProduct, mark);
    };
    ASSERT_TRUE(exportTo(five, 5));
    ASSERT_TRUE(exportTo(both, std::nullopt));
    // b turns into junk after both has been written. Done earlier, that file would hold the marks
    // 5 and 0, and not two favourites.
    library.list->setFavouriteForPaths({b}, 0);
    ASSERT_TRUE(exportTo(junkOnly, 0));

    PresetFolder* favourites = library.top("Favourites");
    auto* two = dynamic_cast<PresetFavouriteFolder*>(child(favourites, "Favourite 2"));
    struct Case {
        PresetFolder* folder;
        fs::path file;
        const char* feedback;
    };
    // A file with a single mark can be taken over under another one, so five and even junkOnly fit
    // Favourite 2, while both has two marks and is refused there. The parent takes five but not a
    // file of junk alone.
    const Case cases[] = {
        {two, five, "Import Favourite 5 to Favourite 2"},
        {two, junkOnly, "Import Junk to Favourite 2"},
        {two, both, "Not Allowed"},
        {favourites, five, "Import Favourites"},
        {favourites, junkOnly, "Not Allowed"},
    };
    // Just the feedback is asked for here; nothing is dropped, so the marks are as before when the
    // drops begin.
    for (const Case& c : cases) {
        AM_DragDrop::Session session = drag({files(AM_Clipboard::favourites, {c.file})}, 1);
        EXPECT_EQ(shown(c.folder->getDropFeedback(session)), c.feedback) << c.file;
    }

    // A file of several marks fits no single folder: nothing is imported and the drop says so.
    AM_DragDrop::Session several = drag({files(AM_Clipboard::favourites, {both})}, 1);
    EXPECT_FALSE(two->dropItem(several));
    // Into an empty folder the file's mark goes without a question.
    AM_DragDrop::Session into = drag({files(AM_Clipboard::favourites, {five})}, 1);
    two->updateCount();
    // Nothing has mark 2 yet: a has 5 and b is junk. The import gives a the mark of the target and
    // not the 5 from the file, hence the count of 1 below.
    EXPECT_TRUE(two->dropItem(into));
    EXPECT_TRUE(dialogs.questions.empty());
    two->updateCount();
    EXPECT_EQ(two->getCount(), 1);
    library.list->setFavouriteForPaths({a}, 5);
    // Asked on a folder that holds presets; "Stop" imports nothing.
    library.list->setFavouriteForPaths({a}, 2);
    two->updateCount();
    // The question is put inside dropItem, so the answer has to be waiting before the drop.
    dialogs.choices.push_back(std::string("Stop"));
    AM_DragDrop::Session one = drag({files(AM_Clipboard::favourites, {five})}, 1);
    EXPECT_FALSE(two->dropItem(one));
    // Exactly one question in the whole test so far, which also shows that the earlier drops asked
    // nothing.
    ASSERT_EQ(dialogs.questions.size(), 1u);
    // A recorded question is title, text and buttons joined by "|", with commas between the
    // buttons.
    EXPECT_EQ(dialogs.questions.front(), "Import Favourite 5 to Favourite 2|What to do with old Favourites?|Replace,Merge,Stop");
    // On the parent the first answer names the file's mark.
    dialogs.choices.push_back(std::string("Stop"));
    // Dropping the same session again works because the first drop was stopped. The parent has no
    // mark of its own, so both the title and the first button take the 5 from the file.
    EXPECT_FALSE(favourites->dropItem(one));
    ASSERT_EQ(dialogs.questions.size(), 2u);
    EXPECT_EQ(dialogs.questions.back(), "Import Favourite 5|What to do with old Favourites?|Replace Fav 5,Merge,Stop");
    // An unreadable file is refused with its box.
    const fs::path broken = product.data() / "broken.ovra-fav";
    // The stream is a temporary and is closed at the end of this statement, so the text is on disk
    // before the drag below uses the file.
    std::ofstream(broken) << "not a favourites file";
    AM_DragDrop::Session bad = drag({files(AM_Clipboard::favourites, {broken})}, 1);
    EXPECT_FALSE(two->dropItem(bad));
    EXPECT_EQ(dialogs.calls.back(), "Import Favourties|Can't import Favourites file");
}

// Looks below Tags and the given group for a tag folder by its bare name, "Sub" and not
// "Bass:Sub". A folder with children is passed over, so a folder that groups other tags is not
// taken for a tag of the same name. Null comes back if Tags, the group or the tag is missing.
PresetTagFolder* findTag(PresetFolder* root, const std::string& group, const std::string& name) {
    PresetFolder* tags = child(root, "Tags");
    PresetFolder* start = tags != nullptr ? child(tags, group) : nullptr;
    return start == nullptr ? nullptr
                            : dynamic_cast<PresetTagFolder*>(start->findFolder([&](PresetFolder& f) {
                                  return f.getName() == name && dynamic_cast<PresetTagFolder*>(&f) != nullptr && f.getChildren().empty();
                              }));
}

TEST_F(LibraryFolders, TagFoldersOfferToChangeOrAddAndUntaggedRefusesMarkOnlyPresets) {
    Product product;
    // Sub and Acid are tags of the same category, Bass. That is what makes a change from one to
    // the other possible; plain has no tag at all.
    const fs::path sub = writePreset(product.local() / "Sub.h2p", "Ann", "", "Bass:Sub");
    const fs::path sub2 = writePreset(product.local() / "Sub2.h2p", "Ann", "", "Bass:Sub");
    const fs::path acid = writePreset(product.local() / "Acid.h2p", "Ann", "", "Bass:Acid");
    const fs::path plain = writePreset(product.local() / "Plain.h2p", "Ann");
    Library library(product);
    PresetTagFolder* subFolder = findTag(library.list->getRootFolder(), "Categories", "Sub");
    ASSERT_NE(subFolder, nullptr);
    subFolder->updateCount();
    EXPECT_EQ(subFolder->getCount(), 2);
    EXPECT_EQ(subFolder->getRemoveLabel(), "Remove Tag 'Sub'");

    struct Case {
        std::vector<fs::path> paths;
        int32_t keys;
        int32_t effect;
        const char* text;
    };
    // The feedback depends on what the dragged presets have already. If all of them have Sub there
    // is nothing to do and the effect is 0. If none has it, their other Bass tag is exchanged,
    // effect 16, unless the Control key asks for both, effect 32. A mixed drag of acid and sub
    // adds as well, without the key.
    const Case cases[] = {
        {{sub}, 0, 0, "Preset has already Tag Sub"},
        {{sub, sub2}, 0, 0, "Presets have already Tag Sub"},
        {{acid}, 0, 16, "Change Tag To Sub"},
        {{acid}, AM_DragDrop::kKeyControl, 32, "Add Tag Sub"},
        {{acid, sub}, 0, 32, "Add Tag Sub"},  // one already has it: only adding
    };
    for (const Case& c : cases) {
        AM_DragDrop::Session session = drag({files(AM_Clipboard::patch, c.paths)}, 52, c.keys);
        const DropFeedback feedback = subFolder->getDropFeedback(session);
        // Effect and text are compared apart, since the text is what the user reads and the effect
        // is what the drag reports.
        EXPECT_EQ(feedback.effect, c.effect) << c.text;
        EXPECT_EQ(shown(feedback), c.text);
    }

    // "[no Tags]" takes only presets that have tags to lose.
    PresetFolder* untagged = child(library.top("Tags"), "[no Tags]");
    ASSERT_NE(dynamic_cast<PresetUntaggedFolder*>(untagged), nullptr);
    // The mark gives the preset an entry of the user's own, but a mark is no tag, so the drop on
    // [no Tags] still has nothing to remove.
    library.list->setFavouriteForPaths({plain}, 1);
    AM_DragDrop::Session markOnly = drag({files(AM_Clipboard::patch, {plain})}, 52);
    EXPECT_EQ(shown(untagged->getDropFeedback(markOnly)), "Not Allowed");
    AM_DragDrop::Session tagged = drag({files(AM_Clipboard::patch, {sub, plain})}, 52);
    const DropFeedback removing = untagged->getDropFeedback(tagged);
    EXPECT_EQ(shown(removing), "Remove All Tags");
    // Two presets are dragged but one is counted: sub has a tag to lose, plain has none.
    EXPECT_EQ(removing.count, 1);
    untagged->updateCount();
    EXPECT_EQ(untagged->getDisplayName(), "[no Tags] (1)");

    // With ShowJunk off a junk-marked preset leaves the tag folder but stays under "Junk".
    library.list->setFavouriteForPaths({sub}, 0);
    library.list->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(false);
    // Neither updateCount nor invalidateCount is called in between: the list of items itself has
    // to follow the preference, from 2 to 1 and back to 2.
    EXPECT_EQ(subFolder->getItems().size(), 1u);
    EXPECT_EQ(library.top("Junk")->getItems().size(), 1u);
    library.list->preferences()[AM_PresetBrowserPrefs::kShowJunk].setValue(true);
    EXPECT_EQ(subFolder->getItems().size(), 2u);
}

TEST_F(LibraryFolders, DuplicateNamesAreCountedInTheDirectoryFolderAndListedAcrossTheLibrary) {
    Product product;
    writePreset(product.local() / "A" / "Same.h2p", "Ann");
    writePreset(product.local() / "B" / "Same.h2p", "Ann");
    writePreset(product.local() / "A" / "Other.h2p", "Ann");
    writePreset(product.local() / "C" / "Twice.h2p", "Ann");
    writePreset(product.local() / "D" / "Twice.h2p", "Ann");
    ProductEditor editor(product);
    // Set before makeList, because the folder is looked up among the top folders as soon as the
    // list is ready.
    editor.viewMan->setPreference("PresetBrowser", "Duplicate Names Folder", "YES", 0, 1, false);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    auto* duplicates = dynamic_cast<PresetDoubleNameFolder*>(child(list->getRootFolder(), "Duplicate Names"));
    ASSERT_NE(duplicates, nullptr);
    duplicates->updateCount();
    // Presets are counted and not names: two called Same and two called Twice make 4, and Other,
    // which occurs once, is left out.
    EXPECT_EQ(duplicates->getCount(), 4);
    EXPECT_EQ(duplicates->getItems().size(), 4u);
    // Restricted to Local\A the two differ: the count takes only names that A itself holds
    // twice (none), the list shows A's presets whose name occurs twice in the library.
    list->setDirectoryFolder(list->getRootFolder()->findFolderByPath("\\Local\\A"));
    duplicates->updateCount();
    EXPECT_EQ(duplicates->getCount(), 0);
    ASSERT_EQ(duplicates->getItems().size(), 1u);
    // A holds Same and Other. Same has its twin in B, outside the restriction, and is listed for
    // that reason.
    EXPECT_EQ(duplicates->getItems().front().getPath(), product.local() / "A" / "Same.h2p");
}

TEST_F(LibraryFolders, SearchesAreSavedWithTheLowestFreeIdDeletedAndCleared) {
    Product product;
    writePreset(product.local() / "A.h2p", "Ann");
    writePreset(product.local() / "B.h2p", "Ann");
    Library library(product);
    // Gives the test the search lists and the connection themselves, so it can fill in IDs of its
    // choice and count rows behind the folders.
    AM_Presets::Database::Impl* impl = library.list->getDatabase()->impl();
    auto* history = dynamic_cast<PresetSearchFolder*>(library.top("Search History"));
    auto* saved = dynamic_cast<PresetSearchFolder*>(library.top("Saved Searches"));
    ASSERT_NE(history, nullptr);
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(history->hasContent());
    // Clear is offered even while the history is empty.
    EXPECT_EQ(history->getSearchItems(), (std::vector<std::string>{"Clear"}));

    // No text and no tags means no condition, so the search finds both presets and is shown as
    // "all presets (2)".
    AM_Presets::SearchItemPtr everything = impl->searchHistory()->addSearch("", {}, {});
    ASSERT_NE(everything, nullptr);
    ASSERT_EQ(history->children().size(), 1u);
    auto* item = dynamic_cast<PresetSearchItemFolder*>(history->getChildren().front());
    item->updateCount();
    EXPECT_EQ(item->getDisplayName(), "all presets (2)");
    // An entry of the history can be saved but not renamed; once among the saved searches it can
    // be renamed and deleted, as tested further down.
    EXPECT_EQ(item->getSearchItems(), (std::vector<std::string>{"Save Search"}));
    EXPECT_FALSE(item->canRename());

    // The saved searches hold IDs 0 and 2: the search becomes 1 and is selected there.
    for (int64_t id : {0, 2}) {
        // The gap between 0 and 2 is the point: a new ID taken as the highest plus one would be 3,
        // the lowest free one is 1.
        auto search = std::make_shared<AM_Presets::SearchItem>();
        search->ID = id;
        search->name = "Saved " + std::to_string(id);
        search->searchString = "name=\"A\"";
        ASSERT_TRUE(impl->savedSearches()->insert(search));
    }
    saved->rebuildItems();
    // The lists' changes rebuild the folders: the history's folder is looked up again.
    item = dynamic_cast<PresetSearchItemFolder*>(history->getChildren().front());
    // Saving moves the search: it gets its new ID in the same object that everything points to,
    // leaves the history empty and appears among the saved ones.
    EXPECT_TRUE(item->remove("Save Search", {}));
    EXPECT_EQ(everything->ID, 1);
    EXPECT_FALSE(history->hasContent());
    // The folders are named by ID and not by the name stored with the search, such as "Saved 0".
    // The search just saved stands in front.
    EXPECT_EQ(childNames(saved), (std::vector<std::string>{"1", "0", "2"}));
    EXPECT_EQ(library.list->getSelectedFolderPath(), "\\Saved Searches\\1");

    PresetFolder* first = child(saved, "0");
    EXPECT_TRUE(first->canRename());
    // The selection was on 1 and not on the deleted 0, and yet it ends on the parent folder.
    EXPECT_TRUE(first->remove("Delete", {}));
    EXPECT_EQ(childNames(saved), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(library.list->getSelectedFolderPath(), "\\Saved Searches");

    impl->searchHistory()->addSearch("pad", {}, {});
    ASSERT_TRUE(history->hasContent());
    EXPECT_TRUE(history->remove("Clear", {}));
    EXPECT_FALSE(history->hasContent());
    // An empty folder could still leave rows in the table, so the table is counted too.
    EXPECT_EQ(AM_Sqlite::queryInt64(impl->connection(), "SELECT COUNT(*) FROM main.searchHistory;"), 0);
}

}  // namespace
}  // namespace browser_test
