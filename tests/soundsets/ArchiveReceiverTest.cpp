/*
 * Exercises the drag and drop receiver through the calls a drag makes: dragEntered checks the
 * archives of a session, dragHover turns the stored result into a text, and drop either starts the
 * work or refuses it. The product check underneath is also run directly, on readers opened over
 * small folders that hold one config.json. Receivers and sessions are built fresh for each
 * situation, because a hover depends on the check that went before it. One test lets a real unpack
 * thread start and then destroys the receiver under it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/presets/AM_ClipboardType.h"
#include "gui/AM_ClipboardItem.h"
#include "gui/AM_DragDrop.h"
#include "soundsets/AM_ArchiveReceiver.h"
#include "soundsets/AM_FileArchive.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "SoundsetTestSupport.h"

namespace fs = std::filesystem;
using namespace AM_FileArchive;
using vexa_test::LogCapture;
using vexa_test::TempFolder;

namespace {

const AM_ArchiveProduct kVexaKT{"VexaKT", "VexaKT", 0x010101};

// Each name gets its own folder, so readers of different cases do not share a config.json. The
// predicate answers false for every path, so no entry is skipped. EXPECT is used because ASSERT
// cannot leave a function that returns a value.
std::unique_ptr<Reader> openConfig(const TempFolder& temp, const std::string& name, const std::string& json) {
    const fs::path folder = temp.path() / name;
    temp.write(name + "/config.json", json);
    std::unique_ptr<Reader> reader = createReader(folder);
    EXPECT_TRUE(reader && reader->open(folder, false, [](const fs::path&) { return false; }));
    return reader;
}

TEST(ArchiveReceiver, CheckProductAgainstTheRunningProduct) {
    TempFolder temp("receiver");
    // An empty `logged` means the log is not looked at, not that it has to be empty.
    struct Case {
        std::string json;
        AM_ArchiveProduct product;
        bool accepted;
        std::string logged;
    };
    // Leaves the JSON object open after a comma; each case appends the remaining keys and the
    // closing brace.
    const std::string set = R"({"type":"ovra-soundset","title":"Pads",)";
    // A required version equal to the running one passes: 1.1.1 against 1.1.1. VexaMX takes a
    // Vexa2 set only while Vexa2 is its sole sub-product; adding VexaMX to the list turns
    // acceptance into refusal.
    const std::vector<Case> cases = {
        {set + R"("main_product":"VexaKT","sub_product":["VexaKT"],"min_product_version":"1.1.1"})", kVexaKT, true, ""},
        {set + R"("main_product":"Other","sub_product":["Other"]})", kVexaKT, false,
         "ERROR: soundset 'Pads' product Other not compatible with product VexaKT."},
        {set + R"("main_product":"VexaKT","sub_product":["VexaKT"],"min_product_version":"1.2.0"})", kVexaKT, false,
         "ERROR: product version 65793 is smaller than required value 66048 in soundset 'Pads' key 'min_product_version'."},
        {set + R"("main_product":"VexaKT","sub_product":["Vexa2"]})", kVexaKT, false,
         "ERROR: subproduct VexaKT not compatible with soundset 'Pads' subproducts 'Vexa2'."},
        {set + R"("main_product":"VexaKT"})", kVexaKT, false, "ERROR: soundset 'Pads' hasn't required key 'sub_product'."},
        {set + R"("main_product":"Vexa2","sub_product":["Vexa2"]})", {"VexaMX", "VexaMX", 0x010101}, true,
         "NOTE: found VexaMX compatible soundset"},
        {set + R"("main_product":"Vexa2","sub_product":["Vexa2","VexaMX"]})", {"VexaMX", "VexaMX", 0x010101}, false,
         "ERROR: can only install Vexa2 only soundsets in VexaMX. Soundset 'Pads' has subproduts 'Vexa2, VexaMX'."},
        {R"({"type":"ovra-locale","language":"de","title":"Pads","revision":1})", kVexaKT, false,
         "ERROR: soundset 'Set7' hasn't required key 'main_product'."},
    };
    // Numbers the folders from Set0. The last case depends on it: it is the eighth, and its
    // expected line names 'Set7', the folder, instead of the title. A case inserted before it
    // shifts that name.
    int n = 0;
    for (const Case& c : cases) {
        std::unique_ptr<Reader> reader = openConfig(temp, "Set" + std::to_string(n++), c.json);
        LogCapture log;
        EXPECT_EQ(AM_ArchiveReceiver::checkProduct(*reader, c.product), c.accepted) << c.json;
        if (!c.logged.empty()) {
            EXPECT_TRUE(log.hasLine(c.logged)) << c.json << "\n" << log.text();
        }
    }
}

TEST(ArchiveReceiver, HoverTextsAndTheDropStartsTheInstall) {
    TempFolder temp("receiver");
    const fs::path other = temp.path() / "Other.zip";
    vexa_test::writeZip(other, {{"config.json", R"({"type":"ovra-soundset","title":"Alien","main_product":"Other","sub_product":["Other"]})"}});
    AM_ArchiveReceiver receiver(nullptr);
    AM_DragDrop::Session session;
    session.setAllowedEffects(7);
    session.getItems().emplace_back(AM_Clipboard::soundSet, std::vector<fs::path>{other});
    // Hovering does not check anything by itself; it reports what dragEntered found, and that has
    // not run yet.
    EXPECT_EQ(receiver.dragHover(session).message, "Not Allowed") << "nothing checked yet";
    receiver.dragEntered(session);
    DropFeedback feedback = receiver.dragHover(session);
    // The text keeps its '%1' and the title travels separately in `insert`, so both have to be
    // compared.
    EXPECT_EQ(feedback.message, "'%1' not compatible");
    EXPECT_EQ(feedback.insert, "Alien");
    EXPECT_FALSE(feedback.isAllowed());
    LogCapture log;
    // The drop relies on the earlier refusal: it returns false and logs its own line.
    EXPECT_FALSE(receiver.drop(session));
    EXPECT_TRUE(log.hasLine("ERROR: on drop archive rejected.")) << log.text();
}

TEST(ArchiveReceiver, ShiftChoosesUnpackOrPackAndABusyReceiverSaysSo) {
    TempFolder temp("receiver");
    // The check runs against a product without a description: an empty product name, so a set
    // naming no product is what fits; the texts are what is looked at here.
    const fs::path folder = temp.path() / "Pads";
    temp.write("Pads/config.json", R"({"type":"ovra-soundset","title":"Pads","main_product":"","sub_product":[""]})");
    temp.write("Pads/Presets/x/Set/a.h2p", "a");
    const fs::path zip = temp.path() / "Pads.zip";
    vexa_test::writeZip(zip, {{"config.json", R"({"type":"ovra-soundset","title":"Zipped","main_product":"","sub_product":[""]})"}});
    struct Case {
        int32_t contentType;
        fs::path path;
        int32_t keys;
        std::string message;
    };
    // Content type and key state together choose the verb. With keys at 0 both kinds install; with
    // 1 a folder is packed and an archive is unpacked.
    for (const Case& c : {Case{AM_Clipboard::directory, folder, 0, "install '%1'"},
                          Case{AM_Clipboard::directory, folder, 1, "pack '%1'"},
                          Case{AM_Clipboard::soundSet, zip, 0, "install '%1'"},
                          Case{AM_Clipboard::soundSet, zip, 1, "unpack '%1'"}}) {
        AM_ArchiveReceiver receiver(nullptr);
        AM_DragDrop::Session session;
        session.setAllowedEffects(7);
        session.setKeys(c.keys);
        session.getItems().emplace_back(c.contentType, std::vector<fs::path>{c.path});
        receiver.dragEntered(session);
        const DropFeedback feedback = receiver.dragHover(session);
        EXPECT_EQ(feedback.message, c.message) << c.path;
        EXPECT_TRUE(feedback.isAllowed()) << c.path;
        // The name shown is the title from the configuration: Pads.zip appears as "Zipped".
        EXPECT_EQ(feedback.insert, c.contentType == AM_Clipboard::soundSet ? "Zipped" : "Pads");
    }

    // A running unpack waits on its question: the hover says so, and the receiver's end answers
    // the question "stop" and joins the worker within a second.
    fs::create_directories(temp.path() / "Pads 2");
    // Shares its name, apart from the extension, with the folder created above; the unpack is
    // expected to stop and ask about it.
    const fs::path zip2 = temp.path() / "Pads 2.zip";
    vexa_test::writeZip(zip2, {{"config.json", R"({"type":"ovra-soundset","title":"Z","main_product":"","sub_product":[""]})"}});
    auto receiver = std::make_unique<AM_ArchiveReceiver>(nullptr);
    AM_DragDrop::Session session;
    session.setAllowedEffects(7);
    session.setKeys(1);
    session.getItems().emplace_back(AM_Clipboard::soundSet, std::vector<fs::path>{zip2});
    receiver->dragEntered(session);
    ASSERT_TRUE(receiver->drop(session));
    // Polls for at most ten seconds, so a worker that does not reach its question fails the
    // assertion below instead of hanging the run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receiver->context()->state() != ThreadContext::StepWaiting && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(receiver->context()->state(), ThreadContext::StepWaiting);
    EXPECT_EQ(receiver->dragHover(session).message, "operation in progress");
    // This second owner keeps the context alive after the receiver is gone; its state and thread
    // are read below.
    std::shared_ptr<ThreadContext> context = receiver->context();
    const auto start = std::chrono::steady_clock::now();
    receiver.reset();
    // Nobody ticks the GUI side here, so the destructor has to release the waiting worker by
    // itself.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(context->state(), ThreadContext::Ended);
    EXPECT_FALSE(context->thread->joinable());
}

TEST(ArchiveReceiver, AFolderIsCheckedWithoutReadingItsFiles) {
    TempFolder temp("receiver");
    temp.write("Pads/config.json", R"({"type":"ovra-soundset","title":"Pads","main_product":"","sub_product":[""]})");
    temp.write("Pads/Presets/x/Set/a.h2p", "abc");
    // Without the CRC the size still comes from the listing, 3 for "abc", but hasStat stays false.
    DIR::Reader listing;
    listing.setComputeCrc(false);
    ASSERT_TRUE(listing.open(temp.path() / "Pads", false, [](const fs::path&) { return false; }));
    const Entry* entry = listing.findEntry("Presets/x/Set/a.h2p");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->size, 3u);
    EXPECT_FALSE(entry->hasStat) << "no CRC without reading";
    EXPECT_EQ(listing.getTitle(), "Pads");
    // The product check of a drag lists the configuration alone.
    DIR::Reader config;
    // The folder holds two files, yet only config.json is listed, and that is enough to supply the
    // title.
    config.setConfigOnly(true);
    ASSERT_TRUE(config.open(temp.path() / "Pads", false, [](const fs::path&) { return false; }));
    ASSERT_EQ(config.getEntries().size(), 1u);
    EXPECT_EQ(config.getEntries()[0].path, fs::path("config.json"));
    EXPECT_EQ(config.getTitle(), "Pads");
    AM_ArchiveReceiver receiver(nullptr);
    // Called without any session; the check alone fills in the name.
    EXPECT_TRUE(receiver.checkFolders({temp.path() / "Pads"}));
    EXPECT_EQ(receiver.name(), "Pads");
}

}  // namespace
