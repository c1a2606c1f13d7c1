// Folders leaving the editor: clipboard items, promises kept at a destination with their
// questions, presets written as files and packed into ZIP archives, ZIP archives unpacked into a
// directory, and the archive of a selection; on temporary trees with scripted dialogs.
#include "BrowserTestSupport.h"

#include <cstdlib>
#include <set>

#include "browser/PresetDirectoryFolders.h"
#include "browser/PresetFolderExport.h"
#include "foundation/AM_Object.h"
#include "guisupport/TestBoxes.h"
#include "soundsets/SoundsetTestSupport.h"
#include "support/TempFolder.h"

namespace browser_test {
namespace {

using Export = BrowserTest;

// Missing parent directories are made first, since an ofstream does not create them. An existing
// file is emptied and written again. The stream is a temporary, so the file is closed when the
// statement ends and its size can be relied on at once. The default text makes a file of one byte.
void touch(const fs::path& file, const std::string& text = "x") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// The product's name is the one part that varies, so two presets made here differ for the
// unpacking check in nothing but the product they belong to.
std::string preset(const std::string& product) { return "/*@Meta\n*/\n#AM=" + product + "\n#cm=main\nCcOp=1\n"; }

// A folder that is no directory and lists the files given (a library view, as far as an export
// sees it).
class ListedFolder : public PresetFolder {
public:
    // The files are taken as given, in their order and without a look at the disk. Two of them may
    // have the same file name, which is how the tests bring about numbered names in an export.
    ListedFolder(std::string name, std::vector<fs::path> files) : PresetFolder(std::move(name)), files_(std::move(files)) {}
    std::vector<PresetListItem> getItems() override {
        // The rows are built again at each call, with ids that count up from 0 in the order of the
        // list, so an id means nothing outside this folder.
        std::vector<PresetListItem> rows;
        int64_t id = 0;
        for (const fs::path& file : files_)
            rows.emplace_back(id++, file, treePath_, this);
        return rows;
    }

private:
    std::vector<fs::path> files_;
};

// A list with a root to hang test folders under.
struct Lists {
    explicit Lists(const Product& product) : editor(product) {
        list = std::make_unique<ModulePresetList>(editor.viewMan.get(), product.name(), "Presets", "PCore", 0);
        // The root has to exist before hang() is used, because adopt() puts the new folder under
        // it.
        list->createRootFolder();
    }
    template <class F>
    F* hang(std::unique_ptr<F> folder) {
        // The folder is handed over to the tree and the test keeps a plain pointer to it. The
        // static_cast is valid because the object passed in was an F.
        return static_cast<F*>(PresetFolder::adopt(list->getRootFolder(), std::move(folder)));
    }
    // The editor is declared first because the list is given a pointer to its viewMan. Members are
    // destroyed in reverse order, so the list goes before the editor it points into.
    ProductEditor editor;
    std::unique_ptr<ModulePresetList> list;
};

std::set<std::string> entriesOf(const fs::path& directory) {
    std::set<std::string> names;
    std::error_code error;
    // Names are relative to the directory, use forward slashes and end in a slash for a directory,
    // as in "Keys/Sub/". An error ends the walk, so a directory that is missing gives an empty set
    // rather than an exception.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        names.insert(it->path().lexically_relative(directory).generic_string() + (it->is_directory() ? "/" : ""));
    return names;
}

TEST_F(Export, FoldersOfferTheirDirectoryOrAPromiseUnderASafeName) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    Lists lists(product);
    PresetFSFolder* directory = lists.hang(std::make_unique<PresetFSFolder>("Local", temp.path()));
    // In "../x" the leading dot becomes an underscore and the slash a space, while the second dot
    // stays, which gives "_. x". A name such as "***", of which nothing usable is left, becomes
    // "folder".
    const struct {
        const char* name;
        const char* dropName;
    } names[] = {{".hidden", "_hidden"}, {"***", "folder"}, {"Bass/Sub", "Bass Sub"}, {"../x", "_. x"}, {" Pads ", "Pads"}};
    for (const auto& n : names)
        EXPECT_EQ(AM_Browser::safeFolderName(n.name), n.dropName) << n.name;

