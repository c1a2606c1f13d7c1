/*
 * Exercises preference storage end to end, then the pieces around it: atomic file replacement, the
 * built-in preference definitions and the value lists behind menus. The preference tests redirect
 * the library path into a temporary bundle, put text on disk or set entries in a view, and usually
 * load a second view to prove that the result came from the file and not from memory. The atomic
 * file tests follow content from a temporary file to its target, singly, in batches and through a
 * committer with its own thread, and finish by listing the folder so that a leftover temporary
 * file fails them. The library path override is process-wide state, so the fixture sets it before
 * each preference test and clears it afterwards.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AM_AtomicFile.h"
#include "foundation/AM_FolderResolver.h"
#include "foundation/AM_Preferences.h"
#include "support/LogCapture.h"
#include "platform/AM_Library.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// These strings reappear in kNewName and kOldName below. If they change here, both file names must
// change with them, or the tests write files that the loader doesn't look for.
const AM_ProductNames kNames{"OVRA", "VexaKT", "VexaKT"};

// A plug-in bundle with its data folder, so that the Support folder resolves into the fixture.
class PreferencesTest : public ::testing::Test {
protected:
    vexa_test::TempFolder root{"prefs"};
    fs::path support;

    // Only the Data folder is created, not Support. Tests that save without calling writeFile
    // first therefore also rely on the save to create Support.
    void SetUp() override {
        // canonical() resolves symbolic links and needs an existing path, so it is applied to the
        // temporary root alone; the bundle below it doesn't exist until the next line writes the
        // library.
        const fs::path bundle = fs::canonical(root.path()) / "VexaKT.vst3/Contents/x86_64-linux";
        root.write("VexaKT.vst3/Contents/x86_64-linux/VexaKT.so", "library");
        fs::create_directories(bundle / "VexaKT.data/Data");
        support = bundle / "VexaKT.data/Support";
        AM_Platform::setLibraryPathOverride(bundle / "VexaKT.so");
    }
    // An empty path clears the override. This runs before the root member is destroyed, so no
    // later test resolves its folders through a bundle that has been deleted.
    void TearDown() override { AM_Platform::setLibraryPathOverride({}); }

    fs::path file(const std::string& name) const { return support / name; }
    // Creates Support on demand and replaces the whole file. The stream is a temporary that closes
    // at the end of the statement, so the text is on disk before a following load. Binary mode
    // keeps CR LF and byte-order marks exactly as given.
    void writeFile(const std::string& name, const std::string& text) const {
        fs::create_directories(support);
        std::ofstream(file(name), std::ios::binary) << text;
    }
    static std::string value(AM_PreferencesView& view, const char* group, const char* key, int32_t id = 0) {
        AM_PreferenceEntry* e = view.getSetupPreferences(group, key, id);
        return e != nullptr ? e->value : "<none>";
    }
};

// Returns a string by value, so key(...).c_str() is valid only until the end of the full
// expression. The callers use it directly as an argument and don't keep the pointer.
std::string key(const char* stem, int i) {
    std::string text = stem;
    text += std::to_string(i);
    return text;
}

const char* const kNewName = "com.OVRA.VexaKT.Preferences.txt";
const char* const kOldName = "com.OVRA.VexaKT.UIprefs.txt";

TEST_F(PreferencesTest, OlderFileIsReadWhenTheNewOneIsMissingOrEmptyAndTheNextSaveUsesTheNewName) {
    for (const bool emptyNewFile : {false, true}) {
        // Both rounds share one fixture. Without this the new-name file saved in the first round
        // would still be there in the second, and the older file wouldn't be consulted.
        fs::remove_all(support);
        writeFile(kOldName, "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n");
        if (emptyNewFile)
            writeFile(kNewName, "");
        vexa_test::LogCapture log;
        AM_PreferencesView view;
        ASSERT_TRUE(view.load(kNames)) << "empty new file: " << emptyNewFile;
        EXPECT_EQ(value(view, "AllViews", "KeyControl"), "YES");
        // The size complaint belongs to the empty file alone: a new-name file that is simply
        // missing must fall back to the older one without it.
        EXPECT_EQ(log.text().find("Can't determine size of file") != std::string::npos, emptyNewFile);

        // The last two arguments ask for an immediate save and for listeners to be told. Here the
        // entry is saved at once and nobody is notified.
        view.setPreference("AllViews", "KeyControl", "NO", 0, 1, kNames, true, false);
        AM_PreferencesView reread;
        ASSERT_TRUE(reread.load(kNames));
        // The older file was written with YES, so reading NO shows that the new name wins once it
        // holds text.
        EXPECT_EQ(value(reread, "AllViews", "KeyControl"), "NO");
        EXPECT_TRUE(fs::exists(file(kNewName)));
    }
}

TEST_F(PreferencesTest, ReaderTakesPreferenceAndAuthorLinesAndLogsTheRest) {
    // The text mixes both line endings with lines that must be refused: a value with two parts
    // instead of three, an unknown property name, a property without a name, and a line that
    // starts with another word. Loading still succeeds, because a bad line is skipped and doesn't
    // end the reading.
    writeFile(kNewName,
              "V_PROPERTY name='Author' id='0' value='Jane'\r\n"
              "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\r\n"
              "V_PROPERTY name='Preference' id='0' value='AudioPrefs:SmoothMidiCtrls:SMOOTH'\n"
              "V_PROPERTY name='Preference' id='0' value='AllViews:Broken'\n"
              "V_PROPERTY name='Other' id='0' value='a:b:c'\n"
              "V_PROPERTY id='0' value='AllViews:NoName:x'\n"
              "CONTROL name='x'\n\n");
    vexa_test::LogCapture log;
    AM_PreferencesView view;
    ASSERT_TRUE(view.load(kNames));
    EXPECT_STREQ(view.getAuthor(), "Jane");
    EXPECT_EQ(value(view, "AllViews", "KeyControl"), "YES");
    AM_PreferenceEntry* audio = view.getSetupPreferences("AudioPrefs", "SmoothMidiCtrls", 0);
    ASSERT_NE(audio, nullptr);
    // The file stores no type, so it has to be derived while reading: the AudioPrefs entry comes
    // back as audio, the AllViews entry as an ordinary file preference.
    EXPECT_EQ(audio->type, AM_PreferenceType::kAudio);
    EXPECT_EQ(view.getSetupPreferences("AllViews", "KeyControl", 0)->type, AM_PreferenceType::kFile);
    EXPECT_EQ(value(view, "AllViews", "NoName"), "<none>");
    EXPECT_EQ(value(view, "a", "b"), "<none>");
    EXPECT_TRUE(log.contains("Detected strange number of strings for prefs property 'AllViews:Broken'"));
    EXPECT_TRUE(log.contains("setPreferencesFromText error: expecting \"V_PROPERTY\" got \"CONTROL\""));
    // Blank lines and the empty half of CR LF are not complaints.
    EXPECT_EQ(log.text().find("got \"\""), std::string::npos);
}

// Editors on other systems save with a byte-order mark: a UTF-8 one is skipped, UTF-16 text is
// refused with its reason; a damaged file logs a few lines and the count of the rest.
TEST_F(PreferencesTest, ByteOrderMarksAndDamagedFiles) {
    writeFile(kNewName, "\xEF\xBB\xBFV_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n");
    {
        AM_PreferencesView view;
        ASSERT_TRUE(view.load(kNames));
        EXPECT_EQ(value(view, "AllViews", "KeyControl"), "YES");
    }
    for (const char* bom : {"\xFF\xFE", "\xFE\xFF"}) {
        // The explicit length of 6 is needed because the text contains zero bytes; without it the
        // string would end after the "V". The marks contain no zero byte, so they convert
        // normally.
        writeFile(kNewName, std::string(bom) + std::string("V\0_\0P\0", 6));
        vexa_test::LogCapture log;
        AM_PreferencesView view;
        EXPECT_FALSE(view.load(kNames));
        EXPECT_TRUE(log.contains("is UTF-16 text, not read"));
    }
    // Each of the 1000 rounds adds two bad lines, 2000 in all. With 12 messages written, 2000 - 12
    // = 1988 are left for the summary line, so changing the limit means changing both numbers
    // below.
    std::string damaged;
    for (int i = 0; i < 1000; ++i)
        damaged += "CONTROL name='x'\nV_PROPERTY name='Preference' id='0' value='broken'\n";
    writeFile(kNewName, damaged);
    vexa_test::LogCapture log;
    AM_PreferencesView view;
    EXPECT_TRUE(view.load(kNames));
    EXPECT_LE(log.occurrences("setPreferencesFromText error") + log.occurrences("strange number"), 12);
    EXPECT_TRUE(log.contains("1988 further messages suppressed"));
}

TEST_F(PreferencesTest, SameGroupAndKeyWithAnotherIdIsAnotherEntry) {
    AM_PreferencesView view;
    // Group, key and id together identify an entry. The third call repeats the id of the first and
    // so replaces 100 with 300, while the entry with id 2 keeps 200.
    view.setPreference("Pane", "Width", "100", 1, 1, kNames, false, false);
    view.setPreference("Pane", "Width", "200", 2, 1, kNames, false, false);
    view.setPreference("Pane", "Width", "300", 1, 1, kNames, false, false);
    EXPECT_EQ(value(view, "Pane", "Width", 1), "300");
    EXPECT_EQ(value(view, "Pane", "Width", 2), "200");
    EXPECT_EQ(value(view, "Pane", "width", 1), "<none>");  // case-sensitive

    // Volatile types stay out of the file but are found all the same.
    view.setPreference("All", "Scroll Horizontal", "inverted", 0, 4, kNames, true, false);
    EXPECT_EQ(value(view, "All", "Scroll Horizontal"), "inverted");
    EXPECT_EQ(vexa_test::TempFolder::read(file(kNewName)).find("Scroll Horizontal"), std::string::npos);
}

TEST_F(PreferencesTest, TextsWithColonsQuotesAndLineSyntaxRoundTrip) {
    // Each text attacks the line format somewhere: colons separate the parts of a value, quotes
    // end it, backslashes could be taken for escapes, and comment marks or spaces could cut the
    // line. The empty text at the end must come back as an empty value, not as a missing entry.
    const std::vector<std::string> values = {"a:b", "it's", "x=y z", "C:\\dir\\", "http://x", "a\\:b", "tab\there",
                                             "/* no */", "\\", ""};
    AM_PreferencesView view;
    view.setAuthor("O'Brien: \"me\" //");
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        view.setPreference("Group:1", key("Key'", i).c_str(), values[static_cast<size_t>(i)].c_str(), i, 1, kNames, false, false);
    // None of the calls above asked for a save, so this single store has to write the author and
    // all ten entries.
    ASSERT_TRUE(view.store(kNames));

    AM_PreferencesView reread;
    ASSERT_TRUE(reread.load(kNames));
    EXPECT_STREQ(reread.getAuthor(), "O'Brien: \"me\" //");
    for (int i = 0; i < static_cast<int>(values.size()); ++i)
        EXPECT_EQ(value(reread, "Group:1", key("Key'", i).c_str(), i), values[static_cast<size_t>(i)])
            << "value " << i;
    // Nothing but the file itself is left in the folder.
    int files = 0;
    // Saving goes through a temporary file in the same folder, so a second file here would mean
    // that one was left behind.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(support))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(PreferencesTest, WriterProducesTheAuthorLineThenOneLinePerEntry) {
    AM_PreferencesView view;
    view.setAuthor("Jane");
    view.setPreference("AllViews", "KeyControl", "YES", 0, 1, kNames, false, false);
    // This is the one call that saves, yet the file must hold everything set so far, including the
    // author and the entry before it. The entry set second is expected ahead of the one set first,
    // so file order isn't the order of the calls.
    view.setPreference("AudioPrefs", "SmoothMidiCtrls", "SMOOTH", 0, 3, kNames, true, false);
    EXPECT_EQ(vexa_test::TempFolder::read(file(kNewName)),
              "V_PROPERTY name='Author' id='0' value='Jane'\n"
              "V_PROPERTY name='Preference' id='0' value='AudioPrefs:SmoothMidiCtrls:SMOOTH'\n"
              "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n");

    vexa_test::LogCapture log;
    AM_PreferencesView empty;
    // Storing a view without entries succeeds and replaces the earlier file, leaving just an
    // author line with an empty value. It is logged but not treated as a failure.
    ASSERT_TRUE(empty.store(kNames));
    EXPECT_TRUE(log.contains("myPrefRec == NULL"));
    EXPECT_EQ(vexa_test::TempFolder::read(file(kNewName)), "V_PROPERTY name='Author' id='0' value=''\n");
}

