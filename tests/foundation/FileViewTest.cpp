#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/AM_FileView.h"
#include "foundation/AM_Log.h"
#include "support/TempFolder.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace {

using vexa_test::LogCapture;

TEST(FileView, ReadsTheWholeFile) {
    vexa_test::TempFolder folder;
    const fs::path file = folder.write("ten.txt", "0123456789");
    const AM_FileView view(file);
    ASSERT_EQ(view.size(), 10u);
    ASSERT_NE(view.data(), nullptr);
    EXPECT_EQ(std::memcmp(view.data(), "0123456789", 10), 0);
    EXPECT_EQ(view.text(), "0123456789");

    // Bytes beyond a page boundary and zero bytes come through as they are.
    std::string big(70000, 'a');
    big[0] = '\0';
    big[69999] = 'z';
    const AM_FileView large(folder.write("big.bin", big));
    ASSERT_EQ(large.size(), big.size());
    EXPECT_EQ(large.text(), big);
}

TEST(FileView, FilesThatCannotBeReadGiveEmptyViewsAndALogLine) {
    vexa_test::TempFolder folder;
    struct Case { fs::path path; const char* what; };
    std::vector<Case> cases = {
        {folder.path() / "missing.txt", "missing"},
        {folder.write("empty.txt", ""), "empty"},
        {folder.path(), "a folder"},
    };
    // The kernel's attribute files say they hold a page and hold a few bytes: what a file
    // shortened while it is read looks like.
    if (const fs::path shrinking = "/sys/devices/system/cpu/online"; fs::exists(shrinking))
        cases.push_back({shrinking, "shorter than its size"});
    for (const Case& c : cases) {
        LogCapture log;
        const AM_FileView view(c.path);
        EXPECT_EQ(view.data(), nullptr) << c.what;
        EXPECT_EQ(view.size(), 0u) << c.what;
        EXPECT_TRUE(log.has("ERROR: FileMap::Impl::load " + c.path.string() + " failed - ")) << c.what << ": " << log.text();
    }
    const AM_FileView none;
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.text(), "");
}

// Another program may shorten or rewrite a file while a view of it is in use: the view keeps
// the bytes it read (a mapped file would end the process with SIGBUS on the next access).
TEST(FileView, AFileShortenedAfterItWasReadKeepsItsBytesInTheView) {
    vexa_test::TempFolder folder;
    const std::string content(200000, 'p');
    const fs::path file = folder.write("preset.h2p", content);
    const AM_FileView view(file);
    fs::resize_file(file, 0);
    folder.write("preset.h2p", "x");
    ASSERT_EQ(view.size(), content.size());
    EXPECT_EQ(view.text(), content);
}

TEST(FileView, BufferedViewsOwnTheirBytes) {
    std::vector<char> bytes{'P', 'K', '\0', 'x'};
    const char* original = bytes.data();
    AM_FileView view = AM_FileView::fromBytes(std::move(bytes));
    EXPECT_EQ(view.size(), 4u);
    EXPECT_EQ(view.data(), original) << "the bytes are moved in, not copied";
    AM_FileView moved = std::move(view);
    EXPECT_EQ(moved.text(), std::string_view("PK\0x", 4));
    EXPECT_EQ(view.size(), 0u);
}

}  // namespace
