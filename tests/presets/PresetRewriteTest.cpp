// Rewriting the metadata block of text presets: the block's exact text, the rest of the file
// kept byte for byte, and a file that holds its old or its new content whatever fails or
// whenever the process dies.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PresetsTestSupport.h"

#include "presetdb/AM_TagDescription.h"
#include "presets/AM_PresetRewrite.h"
#include "support/LogCapture.h"
#include "support/OtherUser.h"

namespace presets_test {
namespace {

using AM_Presets::PresetMetaData;

// The explicit length carries the string past its zero byte, where a plain C string would end. The
// control bytes and 0xff behind it show whether a rewrite treats the tail as raw bytes or as text.
const std::string kTail = std::string("#cm=main\nCcOp=100.00\n#bin=\0\1\2\xff*/\n", 31);
// A complete old file: a block with one entry, closed by its own line, and the tail directly
// behind that line's newline.
const std::string kOld = "/*@Meta\n\nAuthor:\n'Old'\n\n*/\n" + kTail;

// Binary mode keeps line ends and zero bytes as they are. A file that cannot be opened reads as
// "", so a preset that went missing fails a comparison with its expected content.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// Creates missing parent folders and replaces an existing file. The stream is a temporary that
// closes at the end of its statement, so the bytes are in the file before the path is returned.
fs::path write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
// Names of the direct entries, subfolders and hidden files included, so a leftover backup or
// temporary file shows up in a comparison. They are sorted because a directory iterator gives no
// fixed order.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(MetaDataBlock, TextsTagsAndEscapes) {
    const AM_Tags::Description none;
    struct Case {
        PresetMetaData meta;
        std::string block;
    };
    const Case cases[] = {
        {{}, "/*@Meta\n\n*/\n"},
        {{"Sam", "", "", "Factory", {}}, "/*@Meta\n\nBank:\n'Factory'\n\nAuthor:\n'Sam'\n\n*/\n"},
        {{"", "Pads", "it's\nnew", "", {}}, "/*@Meta\n\nDescription:\n'it\\'s\\nnew'\n\nUsage:\n'Pads'\n\n*/\n"},
        {{"a*/b", "", "", "", {}}, "/*@Meta\n\nAuthor:\n'a* /b'\n\n*/\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AM_Presets::makeMetaDataBlock(c.meta, none), c.block);
    struct Rest {
        std::string file, rest;
    };
    for (const Rest& r : {Rest{kOld, kTail}, Rest{"no block", "no block"}, Rest{"/* x */", ""}, Rest{"/**/", ""}})
        EXPECT_EQ(AM_Presets::presetTextAfterMetaData(r.file), r.rest) << r.file;
}

TEST(MetaDataBlock, TheTagsOfEachGroupInVocabularyOrder) {
    Product product;
    ProductEditor editor(product);
    ModulePresetList* list = editor.makeList();
    ASSERT_TRUE(editor.waitUntilReady(*list));
    const AM_Tags::Description& tags = list->getDatabase()->impl()->tagDescription();
    // A top-level group without sub-groups and with two tags, as the example shows.
    const AM_Tags::TagGroup* group = nullptr;
    // Takes the first group that fits. The pointer leads into the library's own tag description,
    // so the libraries are closed only after its last use.
    for (const AM_Tags::TagGroup& g : tags.groups())
        if (group == nullptr && g.isTopLevel() && g.tags.size() >= 2 && tags.getSubGroups(g).empty())
            group = &g;
    ASSERT_NE(group, nullptr);
    // The metadata names group and tags by id; the block must show their names, joined with ", "
    // under the group's heading and after the bank and author.
    PresetMetaData meta{"Sam", "", "", "Factory", {{group->id, {group->tags[0].id, group->tags[1].id}}}};
    EXPECT_EQ(AM_Presets::makeMetaDataBlock(meta, tags), "/*@Meta\n\nBank:\n'Factory'\n\nAuthor:\n'Sam'\n\n" + group->name + ":\n'" +
                                                            group->tags[0].name + ", " + group->tags[1].name + "'\n\n*/\n");
    AM_PresetManager::instance().closeLibraries();
}

TEST(MetaDataRewrite, TheBlockIsReplacedAndTheRestKeptByteForByte) {
    vexa_test::TempFolder folder{"vexa-rewrite"};
    const fs::path preset = write(folder.path() / "Bass.h2p", kOld);
    // A backup from an earlier run already holds the name the rewrite needs for its own. It must
    // neither block the rewrite nor survive it.
    write(folder.path() / "Bass.h2p.bkp", "left from a crash");
    const AM_Tags::Description none;
    const PresetMetaData meta{"New \"one\"", "", "", "", {}};
    ASSERT_TRUE(AM_Presets::rewriteMetaDataBlock(preset, meta, none));
    const std::string once = readAll(preset);
    EXPECT_EQ(once, "/*@Meta\n\nAuthor:\n'New \\\"one\\\"'\n\n*/\n" + kTail);
    EXPECT_EQ(filesIn(folder.path()), std::vector<std::string>{"Bass.h2p"}) << "the leftover backup went with the new one";
    // A second run has to replace the block it finds. If it put a new one in front instead, the
    // file would grow with every rewrite.
    ASSERT_TRUE(AM_Presets::rewriteMetaDataBlock(preset, meta, none));
    EXPECT_EQ(readAll(preset), once) << "the same metadata gives the same file";
    // A file without a block gets one in front of everything.
    const fs::path bare = write(folder.path() / "Bare.h2p", "#cm=main\n");
    // Empty metadata still produces a block, just one without entries.
    ASSERT_TRUE(AM_Presets::rewriteMetaDataBlock(bare, {}, none));
    EXPECT_EQ(readAll(bare), "/*@Meta\n\n*/\n#cm=main\n");
}

TEST(MetaDataRewrite, AFailureAtAnyStepLeavesTheOldFile) {
    vexa_test::TempFolder folder{"vexa-rewrite"};
    const AM_Tags::Description none;
    // The length matters for the last case below: the new content has to be larger than the old
    // file to run into the size limit.
    const PresetMetaData meta{"A much longer author name than before", "", "", "", {}};
    {
        // The backup's name is taken by a folder that cannot be removed.
        const fs::path preset = write(folder.path() / "Taken.h2p", kOld);
        // Creating "inside" makes a non-empty folder of the backup's name, which a plain remove
        // refuses to delete.
        write(folder.path() / "Taken.h2p.bkp" / "inside", "x");
        vexa_test::LogCapture log;
        EXPECT_FALSE(AM_Presets::rewriteMetaDataBlock(preset, meta, none));
        EXPECT_NE(log.text().find("Error: failed to rewrite preset data: "), std::string::npos);
        EXPECT_EQ(readAll(preset), kOld);
    }
    {
        vexa_test::LogCapture log;
        EXPECT_FALSE(AM_Presets::rewriteMetaDataBlock(folder.path() / "Missing.h2p", meta, none));
        EXPECT_NE(log.text().find("Error: failed to rewrite preset data: "), std::string::npos);
        EXPECT_FALSE(fs::exists(folder.path() / "Missing.h2p"));
    }
    {
        // A read-only folder takes no backup: the rewrite stops before anything changes.
        const fs::path locked = write(folder.path() / "ReadOnly" / "Lead.h2p", kOld);
        vexa_test::openPathToEveryone(locked.parent_path());
        vexa_test::makeReadOnly(locked.parent_path());
        // Root is not held back by permission bits, so the read-only folder has an effect only for
        // another user.
        EXPECT_TRUE(vexa_test::runAsOtherUser([&] {
            vexa_test::LogCapture log;
            EXPECT_FALSE(AM_Presets::rewriteMetaDataBlock(locked, PresetMetaData{"New", "", "", "", {}}, none));
            EXPECT_TRUE(log.has("Error: failed to rewrite preset data: " + locked.string() + ".bkp: ")) << log.text();
        }));
        vexa_test::makeWritable(locked.parent_path());
        EXPECT_EQ(readAll(locked), kOld);
        EXPECT_EQ(filesIn(locked.parent_path()), std::vector<std::string>{"Lead.h2p"});
    }
    // A file-size limit cuts the new file's stream: the old file stays, nothing is left beside it.
    const fs::path cut = folder.path() / "Cut";
    const fs::path preset = write(cut / "Limited.h2p", kOld);
    // The limit and the ignored signal apply to a whole process, so they are set in a child and
    // the test process keeps its own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process at the limit. Ignored, it lets the write fail with
        // an error that the rewrite has to notice.
        signal(SIGXFSZ, SIG_IGN);
        // kOld is 58 bytes, so a file of the old size still fits. The longer author brings the new
        // content to 92 bytes, which is cut off.
        const rlimit limit{kOld.size(), kOld.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        // The exit code is 0 when the rewrite reports failure. _exit skips destructors and exit
        // handlers, so the child does not clean up objects it shares by copy with the parent.
        _exit(AM_Presets::rewriteMetaDataBlock(preset, meta, none) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut write is a failure";
    EXPECT_EQ(readAll(preset), kOld);
    EXPECT_EQ(filesIn(cut), std::vector<std::string>{"Limited.h2p"});
}

TEST(MetaDataRewrite, AProcessKilledAtAnyStepLeavesTheOldOrTheNewFile) {
    vexa_test::TempFolder folder{"vexa-rewrite"};
    const AM_Tags::Description none;
    const PresetMetaData meta{"Killed", "", "", "", {}};
    const std::string rewritten = AM_Presets::makeMetaDataBlock(meta, none) + kTail;
    // One preset alone, and the middle one of a batch of three, killed after each step.
    for (const int batchSize : {1, 3}) {
        for (int step = 1; step <= 3; ++step) {
            const fs::path dir = folder.path() / (std::to_string(batchSize) + "-" + std::to_string(step));
            std::vector<AM_Presets::MetaDataRewrite> batch;
            for (const char* name : {"Bass.h2p", "Keys.h2p", "Pad.h2p"})
                if (batch.size() < size_t(batchSize))
                    batch.push_back({write(dir / name, kOld), meta});
            // The hook is a lambda without captures, so it can reach these values only as statics.
            // The fork gives the child its own copy to count down.
            static int killAt, killOn;
            killAt = step;
            // Picks which arrival at the step is fatal: the first for a single preset, the second
            // for three, which is the middle one.
            killOn = batchSize == 1 ? 1 : 2;
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                AM_Presets::setRewriteStepHookForTesting([](int reached) {
                    // killOn drops only when the wanted step is reached. SIGKILL cannot be caught,
                    // so no cleanup code runs in the child.
                    if (reached == killAt && --killOn == 0)
                        raise(SIGKILL);
                });
                AM_Presets::rewriteMetaDataBlocks(batch, none);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFSIGNALED(status)) << step;
            // Checked before any repair: even straight after the kill, a preset must not be partly
            // written.
            for (const auto& one : batch) {
                const std::string left = readAll(one.path);
                EXPECT_TRUE(left == kOld || left == rewritten) << step << " " << one.path;
            }
            // Opening the folder again puts an interrupted rewrite right and removes its backup
            // and any new content that never took the preset's place.
            AM_Presets::restoreInterruptedRewrites(dir);
            std::vector<std::string> names;
            // The expectations describe a batch that takes all presets through step 1 before the
            // first reaches step 2, and through step 2 before the first reaches step 3. With three
            // presets, a kill at step 1 leaves all old, at step 2 indexes 0 and 1 are new (3 / 2 =
            // 1) and 2 is old, and at step 3 all are new.
            for (size_t i = 0; i < batch.size(); ++i) {
                // Killed after the middle one's step 2: the presets before it and itself are new.
                const bool isNew = step == 3 || (step == 2 && i <= size_t(batchSize / 2));
                EXPECT_EQ(readAll(batch[i].path), isNew ? rewritten : kOld) << batchSize << " " << step << " " << i;
                names.push_back(batch[i].path.filename().string());
            }
            // The batch was built in alphabetical order, so its names match the sorted listing
            // without another sort.
            EXPECT_EQ(filesIn(dir), names) << batchSize << " " << step;
        }
    }
}

TEST(MetaDataRewrite, ABatchRewritesEachPresetAndReportsEachFailure) {
    vexa_test::TempFolder folder{"vexa-rewrite"};
    const AM_Tags::Description none;
    const PresetMetaData first{"First", "", "", "", {}}, second{"Second", "", "", "", {}};
    const fs::path a = write(folder.path() / "A.h2p", kOld), b = write(folder.path() / "Sub" / "B.h2p", kOld);
    const std::vector<AM_Presets::MetaDataRewrite> batch = {
        {a, first}, {folder.path() / "Missing.h2p", first}, {b, first}, {a, second}};
    vexa_test::LogCapture log;
    // Results stand in the order of the batch. The missing file costs its own entry and does not
    // stop those after it; A.h2p is listed twice and the later metadata wins.
    EXPECT_EQ(AM_Presets::rewriteMetaDataBlocks(batch, none), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(log.occurrences("Error: failed to rewrite preset data: "), 1) << log.text();
    // A preset met twice has its second block and its tail once.
    EXPECT_EQ(readAll(a), AM_Presets::makeMetaDataBlock(second, none) + kTail);
    EXPECT_EQ(readAll(b), AM_Presets::makeMetaDataBlock(first, none) + kTail);
    EXPECT_EQ(filesIn(folder.path()), (std::vector<std::string>{"A.h2p", "Sub"}));
    EXPECT_EQ(filesIn(folder.path() / "Sub"), std::vector<std::string>{"B.h2p"});
}

TEST(MetaDataRewrite, ABackupThatCannotBeRemovedOrPutBackStays) {
    vexa_test::TempFolder folder{"vexa-rewrite"};
    const fs::path dir = folder.path() / "Locked";
    const fs::path preset = write(dir / "Bass.h2p", kOld), backup = dir / "Bass.h2p.bkp";
    vexa_test::openPathToEveryone(dir);
    // The hook below changes the folder's mode while running as the other user, which the system
    // allows only to the folder's owner.
    vexa_test::giveToOtherUser(dir);
    // The folder turns read-only once the new content is in place: the backup can neither be
    // removed nor renamed back, and stays as the one copy of the old preset.
    static fs::path lockOnStep2;
    // Static for the same reason as above: the hook captures nothing.
    lockOnStep2 = dir;
    EXPECT_TRUE(vexa_test::runAsOtherUser([&] {
        AM_Presets::setRewriteCleanupDelayForTesting(std::chrono::milliseconds(0));
        AM_Presets::setRewriteStepHookForTesting([](int reached) {
            if (reached == 2)
                vexa_test::makeReadOnly(lockOnStep2);
        });
        vexa_test::LogCapture log;
        const AM_Tags::Description none;
        // False although the new content is already in place: a backup that cannot be cleaned up
        // makes the rewrite count as failed.
        EXPECT_FALSE(AM_Presets::rewriteMetaDataBlock(preset, PresetMetaData{"New", "", "", "", {}}, none));
        EXPECT_TRUE(log.has("Error: failed to cleanup after rewrite preset data: ")) << log.text();
        EXPECT_TRUE(log.has("Error: could not restore " + preset.string() + " from its backup: ")) << log.text();
    }));
    EXPECT_EQ(readAll(backup), kOld);
    EXPECT_NE(readAll(preset), kOld);
    // A backup newer than its preset that cannot be put back when the folder opens stays too.
    vexa_test::makeWritable(dir);
    // The time is set by hand, so that the backup is clearly the newer file whatever the file
    // system's time resolution.
    fs::last_write_time(backup, fs::last_write_time(preset) + std::chrono::seconds(5));
    vexa_test::makeReadOnly(dir);
    EXPECT_TRUE(vexa_test::runAsOtherUser([&] {
        vexa_test::LogCapture log;
        // The result counts presets put back, so a failed attempt gives 0. The same call gives 1
        // below, once the folder is writable, and the backup is then gone because it has become
        // the preset again.
        EXPECT_EQ(AM_Presets::restoreInterruptedRewrites(dir), 0);
        EXPECT_TRUE(log.has("Error: could not restore " + preset.string() + " from its backup: ")) << log.text();
    }));
    EXPECT_EQ(readAll(backup), kOld);
    vexa_test::makeWritable(dir);
    EXPECT_EQ(AM_Presets::restoreInterruptedRewrites(dir), 1);
    EXPECT_EQ(readAll(preset), kOld);
    EXPECT_EQ(filesIn(dir), std::vector<std::string>{"Bass.h2p"});
}

}  // namespace
}  // namespace presets_test