TEST_F(PreferencesTest, LongTextsAreCutWithoutSplittingACharacter) {
    AM_PreferencesView view;
    // The 30 letters fill bytes 0 to 29 and the accented character takes bytes 30 and 31. Keeping
    // 31 bytes would leave half a character, so the whole of it is given up and 30 bytes remain.
    const std::string longValue = std::string(30, 'a') + "\xc3\xa9" + "tail";  // 'é' straddles byte 31
    view.setPreference("G", "K", longValue.c_str(), 0, 1, kNames, false, false);
    EXPECT_EQ(value(view, "G", "K"), std::string(30, 'a'));
}

// Appends "name:key=value" to a vector it doesn't own. Several listeners share one vector, which
// is what makes the order between them visible; the vector must outlive them.
struct RecordingListener : AM_View_IPreferenceListener {
    std::vector<std::string>* calls;
    std::string name;
    RecordingListener(std::vector<std::string>* c, std::string n) : calls(c), name(std::move(n)) {}
    void preferenceChanged(const char* key, const char* value) override {
        calls->push_back(name + ":" + key + "=" + value);
    }
};

TEST_F(PreferencesTest, ListenersHearChangesOfExistingEntriesInRegistrationOrder) {
    std::vector<std::string> calls;
    RecordingListener a(&calls, "a"), b(&calls, "b"), c(&calls, "c");
    AM_PreferencesView view;
    view.setPreference("AllViews", "KeyControl", "NO", 0, 1, kNames, false, true);
    EXPECT_TRUE(calls.empty()) << "a new entry notifies nobody";
    AM_PreferenceEntry* entry = view.getSetupPreferences("AllViews", "KeyControl", 0);
    // Listener a is registered twice but must be heard once, and b is removed again before the
    // first change. That leaves a and c, in the order in which they were first registered.
    for (RecordingListener* l : {&a, &b, &a, &c})
        view.registerListenerToPreference(entry, l);
    view.unregisterListenerToPreference(entry, &b);
    view.setPreference("AllViews", "KeyControl", "YES", 0, 1, kNames, false, true);
    // The value does change here, but the last argument is false, so no further calls may be
    // recorded.
    view.setPreference("AllViews", "KeyControl", "NO", 0, 1, kNames, false, false);
    EXPECT_EQ(calls, (std::vector<std::string>{"a:KeyControl=YES", "c:KeyControl=YES"}));

    vexa_test::LogCapture log;
    // A null entry or a null listener is refused with a log line, and the call returns normally.
    view.registerListenerToPreference(nullptr, &a);
    view.unregisterListenerToPreference(entry, nullptr);
    EXPECT_TRUE(log.contains("AM_PreferencesView::registerListenerToPreference: why are you passing NULLs?"));
    EXPECT_TRUE(log.contains("AM_PreferencesView::unregisterListenerToPreference: why are you passing NULLs?"));
}