    ListedFolder* listed = lists.hang(std::make_unique<ListedFolder>(".hidden", std::vector<fs::path>{}));
    std::vector<AM_Clipboard::Item> items;
    listed->getClipboardItems(items, nullptr, AM_Browser::kExportPlain);
    listed->getClipboardItems(items, nullptr, AM_Browser::kExportZip);
    directory->getClipboardItems(items, nullptr, AM_Browser::kExportShift);
    directory->getClipboardItems(items, nullptr, 7);
    // Four calls add to the same vector, yet three items come out: one for each call on the listed
    // folder and a single one for the two calls on the directory. That one carries the real path
    // and is no promise, since the directory is already on disk.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].isPromised());
    EXPECT_EQ(items[0].getContentType(), AM_Clipboard::directory);
    EXPECT_EQ(items[0].getUserString("DropName"), "_hidden");
    EXPECT_EQ(items[1].getContentType(), AM_Clipboard::zipArchive);
    EXPECT_EQ(items[1].getUserString("DropName"), "_hidden.zip");
    EXPECT_FALSE(items[2].isPromised());
    EXPECT_EQ(items[2].paths(), (std::vector<fs::path>{temp.path()}));
}

TEST_F(Export, APromiseAsksBeforeItWritesOverANameThatIsTaken) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    // Each answer is queued in choices before the call that asks for it, while questions and calls
    // record what was shown. A question more or less than expected would shift the answers that
    // follow.
    vexa_test::ScriptedDialogs dialogs;
    const fs::path source = temp.path() / "source";
    const fs::path a = source / "A" / "Warm.h2p", b = source / "B" / "Warm.h2p";
    touch(a, "a");
    touch(b, "b");
    Lists lists(product);
    ListedFolder* bass = lists.hang(std::make_unique<ListedFolder>("Bass", std::vector<fs::path>{a, b}));
    const fs::path desktop = temp.path() / "desktop";
    fs::create_directories(desktop / "Bass");
    touch(desktop / "Bass" / "old.txt");
    touch(desktop / "Bass.zip");

    // A fresh item is made for every attempt, because keeping a promise writes into the item: it
    // notes the source of each file.
    const auto promise = [&](int32_t kind) {
        std::vector<AM_Clipboard::Item> items;
        bass->getClipboardItems(items, nullptr, kind);
        return std::move(items.front());
    };
    // Keep Both writes beside the old folder; the item records where each file came from, and the
    // second file of the same name is numbered.
    dialogs.choices.push_back(std::string("Keep Both"));
    AM_Clipboard::Item folder = promise(AM_Browser::kExportPlain);
    EXPECT_EQ(bass->getPromisedPaths(folder, desktop), (std::vector<fs::path>{desktop / "Bass 2"}));
    // The record joins the headline, the text and the list of buttons with bars, so the buttons on
    // offer are checked along with the wording.
    EXPECT_EQ(dialogs.questions.back(), "At '" + desktop.string() + "' Folder 'Bass' already exists.|What to do?|Replace,Keep Both,Stop");
    EXPECT_EQ(entriesOf(desktop / "Bass 2"), (std::set<std::string>{"Warm.h2p", "Warm 2.h2p"}));
    // The key is the path of the written file and the value the path it came from. The second
    // Warm.h2p became "Warm 2.h2p", and the entry leads back to b.
    EXPECT_EQ(folder.getUserString((desktop / "Bass 2" / "Warm 2.h2p").string()), b.string());
    // Stop writes nothing.
    dialogs.choices.push_back(std::string("Stop"));
    AM_Clipboard::Item stopped = promise(AM_Browser::kExportPlain);
    EXPECT_TRUE(bass->getPromisedPaths(stopped, desktop).empty());
    // "Bass" and "Bass 2" are both taken by now, so "Bass 3" is the name a folder written in spite
    // of the answer would have had.
    EXPECT_FALSE(fs::exists(desktop / "Bass 3"));
    // Replace sends the old folder to the bin first.
    dialogs.choices.push_back(std::string("Replace"));
    AM_Clipboard::Item replaced = promise(AM_Browser::kExportPlain);
    EXPECT_EQ(bass->getPromisedPaths(replaced, desktop), (std::vector<fs::path>{desktop / "Bass"}));
    // old.txt is gone, so the folder has been replaced as a whole and the presets were not just
    // added to it.
    EXPECT_EQ(entriesOf(desktop / "Bass"), (std::set<std::string>{"Warm.h2p", "Warm 2.h2p"}));
    // A ZIP promise takes the next free name without asking.
    const size_t asked = dialogs.questions.size();
    AM_Clipboard::Item zip = promise(AM_Browser::kExportZip);
    EXPECT_EQ(bass->getPromisedPaths(zip, desktop), (std::vector<fs::path>{desktop / "Bass 2.zip"}));
    EXPECT_EQ(dialogs.questions.size(), asked);
    // The number belongs to the archive's file name alone; inside, the entries still stand under
    // "Bass/".
    EXPECT_EQ(vexa_test::zipNames(desktop / "Bass 2.zip"), (std::vector<std::string>{"Bass/", "Bass/Warm.h2p", "Bass/Warm 2.h2p"}));

