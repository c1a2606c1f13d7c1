#pragma once
// Native message boxes, the folder and file pickers and the text question. The default
// implementation starts zenity or kdialog (without a shell) when one of them is installed; the
// labelled box, the file picker and the text question use zenity only. Without a program it shows
// nothing and answers as cancelled. A GUI front end or a test installs its own implementation.
// Calls block until the user answers; the installed implementation may be swapped from any
// thread, but not while a dialog is showing.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace AM_Platform {

// Button sets and answers of a message box, as the plug-in's dialog calls use them.
enum DialogButtons : int { kButtonsOK = 1, kButtonsOKCancel = 3, kButtonsYesNo = 12, kButtonsYesNoCancel = 14 };
enum DialogIcon : int { kIconNone = 0, kIconWarning = 3, kIconError = 4 };
enum DialogAnswer : int { kAnswerOK = 1, kAnswerCancel = 2, kAnswerYes = 4, kAnswerNo = 8 };

class NativeDialogs {
public:
    virtual ~NativeDialogs() = default;
    // Whether dialogs can be shown at all.
    virtual bool available() const = 0;
    // Title and text are UTF-8. Any button code other than 3, 12 or 14 gives OK only; any icon
    // code other than 3 or 4 gives none. Nothing when the box ended without one of its answers.
    virtual std::optional<int> messageBox(const std::string& title, const std::string& text, int buttons, int icon) = 0;
    // A folder chosen by the user, or nothing when he cancelled or the picker failed.
    virtual std::optional<std::filesystem::path> pickFolder(const std::string& title,
                                                            const std::optional<std::filesystem::path>& start) = 0;

    // Whether the three questions below can be shown.
    virtual bool questionsAvailable() const { return false; }
    // A box whose buttons carry the labels (the first is the default button, the last the one that
    // closing the box means); the index of the chosen label, or nothing. Icons as messageBox.
    virtual std::optional<int> messageBoxWithLabels(const std::string& /*title*/, const std::string& /*text*/,
                                                    const std::vector<std::string>& /*labels*/, int /*icon*/) {
        return std::nullopt;
    }
    // One existing file, offered through filters of (name, extension) pairs ("Presets", "h2p"),
    // opening in the initial folder when one is given; nothing when cancelled.
    using FileTypes = std::vector<std::pair<std::string, std::string>>;
    virtual std::optional<std::filesystem::path> openFile(const std::string& /*title*/, const FileTypes& /*types*/,
                                                          const std::optional<std::filesystem::path>& /*initialFolder*/) {
        return std::nullopt;
    }
    // A line of text typed by the user, starting from the initial text, cut to at most limit
    // characters when limit is above 0; nothing when cancelled.
    virtual std::optional<std::string> askText(const std::string& /*title*/, const std::string& /*prompt*/,
                                               const std::string& /*initial*/, int /*limit*/) {
        return std::nullopt;
    }
};

// The installed implementation (the default one until another is installed).
NativeDialogs& nativeDialogs();
// Installs an implementation that the caller keeps alive; null restores the default.
void setNativeDialogs(NativeDialogs* dialogs);

}  // namespace AM_Platform