TEST_F(PreferencesTest, ApplyingAFileNeverRewritesIt) {
    // There is no author line in this text. The writer puts one first, as the writer test shows,
    // so even one save during loading would change the bytes and be noticed.
    const std::string original = "V_PROPERTY name='Preference' id='0' value='AllViews:KeyControl:YES'\n";
    writeFile(kNewName, original);
    // A storage that asks for a save with every entry, as an editor that saves on change would.
    struct Saving : AM_IPreferencesStorage {
        AM_PreferencesView view;
        // Ignores the flag it is given and asks for a save each time. The save has to be held back
        // while the file is being applied, or the first entry would overwrite the file before the
        // rest had been taken over.
        void setPreference(const char* g, const char* k, const char* v, int32_t id, int32_t type, bool) override {
            view.setPreference(g, k, v, id, type, kNames, true, true);
        }
        const char* getPreferenceValue(const char*, const char*, int32_t) override { return nullptr; }
        void setAuthor(const char*) override {}
    } storage;
    ASSERT_TRUE(AM_Preferences::loadPreferences(kNames, storage));
    // The loading state must end with the call, otherwise later saves would be held back too.
    EXPECT_FALSE(AM_Preferences::isLoading());
    EXPECT_EQ(vexa_test::TempFolder::read(file(kNewName)), original);
    EXPECT_EQ(value(storage.view, "AllViews", "KeyControl"), "YES");
}