    // When the folder's own presets lie in the target, Replace is not offered.
    ListedFolder* own = lists.hang(std::make_unique<ListedFolder>("A", std::vector<fs::path>{a}));
    dialogs.choices.push_back(std::string("Stop"));
    std::vector<AM_Clipboard::Item> items;
    own->getClipboardItems(items, nullptr, AM_Browser::kExportPlain);
    // The target would be source/A, the very directory that a lies in. Replacing it would take
    // away the file that is about to be copied.
    EXPECT_TRUE(own->getPromisedPaths(items.front(), source).empty());
    EXPECT_EQ(dialogs.questions.back(), "At '" + source.string() + "' Folder 'A' already exists.|What to do?|Keep Both,Stop");
    EXPECT_EQ(fs::file_size(a), 1u);

    // When the old folder cannot go to the bin, nothing is written and no path comes back.
    const char* data = std::getenv("XDG_DATA_HOME");
    // The value is copied because a later setenv may invalidate the pointer that getenv returned.
    // After that, the pointer only serves to tell whether the variable was set at all.
    const std::string kept = data != nullptr ? data : "";
    touch(temp.path() / "not-a-folder");
    // The bin lies below XDG_DATA_HOME. With that set to a regular file no directory can be made
    // in it, so moving the old folder there has to fail.
    setenv("XDG_DATA_HOME", (temp.path() / "not-a-folder").c_str(), 1);
    dialogs.choices.push_back(std::string("Replace"));
    AM_Clipboard::Item blocked = promise(AM_Browser::kExportPlain);
    // The folder's contents are changed so that either mistake would show: an export that went
    // ahead would bring Warm.h2p back, and a replaced folder would have lost mine.txt.
    fs::remove(desktop / "Bass" / "Warm.h2p");
    touch(desktop / "Bass" / "mine.txt", "mine");
    // An EXPECT and not an ASSERT, so that the environment is put back below even when this fails.
    EXPECT_TRUE(bass->getPromisedPaths(blocked, desktop).empty());
    if (data != nullptr)
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(entriesOf(desktop / "Bass"), (std::set<std::string>{"Warm 2.h2p", "mine.txt"}));
    EXPECT_EQ(dialogs.calls.back(), "Error replacing Folder Bass|Make sure target folder can be accessed.");
}

// Catches the progress of an export (message 62) and stops it halfway.
class Canceller : public AM_Object {
public:
    // Setting the host connects the object to the host's messages, and the destructor disconnects
    // it. The host must therefore live longer, as it does in the test, where Lists is declared
    // before the canceller.
    explicit Canceller(AM_ObjectHost& host) { setHost(&host); }
    ~Canceller() override { setHost(nullptr); }
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* out) override {
        if (message == 62 && out != nullptr) {
            // The void pointer holds the address of a shared_ptr to the base Progress and has to
            // be cast to exactly that type. The step down to ExportProgress is then a checked one,
            // so another kind of progress is left alone.
            auto* progress = dynamic_cast<AM_Browser::ExportProgress*>(static_cast<std::shared_ptr<AM_FileArchive::Progress>*>(out)->get());
            if (progress != nullptr) {
                total = progress->getTotal();
                // The callback keeps a pointer to this object, so the canceller has to outlive the
                // export. It reads cancel at each step. The half is an integer division: with 151
                // files the cancel comes at step 75.
                progress->onStep = [this](AM_Browser::ExportProgress& p) {
                    if (cancel && p.getCurrent() == p.getTotal() / 2)
                        p.cancel();
                };
            }
        }
        AM_Object::receiveMessage(sender, message, argument, out);
    }
    bool cancel = true;
    int32_t total = 0;
};

