#pragma once
// The control types of this folder and the hooks through which they reach code above them: the
// sound-set installer, the view manager's command dispatcher and the documentation folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class AM_InfoDisplayPresetHooks;
class AM_MenuPresenter;
class AM_View_ControlsRegistrar;
class AM_ViewControl;
class AM_ViewMan;

// The sound-set archives' side of the "Install Soundset..." entry.
class AM_SoundsetInstaller {
public:
    virtual ~AM_SoundsetInstaller() = default;
    // Asks for an archive with a file dialog, checks it and starts the install.
    virtual void chooseAndInstallSoundset(AM_ViewMan* viewMan) = 0;
    // Whether an archive job runs (the entry is greyed meanwhile).
    virtual bool isBusy(AM_ViewMan* viewMan) = 0;
};

// Commands that buttons send to the view manager.
class AM_CommandDispatcher {
public:
    virtual ~AM_CommandDispatcher() = default;
    virtual void executeCommand(AM_ViewMan* viewMan, uint32_t code, const char* text) = 0;
};

struct AM_ControlHooks {
    AM_SoundsetInstaller* soundsets = nullptr;
    // Null: '_web' and '_lnk' are opened here (an http or https address, else the maker's support
    // page) and other commands go to the view manager.
    AM_CommandDispatcher* commands = nullptr;
    // Shows the menus that controls open themselves (the links menu); null: the view manager's.
    AM_MenuPresenter* menus = nullptr;
    // The product's documentation folder; empty: the folder resolver's.
    std::function<std::optional<std::filesystem::path>()> documentationFolder;
    std::string productName = "VexaKT";
    // Begins text entry on a control's buffer (capacity in bytes with the terminator); the entry
    // edits the buffer in place and ends with message 67 to the control (1 committed, 0
    // cancelled). False when no entry could be started. Empty: the view manager's text entry.
    std::function<bool(AM_ViewControl* control, char* buffer, int32_t capacity, bool multiLine)> beginTextInput;
    // The "Presets" list and the browser's folders as the info display uses them.
    AM_InfoDisplayPresetHooks* presetBrowsing = nullptr;
    // Answers whether the preset library still scans (the entry is greyed meanwhile).
    std::function<bool(AM_ViewMan*)> presetScanRunning;

    static AM_ControlHooks& get();
    static void resetForTesting();
};

namespace AM_Controls {

inline constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
inline constexpr uint32_t kCommandWeb = fourCC('_', 'w', 'e', 'b');
inline constexpr uint32_t kCommandLink = fourCC('_', 'l', 'n', 'k');
inline constexpr int32_t kMaximumAddressLength = 2048;

// Registers the types of this folder and fills the view manager's notice factory.
void registerControlTypes(AM_View_ControlsRegistrar& registrar);

// Sends a command to the installed dispatcher, or opens '_web' and '_lnk' here.
void executeCommand(AM_ViewMan* viewMan, uint32_t code, const char* text);
// An http:// or https:// address without blanks or control characters, at most 2048 bytes.
bool isWebAddress(const char* text);
// Opens the address with the desktop's program (an argument vector, never a shell line); an
// address that is not a web address is refused with a log line.
bool openWebAddress(const char* address);
// Opens a file or folder with its default program ("open").
bool openItem(const std::filesystem::path& item);
std::optional<std::filesystem::path> documentationFolder();
// Text entry on a control's buffer through the hook or the view manager.
bool beginTextInput(AM_ViewControl* control, char* buffer, int32_t capacity, bool multiLine);

}  // namespace AM_Controls