TEST_F(PreferencesTest, ConcurrentSavesAndReadsAlwaysSeeAWholeFile) {
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Each round gives all 20 keys the same number, so a reader that finds two different
        // values in one load has seen a mixture of two saves.
        for (int i = 0; i < 30; ++i) {
            AM_PreferencesView view;
            for (int k = 0; k < 20; ++k)
                view.setPreference("G", key("K", k).c_str(), std::to_string(i).c_str(), 0, 1, kNames, false, false);
            view.store(kNames);
        }
        stop = true;
    });
    int reads = 0;
    // The second condition guarantees at least one checked read even if the writer finishes first.
    // It can't loop for ever on a missing file, because stop is set after the last store. Loads
    // that fail before the first save are simply tried again.
    while (!stop || reads == 0) {
        AM_PreferencesView view;
        if (!view.load(kNames))
            continue;
        ++reads;
        const std::string first = value(view, "G", "K0");
        for (int k = 1; k < 20; ++k)
            ASSERT_EQ(value(view, "G", key("K", k).c_str()), first);
    }
    writer.join();
    EXPECT_GT(reads, 0);
}

TEST(AtomicFile, AFailedReplaceLeavesTheOldContentAndNoTemporaryFile) {
    vexa_test::TempFolder folder("atomic");
    const fs::path file = folder.write("a.txt", "old");
    std::string error;
    ASSERT_TRUE(AM_STD::writeFileAtomically(file, "new", &error)) << error;
    EXPECT_EQ(vexa_test::TempFolder::read(file), "new");

    // A folder in the way: the rename fails and the folder keeps what it holds.
    const fs::path blocked = folder.path() / "blocked";
    folder.write("blocked/inside.txt", "keep");
    EXPECT_FALSE(AM_STD::writeFileAtomically(blocked, "new", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(vexa_test::TempFolder::read(blocked / "inside.txt"), "keep");
    // The parent folder doesn't exist and isn't created for the caller, so the write fails; the
    // listing below confirms that no "missing" folder appeared.
    EXPECT_FALSE(AM_STD::writeFileAtomically(folder.path() / "missing" / "b.txt", "x", &error));
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder.path()))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "blocked"}));
}