TEST_F(Export, ALargeExportShowsItsProgressAndACancelLeavesNoArchive) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    std::vector<fs::path> files;
    for (int i = 0; i < 150; ++i) {
        files.push_back(temp.path() / "presets" / ("P" + std::to_string(i) + ".h2p"));
        // The empty file added after these 150 brings the total to 151, and being last in the
        // list, it is also the archive's last entry.
        touch(files.back(), std::string(200, 'a' + char(i % 26)));
    }
    touch(temp.path() / "presets" / "Empty.h2p", "");
    files.push_back(temp.path() / "presets" / "Empty.h2p");
    Lists lists(product);
    ListedFolder* big = lists.hang(std::make_unique<ListedFolder>("Big", files));
    Canceller canceller(lists.editor.viewMan->getObjectHost());
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    EXPECT_FALSE(AM_Browser::packIntoZip(out / "Big.zip", *big));
    EXPECT_EQ(canceller.total, 151);
    EXPECT_TRUE(fs::is_empty(out));  // neither the archive nor a temporary of it

    // The canceller stays connected, so the second run takes the same path through the progress
    // message but is left to finish.
    canceller.cancel = false;
    ASSERT_TRUE(AM_Browser::packIntoZip(out / "Big.zip", *big));
    const std::vector<std::string> names = vexa_test::zipNames(out / "Big.zip");
    // The 151 files and one entry for the folder "Big/" itself.
    EXPECT_EQ(names.size(), 152u);
    EXPECT_EQ(names.back(), "Big/Empty.h2p");  // an empty file stays a file
    EXPECT_EQ(entriesOf(out), (std::set<std::string>{"Big.zip"}));
    // An existing archive is never written over.
    EXPECT_FALSE(AM_Browser::packIntoZip(out / "Big.zip", *big));
}

TEST_F(Export, ADirectoryIsPackedUnderItsNameWithEmptyFilesKeptAsFiles) {
    vexa_test::TempFolder temp("vexa-browser");
    touch(temp.path() / "Bass" / "Deep.h2p", "deep");
    touch(temp.path() / "Bass" / "Blank.h2p", "");
    fs::create_directories(temp.path() / "Bass" / "Empty");
    // The source comes first and the archive second here, the other way round from packIntoZip.
    ASSERT_TRUE(AM_Browser::packDirectory(temp.path() / "Bass", temp.path() / "Bass.zip"));
    const std::vector<std::string> names = vexa_test::zipNames(temp.path() / "Bass.zip");
    // A set is compared because a directory walk has no fixed order. Empty has an entry of its
    // own, as no file in it would otherwise carry its name.
    const std::set<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::set<std::string>{"Bass/", "Bass/Empty/", "Bass/Deep.h2p", "Bass/Blank.h2p"}));
}

