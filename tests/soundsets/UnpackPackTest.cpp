/*
 * Runs the unpack and pack tasks on real archives and folders below a temporary directory, then
 * compares the resulting trees, progress, log lines and trash with what is expected. Tasks that
 * may have to ask about an existing target run on a worker while the test thread ticks an
 * operation, and a scripted message box gives the answers. Tasks whose targets are free are called
 * directly, since a question there would wait for a tick that nobody makes. A context that has
 * been through a worker is replaced before the next run. Recording versions of the progress and
 * the writer serve where the exact sequence of calls matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/AM_Trash.h"
#include "soundsets/AM_FileArchive.h"
#include "soundsets/AM_Pack.h"
#include "soundsets/AM_Unpack.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::RawZip;
using vexa_test::ScriptedMessageBox;
using vexa_test::TempFolder;

namespace {

// Lists files and folders alike, relative to the folder and with "/" as separator. The iterator's
// order is unspecified, hence the sort. It goes by character code, so "Wavetables" comes before
// "__MACOSX" and that before "config.json". A folder that does not exist makes the iterator throw.
std::vector<std::string> treeOf(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(folder))
        out.push_back(item.path().lexically_relative(folder).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Records the percentages a task reports.
class RecordingProgress final : public Progress {
public:
    // Keeps each call, repeats included, whereas SharedProgress drops a repeated stage.
    void setStage(const std::string& text) override { stages.push_back(text); }
    void setPercent(float value) override { percents.push_back(value); }
    void setDone() override { done = true; }
    void setCurrent(int32_t n) override { current = n; }
    void setTotal(int32_t n) override { total = n; }
    // The pointer leads into the last string of the vector and may dangle after the next
    // setStage().
    const char* getStage() const override { return stages.empty() ? "" : stages.back().c_str(); }
    float getPercent() const override { return percents.empty() ? 0.0f : percents.back(); }
    bool isDone() const override { return done; }
    int32_t getCurrent() const override { return current; }
    int32_t getTotal() const override { return total; }

    std::vector<std::string> stages;
    std::vector<float> percents;
    bool done = false;
    int32_t current = 0, total = 0;
};

// The member order matters: sets is built from temp, so temp has to be declared first. Ask mode
// turns an existing target into a question, and a test that expects one needs a message box in
// place before the task runs.
struct TaskFixture {
    TempFolder temp{"tasks"};
    fs::path sets = temp.path() / "Sets";
    std::shared_ptr<SharedProgress> progress = SharedProgress::create();
    std::shared_ptr<PackThreadContext> context = PackThreadContext::create();
    TaskFixture() {
        fs::create_directories(sets);
        context->overwriteMode = Ask;
    }
    // Runs the GUI steps of a task on this thread while the task runs on its worker.
    template <class Task>
    bool runWithQuestions(Task task) {
        // Starts as false, so a task that ends by an exception counts as failed. The worker writes
        // it through a reference, as it uses the task itself, so both must live until the
        // operation is over.
        bool result = false;
        context->thread = startWorker(context, progress, [&] { result = task(); });
        // Ticking on this thread is what lets a waiting question run; without it the worker would
        // stay blocked in its GUI step. The loop allows 4000 ticks with 2 ms between them, about 8
        // s.
        Operation operation(context, progress);
        for (int i = 0; i < 4000 && !operation.tick(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return result;
    }
};

TEST(Unpack, ReproducesTheTreeBesideTheArchive) {
    TaskFixture f;
    const fs::path archive = f.sets / "Pads.ovra-soundset";
    // The list covers a folder with its own item, an empty file, a "__MACOSX" folder that is
    // unpacked like the others, and a file whose two parent folders have no items and must be
    // created on the way.
    vexa_test::writeZip(archive, {{"config.json", "{}"}, {"Presets/", ""}, {"Presets/A.h2p", "a"},
                                  {"Presets/Empty.h2p", ""}, {"__MACOSX/", ""}, {"__MACOSX/._A", "x"},
                                  {"Wavetables/Saw/Saw.ovm", "saw"}});  // no item for its folders
    auto progress = std::make_shared<RecordingProgress>();
    EXPECT_TRUE(prepareUnpack({archive}, std::nullopt, progress, f.context));
    EXPECT_EQ(treeOf(f.sets / "Pads"),
              (std::vector<std::string>{"Presets", "Presets/A.h2p", "Presets/Empty.h2p", "Wavetables", "Wavetables/Saw",
                                        "Wavetables/Saw/Saw.ovm", "__MACOSX", "__MACOSX/._A", "config.json"}));
    EXPECT_TRUE(fs::is_regular_file(f.sets / "Pads/Presets/Empty.h2p")) << "an empty file stays a file";
    EXPECT_EQ(TempFolder::read(f.sets / "Pads/Wavetables/Saw/Saw.ovm"), "saw");
    // Seven items give 0, 14.29, 28.57 and so on up to 85.71, then 100. The floats are compared
    // exactly, so the expected values divide first and multiply afterwards; another order of the
    // same arithmetic could round differently.
    std::vector<float> expected;
    for (int k = 0; k < 7; ++k)
        expected.push_back(static_cast<float>(k) / 7.0f * 100.0f);
    expected.push_back(100.0f);
    EXPECT_EQ(progress->percents, expected) << "after every item, and 100 at the end";
    EXPECT_EQ(progress->stages.back(), "soundset 'Pads' unpacked");
    EXPECT_TRUE(progress->done);

    // This folder does not exist yet, so the task has to create it. The archive's own name is
    // still added below it, which gives "Elsewhere/Pads".
    const fs::path target = f.temp.path() / "Elsewhere";
    EXPECT_TRUE(prepareUnpack({archive}, target, progress, f.context));
    EXPECT_TRUE(fs::exists(target / "Pads/Presets/A.h2p"));
}

TEST(Unpack, SkipKeepsTheTargetAndReplaceTrashesIt) {
    TaskFixture f;
    const fs::path pads = f.sets / "Pads.ovra-soundset", leads = f.sets / "Leads.zip";
    vexa_test::writeZip(pads, {{"Presets/", ""}, {"Presets/A.h2p", "new"}});
    vexa_test::writeZip(leads, {{"B.h2p", "b"}});
    f.temp.write("Sets/Pads/Presets/A.h2p", "old");
    f.temp.write("Sets/Leads/mine.txt", "mine");
    {
        // Both targets exist, yet the script holds one answer and one question is expected: it
        // names the first target, and its answer holds for "Leads" as well. The box lives in its
        // own block because its destructor clears the registered service; ending later, it would
        // unregister the box made further down.
        ScriptedMessageBox box({"Skip"});
        EXPECT_FALSE(f.runWithQuestions([&] { return prepareUnpack({pads, leads}, std::nullopt, f.progress, f.context); }));
        EXPECT_EQ(box.asked().size(), 1u) << "one question for the task";
        EXPECT_EQ(box.asked()[0], "'" + (f.sets / "Pads").string() + "' already exist in the location. | What to do? | 2 buttons, style 2");
        EXPECT_EQ(TempFolder::read(f.sets / "Pads/Presets/A.h2p"), "old");
        EXPECT_EQ(treeOf(f.sets / "Leads"), (std::vector<std::string>{"mine.txt"}));
        EXPECT_EQ(f.progress->stages().back(), "unpacking 'Leads' aborted");
    }
    TaskFixture again;
    vexa_test::writeZip(again.sets / "Pads.ovra-soundset", {{"Presets/", ""}, {"Presets/A.h2p", "new"}});
    again.temp.write("Sets/Pads/old-only.txt", "old");
    ScriptedMessageBox box({"Replace"});
    EXPECT_TRUE(again.runWithQuestions(
        [&] { return prepareUnpack({again.sets / "Pads.ovra-soundset"}, std::nullopt, again.progress, again.context); }));
    // old-only.txt is missing here, so Replace puts a new folder in place of the old one and does
    // not merge the two.
    EXPECT_EQ(treeOf(again.sets / "Pads"), (std::vector<std::string>{"Presets", "Presets/A.h2p"}));
    // The replaced folder is found whole under "files", where the freedesktop trash layout keeps
    // trashed items.
    EXPECT_EQ(TempFolder::read(AM_Platform::trashFolder() / "files/Pads/old-only.txt"), "old");
}

// A folder given as its own source and target, or an archive packed onto itself, is refused
// before anything is replaced.
TEST(UnpackPack, ASourceIsNeverItsOwnTarget) {
    TaskFixture f;
    f.temp.write("Sets/Pads/Presets/A.h2p", "a");
    vexa_test::writeZip(f.sets / "Leads.ovra-soundset", {{"B.h2p", "b"}});
    // The script would agree to replacing, so if a question came up the sources would be at risk.
    // An empty asked() shows that the refusal comes before the question.
    ScriptedMessageBox box({"Replace", "Replace"});
    LogCapture log;
    // Without a target, the output goes beside the source under its name, so for the folder
    // "Sets/Pads" that is the folder itself.
    EXPECT_FALSE(f.runWithQuestions([&] { return prepareUnpack({f.sets / "Pads"}, std::nullopt, f.progress, f.context); }));
    EXPECT_TRUE(log.has("lies in its target"));
    f.context = PackThreadContext::create();
    f.context->overwriteMode = Ask;
    // Packing as a Soundset swaps the extension for ".ovra-soundset". "Leads.ovra-soundset" packed
    // into its own folder would therefore get the very path it is read from.
    EXPECT_FALSE(f.runWithQuestions(
        [&] { return packFolders(Soundset, {{f.sets / "Leads.ovra-soundset", f.sets}}, f.progress, f.context); }));
    EXPECT_TRUE(log.has("would be its own archive"));
    EXPECT_TRUE(box.asked().empty());
    EXPECT_EQ(TempFolder::read(f.sets / "Pads/Presets/A.h2p"), "a");
    EXPECT_EQ(vexa_test::zipNames(f.sets / "Leads.ovra-soundset"), (std::vector<std::string>{"B.h2p"}));
}

TEST(Unpack, FailuresShowInTheStageAndTheResult) {
    TaskFixture f;
    const fs::path broken = f.sets / "Broken.zip";
    // The size of b.txt is right and just its CRC is wrong, so the fault shows when the data is
    // checked and not when the archive is opened.
    RawZip().add("a.txt", "a").addItem({"b.txt", "bad", 1u, 3}).write(broken);
    const fs::path none = f.sets / "notes.txt";
    f.temp.write("Sets/notes.txt", "no archive");
    const fs::path good = f.sets / "Good.zip";
    vexa_test::writeZip(good, {{"g.txt", "g"}});
    LogCapture log;
    // Three pairs run in one call: a damaged archive, a file that is no archive, and a good one.
    // The failures must not stop the third, and its success must not hide them in the result.
    EXPECT_FALSE(unpackArchives({{broken, f.sets / "Broken"}, {none, f.sets / "notes"}, {good, f.sets / "Good"}},
                                f.progress, f.context));
    const std::vector<std::string> stages = f.progress->stages();
    EXPECT_TRUE(std::find(stages.begin(), stages.end(), "unpacking 'Broken' failed for 1 items") != stages.end());
    EXPECT_TRUE(std::find(stages.begin(), stages.end(), "soundset 'Broken' unpacked") == stages.end());
    EXPECT_TRUE(log.hasLine("ERROR: unpack failed, source path '" + none.string() + "' has no reader."));
    EXPECT_EQ(stages.back(), "soundset 'Good' unpacked");
    // The item before the damaged one stays, and the damaged one leaves no partial file behind.
    EXPECT_EQ(treeOf(f.sets / "Broken"), (std::vector<std::string>{"a.txt"}));
    EXPECT_TRUE(fs::exists(f.sets / "Good/g.txt"));
}

// A writer that records the calls of the packer.
class RecordingWriter final : public Writer {
public:
    bool open(const fs::path&) override { return true; }
    bool close() override { calls.push_back("close"); return true; }
    bool commit() override {
        // Notes how many files had been added at the time of the commit, which ties each commit to
        // its place in the sequence.
        calls.push_back("commit after " + std::to_string(files));
        return true;
    }
    // addFile, addBytes and addData refuse their input, so the packer can succeed with this writer
    // only by handing over its files as views.
    bool addFile(const fs::path&, const fs::path&, bool) override { return false; }
    bool addView(const fs::path& name, const AM_FileView&, bool) override {
        ++files;
        names.push_back(name.generic_string());
        return true;
    }
    bool addBytes(const fs::path&, const std::vector<char>&, bool) override { return false; }
    bool addData(const fs::path&, const void*, uint64_t, bool) override { return false; }
    // Directories are recorded with a trailing "/" but not counted, so they do not shift the
    // commit numbers.
    bool addDirectory(const fs::path& name) override {
        names.push_back(name.generic_string() + "/");
        return true;
    }
    fs::path getExtension() const override { return ".zip"; }
    void discard() override {}

    std::vector<std::string> calls, names;
    int files = 0;
};

TEST(Pack, CommitsEveryHundredFilesAndLeavesHiddenItemsOut) {
    TempFolder temp("commits");
    // 250 is no multiple of 100 on purpose: commits are due after 100 and 200, and the last 50
    // files are left to close() without a commit of their own.
    for (int i = 0; i < 250; ++i)
        temp.write("Pads/Presets/" + std::to_string(i) + ".h2p", "preset " + std::to_string(i));
    temp.write("Pads/.DS_Store", "x");
    temp.write("Pads/.git/config", "x");
    DIR::Reader reader;
    // The predicate is false for every path and the presets still come through, so false does not
    // exclude a path. Leaving out the hidden items is therefore not the predicate's work.
    reader.open(temp.path() / "Pads", false, [](const fs::path&) { return false; });
    RecordingWriter writer;
    RecordingProgress progress;
    EXPECT_EQ(packEntries(reader, writer, "Pads.zip", progress), std::nullopt);
    EXPECT_EQ(writer.calls, (std::vector<std::string>{"commit after 100", "commit after 200", "close"}));
    EXPECT_EQ(writer.files, 250);
    EXPECT_EQ(std::count_if(writer.names.begin(), writer.names.end(), [](const std::string& n) { return n[0] == '.'; }), 0);
}

TEST(Pack, WritesTheArchiveBesideTheFolder) {
    TaskFixture f;
    f.temp.write("Sets/Pads/config.json", "{}");
    f.temp.write("Sets/Pads/Presets/A.h2p", "a");
    f.temp.write("Sets/Pads/Presets/Empty.h2p", "");
    f.temp.write("Sets/Pads/.DS_Store", "x");
    f.temp.write("Sets/Pads/.git/config", "x");
    f.temp.write("Sets/Pads/__MACOSX/A", "x");
    // The "/" at the end is deliberate: std::filesystem gives such a path an empty filename(), and
    // the archive must still be called "Pads" and land beside the folder, not inside it.
    EXPECT_TRUE(preparePack(Soundset, {(f.sets / "Pads").string() + "/"}, std::nullopt, f.progress, f.context));
    const fs::path archive = f.sets / "Pads.ovra-soundset";
    std::vector<std::string> names = vexa_test::zipNames(archive);
    std::sort(names.begin(), names.end());
    // "__MACOSX" is kept because its name does not begin with a dot, unlike ".DS_Store" and
    // ".git". The empty preset appears without a trailing "/", so it was stored as a file.
    EXPECT_EQ(names, (std::vector<std::string>{"Presets/", "Presets/A.h2p", "Presets/Empty.h2p", "__MACOSX/",
                                               "__MACOSX/A", "config.json"}));
    EXPECT_EQ(f.progress->stages().back(), "soundset 'Pads' packed");
    EXPECT_EQ(f.progress->getPercent(), 100.0f);

    // The archive unpacks to the same tree (without the hidden items).
    ZIP::Reader reader;
    ASSERT_TRUE(reader.open(archive, false, [](const fs::path&) { return false; }));
    const Entry* empty = reader.findEntry("Presets/Empty.h2p");
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->isDirectory);

    // Skip keeps the archive, Replace sends the old one to the trash first.
    const std::string before = TempFolder::read(archive);
    f.temp.write("Sets/Pads/Presets/B.h2p", "b");
    {
        ScriptedMessageBox box({"Skip"});
        // A finished context does nothing on later ticks, so each run gets a new one, set to Ask
        // again. The new progress keeps stages of the earlier run out of the check on the last
        // stage.
        f.context = PackThreadContext::create();
        f.context->overwriteMode = Ask;
        f.progress = SharedProgress::create();
        EXPECT_FALSE(f.runWithQuestions([&] { return preparePack(Soundset, {f.sets / "Pads"}, std::nullopt, f.progress, f.context); }));
        EXPECT_EQ(TempFolder::read(archive), before);
        EXPECT_EQ(f.progress->stages().back(), "packing 'Pads' aborted");
    }
    ScriptedMessageBox box({"Replace"});
    f.context = PackThreadContext::create();
    f.context->overwriteMode = Ask;
    f.progress = SharedProgress::create();
    EXPECT_TRUE(f.runWithQuestions([&] { return preparePack(Soundset, {f.sets / "Pads"}, std::nullopt, f.progress, f.context); }));
    // The six items from before plus B.h2p.
    EXPECT_EQ(vexa_test::zipNames(archive).size(), 7u);
    // Compares the bytes, so what lies in the trash must be the earlier archive and not the new
    // one.
    EXPECT_EQ(TempFolder::read(AM_Platform::trashFolder() / "files/Pads.ovra-soundset"), before);
}

TEST(Pack, AFailedLoadLeavesNoArchive) {
    TaskFixture f;
    // A source archive whose middle item is corrupt.
    const fs::path source = f.sets / "Pads.zip";
    RawZip zip;
    // With a commit every hundred files, 150 good items put the damaged one after the first
    // commit. The cleanup must then also undo output that was already committed, not just drop
    // pending additions.
    for (int i = 0; i < 150; ++i)
        zip.add("Presets/" + std::to_string(i) + ".h2p", "p");
    zip.addItem({"Presets/bad.h2p", "bad", 7u, 3});
    zip.add("Presets/last.h2p", "l");
    zip.write(source);
    const fs::path vanished = f.temp.path() / "gone";
    LogCapture log;
    // The second pair names a destination that was never created. Its own log line shows that it
    // was tried although the first pair had failed, and that a missing destination is refused here
    // and not created.
    EXPECT_FALSE(packFolders(Soundset, {{source, f.sets}, {f.sets / "Pads.zip", vanished}}, f.progress, f.context));
    EXPECT_TRUE(log.hasLine("ERROR: pack failed, could not get file 'Presets/bad.h2p' in archive '" +
                            (f.sets / "Pads.ovra-soundset").string() + "'.."));
    EXPECT_TRUE(log.hasLine("ERROR: pack failed, destination dir '" + vanished.string() + "' doesn't exists."));
    EXPECT_EQ(treeOf(f.sets), (std::vector<std::string>{"Pads.zip"})) << "no archive and no temporary file";
}

}  // namespace