TEST(AtomicFile, ABatchReplacesEachFileWholeAndReportsEachFailure) {
    vexa_test::TempFolder folder("atomic-batch");
    const fs::path a = folder.write("a.txt", "old a"), b = folder.write("sub/b.txt", "old b");
    const fs::path blocked = folder.path() / "blocked";
    folder.write("blocked/inside.txt", "keep");
    std::vector<std::string> heard;
    {
        // stage() writes the new content to a temporary file and commit() puts the staged files in
        // place. The inner scope matters: the batch must be destroyed before the folder is listed,
        // since its destructor removes what was staged and not committed.
        AM_STD::AtomicFileBatch batch;
        std::string error;
        EXPECT_TRUE(batch.stage(a, "new a", &error)) << error;
        EXPECT_FALSE(batch.stage(folder.path() / "missing" / "c.txt", "x", &error));
        EXPECT_FALSE(error.empty());
        // Staging succeeds although the target is a folder. The conflict shows up only when the
        // file is to be put in place, so it is reported by the commit.
        EXPECT_TRUE(batch.stage(blocked, "new", &error)) << error;
        EXPECT_TRUE(batch.stage(b, "new b", &error)) << error;
        // Four calls to stage() were made, but the one into the missing folder failed and doesn't
        // count.
        EXPECT_EQ(batch.size(), 3u);
        EXPECT_EQ(vexa_test::TempFolder::read(a), "old a") << "nothing is replaced before the commit";
        // The callback hears about each staged file in staging order. The failure for the blocked
        // folder doesn't stop the batch, so b.txt after it is still replaced.
        batch.commit([&](const fs::path& path, bool replaced, const std::string& message) {
            heard.push_back(path.filename().string() + (replaced ? " replaced" : " kept: " + std::string(message.empty() ? "" : "why")));
        });
        EXPECT_EQ(batch.size(), 0u);
        // Staged and never committed: the temporary file goes with the batch.
        EXPECT_TRUE(batch.stage(folder.path() / "never.txt", "x", &error));
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"a.txt replaced", "blocked kept: why", "b.txt replaced"}));
    EXPECT_EQ(vexa_test::TempFolder::read(a), "new a");
    EXPECT_EQ(vexa_test::TempFolder::read(b), "new b");
    EXPECT_EQ(vexa_test::TempFolder::read(blocked / "inside.txt"), "keep");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder.path()))
        names.push_back(fs::relative(e.path(), folder.path()).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "blocked", "blocked/inside.txt", "sub", "sub/b.txt"}));
}

