/*
 * Shows dialogs by running zenity or kdialog as a separate program and reading its exit code and
 * output. ExternalDialogs chooses the tool at each call; the helper functions build the argument
 * list, run it and translate the result. Message boxes and the folder picker work with either
 * tool, whereas labelled boxes, file opening and text entry need zenity. An empty optional means
 * that no answer was obtained, which covers a missing tool, a failed run and an exit code with no
 * meaning here. nativeDialogs returns the installed replacement if there is one, else the built-in
 * object.
 */
#include "platform/AM_NativeDialogs.h"

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/AM_Process.h"

namespace AM_Platform {

namespace {

enum class Tool { None, Zenity, KDialog };

// Zenity wins when both are present, as it can serve every kind of dialog here.
Tool findTool() {
    if (findProgram("zenity"))
        return Tool::Zenity;
    if (findProgram("kdialog"))
        return Tool::KDialog;
    return Tool::None;
}

// An unknown button set becomes a plain OK box, so the switches below can treat their default case
// as one of the two Yes/No sets.
int normaliseButtons(int buttons) {
    return buttons == kButtonsOKCancel || buttons == kButtonsYesNo || buttons == kButtonsYesNoCancel ? buttons
                                                                                                      : kButtonsOK;
}

// The start of a zenity box: a notice (one button) or a question, its title, text and icon.
std::vector<std::string> zenityBoxArguments(const std::string& title, const std::string& text, bool question, int icon) {
    std::vector<std::string> argv{"zenity"};
    if (!question)
        argv.push_back(icon == kIconError ? "--error" : icon == kIconWarning ? "--warning" : "--info");
    else
        argv.push_back("--question");
    // The "--name=value" form keeps a text that begins with "-" from reading as an option.
    argv.push_back("--title=" + title);
    argv.push_back("--text=" + text);
    // Without this zenity would read characters such as "<" and "&" in the text as Pango markup.
    argv.push_back("--no-markup");
    // Only a question needs this, because a notice already shows its severity through its option.
    if (question && (icon == kIconError || icon == kIconWarning))
        argv.push_back(icon == kIconError ? "--icon-name=dialog-error" : "--icon-name=dialog-warning");
    return argv;
}

std::optional<int> zenityBox(const std::string& title, const std::string& text, int buttons, int icon) {
    buttons = normaliseButtons(buttons);
    std::vector<std::string> argv = zenityBoxArguments(title, text, buttons != kButtonsOK, icon);
    if (buttons == kButtonsOKCancel) {
        argv.push_back("--ok-label=OK");
        argv.push_back("--cancel-label=Cancel");
    } else if (buttons != kButtonsOK) {
        argv.push_back("--ok-label=Yes");
        argv.push_back("--cancel-label=No");
        // A zenity question has two buttons of its own, so the third answer needs an extra one.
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
        // The extra button exits with 1 just as No does; only the label printed on the output
        // tells them apart. Comparing the prefix ignores the line break after it.
        if (buttons == kButtonsYesNoCancel && result->output.rfind("Cancel", 0) == 0)
            return kAnswerCancel;
        return kAnswerNo;
    }
}

// The counterpart of zenityBox for kdialog, which has a box type for each combination of buttons
// and severity, so the type is chosen first and only OK/Cancel needs its labels replaced.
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
    // The text must directly follow the box option, being that option's argument.
    argv.push_back(text);
    if (buttons == kButtonsOKCancel) {
        // Labels for both box types chosen above: the yes and no labels serve --yesno, the
        // continue label serves --warningcontinuecancel.
        argv.insert(argv.end(), {"--yes-label", "OK", "--no-label", "Cancel", "--continue-label", "OK"});
    }
    const std::optional<ProgramResult> result = runProgram(argv, true);
    if (!result)
        return std::nullopt;
    switch (buttons) {
    case kButtonsOK: return result->exitCode == 0 ? std::optional<int>(kAnswerOK) : std::nullopt;
    case kButtonsOKCancel:
        // Both 1 and 2 count as Cancel, since this set has only one negative answer.
        return result->exitCode == 0 ? kAnswerOK : result->exitCode == 1 || result->exitCode == 2
                                                       ? std::optional<int>(kAnswerCancel)
                                                       : std::nullopt;
    default:
        if (result->exitCode == 0)
            return kAnswerYes;
        if (result->exitCode == 1)
            return kAnswerNo;
        // For a plain Yes/No box, 2 is no answer, as the caller did not offer Cancel.
        if (result->exitCode == 2 && buttons == kButtonsYesNoCancel)
            return kAnswerCancel;
        return std::nullopt;
    }
}

// Turns the output of a file or folder picker into a path. "/a/b\n" gives /a/b; output that is
// empty or still has a line break inside after trimming is refused rather than taken as a path.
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

// The label's button: ok is the first, cancel (and closing the box) the last, extra buttons the
// ones between, which zenity names on its output.
std::optional<int> zenityLabelledBox(const std::string& title, const std::string& text,
                                     const std::vector<std::string>& labels, int icon) {
    if (labels.empty())
        return std::nullopt;
    // A single label makes a notice, two or more make a question.
    std::vector<std::string> argv = zenityBoxArguments(title, text, labels.size() > 1, icon);
    argv.push_back("--ok-label=" + labels.front());
    if (labels.size() > 1) {
        argv.push_back("--cancel-label=" + labels.back());
        // Covers the labels between first and last: with three labels only index 1, with two none.
        for (size_t i = 1; i + 1 < labels.size(); ++i)
            argv.push_back("--extra-button=" + labels[i]);
    }
    const std::optional<ProgramResult> result = runProgram(argv, true);
    if (!result)
        return std::nullopt;
    if (result->exitCode == 0)
        return 0;
    // A notice has no cancel button, so its exit code 1 is not an answer.
    if (result->exitCode != 1 || labels.size() == 1)
        return std::nullopt;
    std::string pressed = result->output;
    while (!pressed.empty() && (pressed.back() == '\n' || pressed.back() == '\r'))
        pressed.pop_back();
    // Exit code 1 without a printed label means the cancel button or a closed box, hence the last
    // index.
    if (pressed.empty())
        return int(labels.size() - 1);
    // If two middle labels are equal, the first one's index is returned.
    for (size_t i = 1; i + 1 < labels.size(); ++i)
        if (labels[i] == pressed)
            return int(i);
    return std::nullopt;
}

// "name | *.ext" for zenity's filter; an extension may come as "h2p", ".h2p" or "*.h2p", several
// separated by ";" or spaces.
std::string zenityFilter(const std::string& name, const std::string& extensions) {
    std::string filter = name + " |";
    size_t start = 0;
    // For the name "Preset" and "h2p;.fxp" the passes yield "h2p" and ".fxp", giving "Preset |
    // *.h2p *.fxp". Empty pieces, from doubled separators or an empty string, add nothing.
    while (start <= extensions.size()) {
        size_t end = extensions.find_first_of("; ", start);
        if (end == std::string::npos)
            end = extensions.size();
        std::string one = extensions.substr(start, end - start);
        if (one.rfind("*.", 0) == 0)
            one.erase(0, 2);
        else if (!one.empty() && one.front() == '.')
            one.erase(0, 1);
        // A bare "*", which "*.*" also becomes, stays a pattern for all files, including those
        // without an extension.
        if (!one.empty())
            filter += one == "*" ? " *" : " *." + one;
        start = end + 1;
    }
    return filter;
}

// Cuts a UTF-8 text after limit characters.
std::string cutToCharacters(std::string text, int limit) {
    // A limit of zero or less means no limit.
    if (limit <= 0)
        return text;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // before a lead byte. With limit 1, "éa" (three bytes) is resized to 2 and keeps the whole
        // "é".
        if ((uint8_t(text[i]) & 0xC0) == 0x80)
            continue;
        if (count == limit) {
            text.resize(i);
            break;
        }
        ++count;
    }
    return text;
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
            // Appending an empty component adds a trailing slash, /home/u becoming /home/u/, so
            // that zenity starts inside the folder instead of selecting it in its parent.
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