TEST_F(Export, UnpackingChecksThePresetsAndKeepsEverythingInsideTheFolder) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    vexa_test::ScriptedDialogs dialogs;
    const fs::path destination = temp.path() / "Local";
    fs::create_directories(destination / "Pads");
    // Pads and Top.h2p are both taken beforehand, so the unpack has to find a new name for a
    // folder and for a single file.
    touch(destination / "Top.h2p", "old");
    const std::string good = preset(product.name());
    const fs::path archive = temp.path() / "drop.zip";
    vexa_test::writeZip(archive, {{"Pads/", ""},
                                  {"Pads/Warm.h2p", good},
                                  {"Pads/readme.txt", "documentation"},
                                  {"Pads/Blank.h2p", ""},
                                  {"Top.h2p", good},
                                  {"../escape.h2p", good},
                                  {"/absolute.h2p", good},
                                  {"Keys/Sub/Tine.h2p", good},  // no directory entries of its own
                                  {"__MACOSX/._Warm.h2p", "fork"}});
    std::vector<fs::path> added;
    ASSERT_TRUE(AM_Browser::unpackArchive(archive, destination, added, product.name(), "main"));
    // One path for each top-level thing that was made, in the order of the archive: the files
    // inside Pads and Keys are not listed separately.
    EXPECT_EQ(added, (std::vector<fs::path>{destination / "Pads 2", destination / "Top 2.h2p", destination / "Keys"}));
    // The text file, the two entries whose paths lead outside and the __MACOSX entry are left out,
    // and the rest is still unpacked. No box is shown for the ones passed over.
    EXPECT_EQ(entriesOf(destination), (std::set<std::string>{"Pads/", "Top.h2p", "Pads 2/", "Pads 2/Warm.h2p", "Pads 2/Blank.h2p",
                                                             "Top 2.h2p", "Keys/", "Keys/Sub/", "Keys/Sub/Tine.h2p"}));
    EXPECT_TRUE(fs::is_regular_file(destination / "Pads 2" / "Blank.h2p"));
    EXPECT_FALSE(fs::exists(temp.path() / "escape.h2p"));
    EXPECT_FALSE(fs::exists("/absolute.h2p"));
    EXPECT_TRUE(dialogs.calls.empty());

    // Presets of another product stop the unpack before anything is written.
    const fs::path foreign = temp.path() / "foreign.zip";
    vexa_test::writeZip(foreign, {{"Other/Warm.h2p", preset("Zyx")}});
    std::vector<fs::path> none;
    EXPECT_FALSE(AM_Browser::unpackArchive(foreign, destination, none, product.name(), "main"));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(fs::exists(destination / "Other"));
    const fs::path nothing = temp.path() / "nothing.zip";
    vexa_test::writeZip(nothing, {{"notes.txt", "words"}});
    EXPECT_FALSE(AM_Browser::unpackArchive(nothing, destination, none, product.name(), "main"));
    // The whole record is compared, so each refused archive has brought up exactly one box, and a
    // ZIP without a preset is told apart from one for another product.
    EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"Import Error|Presets inside of the ZIP archive are designed for a different product.",
                                                       "Import Error|Nothing to install."}));
}

TEST_F(Export, TheSelectionGoesOutAsOneArchiveWhileItsViewLives) {
    Product product;
    vexa_test::TempFolder temp("vexa-browser");
    const fs::path a = temp.path() / "A" / "Warm.h2p", b = temp.path() / "B" / "Warm.h2p", gone = temp.path() / "Gone.h2p";
    touch(a, "a");
    touch(b, "b");
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    // gone is never created. It is passed over without failing the archive, and the two files
    // named Warm.h2p are numbered. Unlike a folder's archive, this one has its presets at the top,
    // with no folder entry.
    EXPECT_EQ(AM_Browser::writePresetArchive({a, gone, b}, out), (std::vector<fs::path>{out / "Presets.zip"}));
    EXPECT_EQ(vexa_test::zipNames(out / "Presets.zip"), (std::vector<std::string>{"Warm.h2p", "Warm 2.h2p"}));
    EXPECT_EQ(AM_Browser::writePresetArchive({a}, out), (std::vector<fs::path>{out / "Presets 2.zip"}));

    Lists lists(product);
    // Held by a pointer so that the test can end the promise while the item made from it lives on.
    auto promise = std::make_unique<AM_Browser::PresetArchivePromise>(lists.list.get());
    AM_Clipboard::Item item = promise->makeItem();
    EXPECT_EQ(item.getUserString("DropName"), "Presets.zip");
    // The archive is written when the paths are asked for, not when the item is made, and takes
    // the next free name after the two already there.
    EXPECT_EQ(item.getPaths(out), (std::vector<fs::path>{out / "Presets 3.zip"}));
    promise.reset();
    // The item notices that its promise is gone and returns no paths, and no further archive is
    // written.
    EXPECT_TRUE(item.getPaths(out).empty());
    EXPECT_FALSE(fs::exists(out / "Presets 4.zip"));
}

}  // namespace
}  // namespace browser_test