TEST(AtomicFile, ACommitterPutsTheFilesInPlaceInOrderOffTheCallersThreadAndBeforeItGoes) {
    vexa_test::TempFolder folder("atomic-committer");
    const fs::path a = folder.write("a.txt", "old a"), blocked = folder.path() / "blocked";
    folder.write("blocked/inside.txt", "keep");
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    std::string error;
    {
        // Declared before the batches, so it is destroyed after them. Work handed over must
        // therefore belong to the committer and not depend on the batch it came from.
        AM_STD::AtomicFileCommitter committer;
        // A writer of its own: a file written through its temporary path; one that fails or
        // raises leaves nothing behind.
        const auto writer = [](std::string text) {
            // The text is captured by value because commitWritten() runs the writer later on
            // another thread, when the string passed in here is already gone.
            return [text](const fs::path& temporary, std::string*) {
                std::ofstream(temporary, std::ios::binary) << text;
                return true;
            };
        };
        AM_STD::AtomicFileBatch first, second;
        EXPECT_TRUE(first.stageWritten(a, writer("new a"), &error)) << error;
        // The writer leaves a partial temporary file and returns false. stageWritten() passes on
        // its reason, removes the file and adds nothing to the batch, so "refused.txt" doesn't
        // turn up among the results below.
        EXPECT_FALSE(first.stageWritten(folder.path() / "refused.txt", [](const fs::path& temporary, std::string* why) {
            std::ofstream(temporary) << "half";
            *why = "refused";
            return false;
        }, &error));
        EXPECT_EQ(error, "refused");
        // An exception passes through to the caller, but the half-written file must be removed on
        // the way out. The return type is spelled out because a body that only throws would
        // otherwise be deduced as void.
        EXPECT_THROW(first.stageWritten(folder.path() / "thrown.txt", [](const fs::path& temporary, std::string*) -> bool {
            std::ofstream(temporary) << "half";
            throw std::runtime_error("raised");
        }), std::runtime_error);
        EXPECT_TRUE(first.stage(blocked, "new", &error)) << error;
        // The same target is now staged in both batches at once, so their temporary files must not
        // share a name. The second batch must win because it is handed over later.
        EXPECT_TRUE(second.stage(a, "newer a", &error)) << error;
        committer.commit(std::move(first));
        EXPECT_EQ(first.size(), 0u) << "handed over";
        committer.commit(std::move(second));
        // Written on the committer's thread: a writer that fails is told too.
        const std::thread::id caller = std::this_thread::get_id();
        std::atomic<bool> elsewhere{false};
        // The lambda refers to locals of this test, so it must have run before they go; wait()
        // below makes sure of that.
        committer.commitWritten(folder.path() / "written.txt", [&, write = writer("written")](const fs::path& temporary, std::string* why) {
            elsewhere = std::this_thread::get_id() != caller;
            return write(temporary, why);
        });
        committer.commitWritten(folder.path() / "failed.txt", [](const fs::path& temporary, std::string* why) {
            std::ofstream(temporary) << "half";
            *why = "refused";
            return false;
        });
        // Results and the flag are read only after this, when the work handed over so far is
        // finished.
        committer.wait();
        EXPECT_FALSE(committer.busy());
        EXPECT_TRUE(elsewhere);
        std::vector<std::string> heard;
        // Failures at staging time were already told to the caller, so just the work that reached
        // the committer appears here. A failure without a message would read " kept" and not
        // match.
        for (const AM_STD::AtomicFileCommitter::Result& r : committer.takeResults())
            heard.push_back(r.path.filename().string() + (r.replaced ? " replaced" : r.error.empty() ? " kept" : " kept: why"));
        // Sorting drops the order of the results; the order of the commits is checked through the
        // final content of a.txt instead.
        std::sort(heard.begin(), heard.end());
        EXPECT_EQ(heard, (std::vector<std::string>{"a.txt replaced", "a.txt replaced", "blocked kept: why", "failed.txt kept: why",
                                                   "written.txt replaced"}));
        EXPECT_EQ(vexa_test::TempFolder::read(folder.path() / "written.txt"), "written");
        EXPECT_TRUE(committer.takeResults().empty()) << "each result is taken once";
        EXPECT_EQ(vexa_test::TempFolder::read(a), "newer a") << "in the order handed over";
        // Handed over and not waited for: in place once the committer has gone.
        AM_STD::AtomicFileBatch last;
        EXPECT_TRUE(last.stage(folder.path() / "last.txt", "last", &error)) << error;
        // No wait follows: the destructor at the end of this scope has to finish the pending work
        // before it returns.
        committer.commit(std::move(last));
    }
    EXPECT_EQ(vexa_test::TempFolder::read(folder.path() / "last.txt"), "last");
    EXPECT_EQ(vexa_test::TempFolder::read(blocked / "inside.txt"), "keep");
    EXPECT_EQ(names(), (std::vector<std::string>{"a.txt", "blocked", "last.txt", "written.txt"})) << "no temporary file stays";
}

