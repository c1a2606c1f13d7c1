#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/AM_FolderResolver.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_Process.h"

namespace {

// '_web' and '_lnk' open web addresses as one unchanged argument of the opener; anything else
// than an http or https address is refused, no address opens the maker's page.
TEST(Commands, WebCommandsOpenOnlyWebAddressesUnchanged) {
    std::vector<std::vector<std::string>> calls;
    AM_Platform::setProgramRunner([&](const std::vector<std::string>& argv, bool) {
        calls.push_back(argv);
        return std::optional<AM_Platform::ProgramResult>(AM_Platform::ProgramResult{0, ""});
    });
    AM_ViewMan viewMan;
    struct Case {
        int32_t code;
        const char* text;
        const char* opened;  // null: nothing is started
    };
    const Case cases[] = {
        {0x5F776562, "https://ovra.example/a b", nullptr},
        {0x5F776562, "https://ovra.example/?q=$(x)", "https://ovra.example/?q=$(x)"},
        {0x5F6C6E6B, "http://ovra.example", "http://ovra.example"},
        {0x5F6C6E6B, "/etc/passwd", nullptr},
        {0x5F776562, nullptr, kMakerSupportAddress},
    };
    for (const Case& c : cases) {
        calls.clear();
        EXPECT_TRUE(viewMan.executeCommand(c.code, c.text));
        if (c.opened != nullptr) {
            ASSERT_EQ(calls.size(), 1u) << c.opened;
            EXPECT_EQ(calls[0], (std::vector<std::string>{"xdg-open", c.opened}));
        } else {
            EXPECT_TRUE(calls.empty()) << c.text;
        }
    }
    AM_Platform::setProgramRunner({});
}

}  // namespace