    // Narrower than available(): with only kdialog installed that one is true and this one false,
    // and the methods that check it return an empty optional.
    bool questionsAvailable() const override { return findProgram("zenity").has_value(); }

    std::optional<int> messageBoxWithLabels(const std::string& title, const std::string& text,
                                            const std::vector<std::string>& labels, int icon) override {
        return questionsAvailable() ? zenityLabelledBox(title, text, labels, icon) : std::nullopt;
    }

    std::optional<std::filesystem::path> openFile(const std::string& title, const FileTypes& types,
                                                  const std::optional<std::filesystem::path>& initialFolder) override {
        if (!questionsAvailable())
            return std::nullopt;
        std::vector<std::string> argv{"zenity", "--file-selection", "--title=" + title};
        for (const auto& [name, extension] : types)
            argv.push_back("--file-filter=" + zenityFilter(name, extension));
        if (initialFolder)
            argv.push_back("--filename=" + (*initialFolder / "").string());
        return chosenPath(runProgram(argv, true));
    }

    std::optional<std::string> askText(const std::string& title, const std::string& prompt, const std::string& initial,
                                       int limit) override {
        if (!questionsAvailable())
            return std::nullopt;
        const std::optional<ProgramResult> result =
            runProgram({"zenity", "--entry", "--title=" + title, "--text=" + prompt, "--entry-text=" + initial}, true);
        // A cancelled entry gives an empty optional, while an accepted empty field gives an empty
        // string.
        if (!result || result->exitCode != 0)
            return std::nullopt;
        std::string text = result->output;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        // One line only: zenity's entry has no line breaks, anything after one is not the answer.
        if (const size_t lineEnd = text.find('\n'); lineEnd != std::string::npos)
            text.resize(lineEnd);
        return cutToCharacters(std::move(text), limit);
    }
};

ExternalDialogs g_default;
// Not owned: whoever installs an object must keep it alive while it may be used. Null selects
// g_default.
std::atomic<NativeDialogs*> g_installed{nullptr};

}  // namespace

NativeDialogs& nativeDialogs() {
    // Acquire pairs with the release store in setNativeDialogs, so a thread that sees the pointer
    // also sees the object as it was set up before installation.
    NativeDialogs* installed = g_installed.load(std::memory_order_acquire);
    return installed != nullptr ? *installed : g_default;
}

void setNativeDialogs(NativeDialogs* dialogs) { g_installed.store(dialogs, std::memory_order_release); }

}  // namespace AM_Platform