TEST(AtomicFile, OnlyTheTemporaryFileOfAWriterThatDiedIsAbandoned) {
    // Provides a process id that is known to have ended. The child leaves through _exit so that it
    // neither runs the remaining tests nor flushes output buffers copied from the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(0);
    int status = 0;
    // Waiting also reaps the child. Until then it would remain as a zombie and its id would still
    // count as an existing process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string dead = std::to_string(child), alive = std::to_string(getpid());
    const fs::path folder = "/presets";
    struct Case {
        std::string name;
        std::optional<fs::path> target;
    };
    // An abandoned name has the form ".target.tmp-process-number", and the answer is the target
    // beside it. With a dead process, ".Bass.h2p.tmp-<id>-7" gives "Bass.h2p". The number must be
    // present and numeric, and the target name mustn't be empty, which is why "..tmp-<id>-1" is
    // refused.
    for (const Case& c : {Case{".Bass.h2p.tmp-" + dead + "-7", folder / "Bass.h2p"},
                          Case{".Bass.h2p.tmp-" + alive + "-7", std::nullopt},  // its writer is still at work
                          Case{"Bass.h2p.tmp-" + dead + "-7", std::nullopt},    // not hidden: not ours
                          Case{".Bass.h2p.tmp-" + dead + "-x7", std::nullopt},
                          Case{".Bass.h2p.tmp-" + dead, std::nullopt},
                          Case{"..tmp-" + dead + "-1", std::nullopt},
                          Case{".Bass.h2p", std::nullopt}})
        EXPECT_EQ(AM_STD::abandonedTemporaryTarget(folder / c.name), c.target) << c.name;
}

TEST(PreferenceDefinitions, TableRowsDefaultsAndFlags) {
    const auto table = AM_PreferenceDefinitions::table();
    EXPECT_EQ(table.size(), 30u);
    // A value count of -1 means that the count isn't checked for that row.
    struct Case { const char* group; const char* key; const char* def; int32_t type; uint8_t flag; int32_t values; };
    for (const Case& c : {Case{"All", "Scroll Horizontal", "standard", 4, 1, 2},
                          Case{"AllViews", "DefaultUISize", "100%", 1, 0, 14},
                          Case{"AudioPrefs", "Control A Default", "CC 2 Breath", 3, 1, -1},
                          Case{"AudioPrefs", "Control B Default", "CC 11 Expression", 3, 1, -1},
                          Case{"AudioPrefs", "Number Of Threads", "4", 3, 0, 7},
                          Case{"AudioPrefs", "XY Auto Setup", "if empty", 3, 1, 3},
                          Case{"PresetBrowser", "Consolidate Library", "NO", 1, 1, 2}}) {
        const AM_PreferenceDefinition* d = AM_PreferenceDefinitions::find(c.group, c.key);
        ASSERT_NE(d, nullptr) << c.key;
        EXPECT_STREQ(d->defaultValue, c.def) << c.key;
        EXPECT_EQ(d->type, c.type) << c.key;
        EXPECT_EQ(d->flag, c.flag) << c.key;
        if (c.values >= 0) {
            EXPECT_EQ(d->valueCount, c.values) << c.key;
        }
    }
    EXPECT_STREQ(AM_PreferenceDefinitions::find("AllViews", "Graphics Gamma")->allowedValues()[4].data(), "darker");
}

