#include "platform/AM_NativeDialogs.h"

#include <atomic>
#include <vector>

#include "platform/AM_Process.h"

namespace AM_Platform {

namespace {

enum class Tool { None, Zenity, KDialog };

Tool findTool() {
    if (findProgram("zenity"))
        return Tool::Zenity;
    if (findProgram("kdialog"))
        return Tool::KDialog;
    return Tool::None;
}

int normaliseButtons(int buttons) {
    return buttons == kButtonsOKCancel || buttons == kButtonsYesNo || buttons == kButtonsYesNoCancel ? buttons
                                                                                                      : kButtonsOK;
}

std::optional<int> zenityBox(const std::string& title, const std::string& text, int buttons, int icon) {
    std::vector<std::string> argv{"zenity"};
    buttons = normaliseButtons(buttons);
    if (buttons == kButtonsOK)
        argv.push_back(icon == kIconError ? "--error" : icon == kIconWarning ? "--warning" : "--info");
    else
        argv.push_back("--question");
    // The "--name=value" form keeps a text that begins with "-" from reading as an option.
    argv.push_back("--title=" + title);
    argv.push_back("--text=" + text);
    argv.push_back("--no-markup");
    if (buttons != kButtonsOK && (icon == kIconError || icon == kIconWarning))
        argv.push_back(icon == kIconError ? "--icon-name=dialog-error" : "--icon-name=dialog-warning");
    if (buttons == kButtonsOKCancel) {
        argv.push_back("--ok-label=OK");
        argv.push_back("--cancel-label=Cancel");
    } else if (buttons != kButtonsOK) {
        argv.push_back("--ok-label=Yes");
        argv.push_back("--cancel-label=No");
        if (buttons == kButtonsYesNoCancel)
            argv.push_back("--extra-button=Cancel");
    }
    const std::optional<ProgramResult> result = runProgram(argv, true);
    if (!result)
        return std::nullopt;
    switch (buttons) {
    case kButtonsOK: return result->exitCode == 0 ? std::optional<int>(kAnswerOK) : std::nullopt;
    case kButtonsOKCancel:
        return result->exitCode == 0 ? kAnswerOK : result->exitCode == 1 ? std::optional<int>(kAnswerCancel) : std::nullopt;
    default:
        if (result->exitCode == 0)
            return kAnswerYes;
        if (result->exitCode != 1)
            return std::nullopt;
        if (buttons == kButtonsYesNoCancel && result->output.rfind("Cancel", 0) == 0)
            return kAnswerCancel;
        return kAnswerNo;
    }
}

std::optional<int> kdialogBox(const std::string& title, const std::string& text, int buttons, int icon) {
    std::vector<std::string> argv{"kdialog", "--title", title};
    buttons = normaliseButtons(buttons);
    const bool warn = icon == kIconWarning || icon == kIconError;
    switch (buttons) {
    case kButtonsOK: argv.push_back(icon == kIconError ? "--error" : icon == kIconWarning ? "--sorry" : "--msgbox"); break;
    case kButtonsOKCancel: argv.push_back(warn ? "--warningcontinuecancel" : "--yesno"); break;
    case kButtonsYesNo: argv.push_back(warn ? "--warningyesno" : "--yesno"); break;
    default: argv.push_back(warn ? "--warningyesnocancel" : "--yesnocancel"); break;
    }
    argv.push_back(text);
    if (buttons == kButtonsOKCancel) {
        argv.insert(argv.end(), {"--yes-label", "OK", "--no-label", "Cancel", "--continue-label", "OK"});
    }
    const std::optional<ProgramResult> result = runProgram(argv, true);
    if (!result)
        return std::nullopt;
    switch (buttons) {
    case kButtonsOK: return result->exitCode == 0 ? std::optional<int>(kAnswerOK) : std::nullopt;
    case kButtonsOKCancel:
        return result->exitCode == 0 ? kAnswerOK : result->exitCode == 1 || result->exitCode == 2
                                                       ? std::optional<int>(kAnswerCancel)
                                                       : std::nullopt;
    default:
        if (result->exitCode == 0)
            return kAnswerYes;
        if (result->exitCode == 1)
            return kAnswerNo;
        if (result->exitCode == 2 && buttons == kButtonsYesNoCancel)
            return kAnswerCancel;
        return std::nullopt;
    }
}

std::optional<std::filesystem::path> chosenPath(const std::optional<ProgramResult>& result) {
    if (!result || result->exitCode != 0)
        return std::nullopt;
    std::string text = result->output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    if (text.empty() || text.find('\n') != std::string::npos)
        return std::nullopt;
    return std::filesystem::path(text);
}

class ExternalDialogs final : public NativeDialogs {
public:
    bool available() const override { return findTool() != Tool::None; }

    std::optional<int> messageBox(const std::string& title, const std::string& text, int buttons, int icon) override {
        switch (findTool()) {
        case Tool::Zenity: return zenityBox(title, text, buttons, icon);
        case Tool::KDialog: return kdialogBox(title, text, buttons, icon);
        case Tool::None: break;
        }
        return std::nullopt;
    }

    std::optional<std::filesystem::path> pickFolder(const std::string& title,
                                                    const std::optional<std::filesystem::path>& start) override {
        switch (findTool()) {
        case Tool::Zenity: {
            std::vector<std::string> argv{"zenity", "--file-selection", "--directory", "--title=" + title};
            if (start)
                argv.push_back("--filename=" + (*start / "").string());
            return chosenPath(runProgram(argv, true));
        }
        case Tool::KDialog: {
            std::vector<std::string> argv{"kdialog", "--title", title, "--getexistingdirectory"};
            if (start)
                argv.push_back(start->string());
            return chosenPath(runProgram(argv, true));
        }
        case Tool::None: break;
        }
        return std::nullopt;
    }
};

ExternalDialogs g_default;
std::atomic<NativeDialogs*> g_installed{nullptr};

}  // namespace

NativeDialogs& nativeDialogs() {
    NativeDialogs* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_default;
}

void setNativeDialogs(NativeDialogs* dialogs) { g_installed.store(dialogs, std::memory_order_release); }

}  // namespace AM_Platform