TEST(PreferenceDefinitions, DefaultSkinNeedsTwoSkinsAndHoldsAtMostTwenty) {
    // A single skin leaves nothing to choose, so no definition is offered.
    EXPECT_EQ(AM_PreferenceDefinitions::offerDefaultSkin(std::vector<std::string>{"Only"}), nullptr);
    std::vector<std::string> skins;
    // The first name becomes "Skin 0" plus 40 letters, 46 characters in all, to reach the length
    // limits; 25 names go past the limit of 20.
    for (int i = 0; i < 25; ++i) {
        std::string name = "Skin ";
        name += std::to_string(i);
        if (i == 0)
            name.append(40, 'x');
        skins.push_back(name);
    }
    const AM_PreferenceDefinition* d = AM_PreferenceDefinitions::offerDefaultSkin(skins);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->valueCount, 20);
    EXPECT_STREQ(d->group, "AllViews");
    EXPECT_STREQ(d->key, "DefaultSkin");
    // The default keeps 31 characters and an entry of the allowed values 30, so for this long name
    // the two texts differ by one character.
    EXPECT_EQ(std::string(d->defaultValue), skins[0].substr(0, 31));
    EXPECT_EQ(std::string(d->allowedValues()[0].data()), skins[0].substr(0, 30));
    // Index 19 is the last one kept; "Skin 20" to "Skin 24" are dropped.
    EXPECT_STREQ(d->allowedValues()[19].data(), "Skin 19");
    // The same number of skins offers the same definition again; another number makes it anew.
    EXPECT_EQ(AM_PreferenceDefinitions::offerDefaultSkin(skins), d);
    const AM_PreferenceDefinition* three =
        AM_PreferenceDefinitions::offerDefaultSkin(std::vector<std::string>{"A", "B", "C"});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->valueCount, 3);
    EXPECT_STREQ(three->defaultValue, "A");
}

TEST(ValueList, FindFallsBackToTheOwnerlessListAndBestMatchPrefersTheEarliestEnd) {
    // Constructing a list is enough for find() to see it. The results below are the addresses of
    // these locals, not copies.
    AM_ValueList plain("ModulationMenu", "", {{0, "none"}, {1, "LFO 1"}, {2, "Lfo Global"}, {3, "Envelope 2"}});
    AM_ValueList owned("ModulationMenu", "Filter", {{7, "owned"}});
    EXPECT_EQ(AM_ValueList::find("ModulationMenu", "Filter"), &owned);
    // No list belongs to "Osc", so the one without an owner is returned. The name itself must
    // match in full: "Modulation" finds nothing.
    EXPECT_EQ(AM_ValueList::find("ModulationMenu", "Osc"), &plain);
    EXPECT_EQ(AM_ValueList::find("ModulationMenu", ""), &plain);
    EXPECT_EQ(AM_ValueList::find("Modulation", "Osc"), nullptr);

    struct Case { const char* typed; int32_t value; };
    // The typed letters are expected in order, with gaps allowed and case ignored. "LG" needs a g
    // after the l and gets "Lfo Global"; "lo" ends at index 2 in both "LFO 1" and "Lfo Global",
    // and the earlier entry wins the tie. "nx" fails because a partial match isn't enough. No
    // entry has the value -1, so it can stand for no match.
    for (const Case& c : {Case{"l", 1}, Case{"LG", 2}, Case{"lo", 1}, Case{"l1", 1}, Case{"e2", 3}, Case{"x", -1},
                          Case{"nx", -1}}) {
        const AM_ValueList::Entry* e = plain.findBestMatch(c.typed);
        EXPECT_EQ(e != nullptr ? e->value : -1, c.value) << c.typed;
    }
    // The label contains both letters, but the z is at index 71. A match that ends so far into the
    // label is expected to be rejected.
    std::string farLabel(72, '.');
    farLabel.front() = 'a';
    farLabel.back() = 'z';
    AM_ValueList far("Far", "", {{0, farLabel}});
    EXPECT_EQ(far.findBestMatch("az"), nullptr);
}

}  // namespace
