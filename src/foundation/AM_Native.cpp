/*
 * Puts a common front before the platform's dialogs: each call fetches the implementation, asks
 * whether it can show this kind of dialog, and then either forwards the request or logs and gives
 * a substitute answer. Two tests are in use: available() for runDialog and the folder picker,
 * questionsAvailable() for labelled boxes, the file picker and text questions. Calls with an
 * optional result answer nothing when no dialog can be shown, while messageBox answers with a
 * label in every case.
 */
#include "foundation/AM_Native.h"

#include "foundation/AM_Log.h"
#include "platform/AM_NativeDialogs.h"

namespace AM_Native {

std::optional<int> runDialog(const std::string& title, const std::string& text, int buttons, int icon) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.available()) {
        AM_STD::logFormat("AM_Native::runDialog: no dialog program (zenity or kdialog) found - '{}' counts as cancelled.",
                          title);
        return std::nullopt;
    }
    return dialogs.messageBox(title, text, buttons, icon);
}

// Picks a folder, despite the name; the overload that takes file types picks a file.
std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::optional<std::filesystem::path>& startFolder) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.available()) {
        AM_STD::logFormat(
            "AM_Native::openFileDialog: no dialog program (zenity or kdialog) found - '{}' counts as cancelled.", title);
        return std::nullopt;
    }
    return dialogs.pickFolder(title, startFolder);
}

namespace {

constexpr const char* kNoQuestionProgram = "WARNING: no dialog program (zenity) found; answering '{}'";

}  // namespace

std::string messageBox(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                       int icon) {
    // Empty labels become a single OK, so back() is valid and there is a label to answer with.
    const std::vector<std::string> shown = labels.empty() ? std::vector<std::string>{"OK"} : labels;
    const std::string& fallback = shown.back();
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.questionsAvailable()) {
        AM_STD::logFormat(kNoQuestionProgram, fallback);
        return fallback;
    }
    // Narrows the icon to the two known codes; runDialog passes its icon on unchanged.
    const int iconCode = icon == AM_Platform::kIconError || icon == AM_Platform::kIconWarning ? icon : AM_Platform::kIconNone;
    const std::optional<int> chosen = dialogs.messageBoxWithLabels(title, text, shown, iconCode);
    // The negative test must precede the cast to size_t. With labels Save, Discard and Cancel, an
    // answer of 1 gives Discard, while -1, 3 or no answer gives Cancel, so the order of the labels
    // decides what a failed box answers.
    if (!chosen || *chosen < 0 || size_t(*chosen) >= shown.size()) {
        AM_STD::log("AM_Dialog ended unexpectedly, fallback to option \"%s\"\n", fallback.c_str());
        return fallback;
    }
    return shown[size_t(*chosen)];
}

std::string messageBox(const std::string& message, std::string* result, const std::string& informativeText,
                       const std::vector<std::string>& labels, int style) {
    // The argument types select the overload above. Its fallback label reaches *result as well.
    const std::string answer = messageBox(message, informativeText, labels, style);
    if (result != nullptr)
        *result = answer;
    return answer;
}

std::optional<std::filesystem::path> openFileDialog(const std::string& title,
                                                    const std::vector<std::pair<std::string, std::string>>& types,
                                                    const std::optional<std::filesystem::path>& initialFolder) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.questionsAvailable()) {
        AM_STD::logFormat(kNoQuestionProgram, "");
        return std::nullopt;
    }
    return dialogs.openFile(title, types, initialFolder);
}

std::optional<std::string> askText(const std::string& title, const std::string& prompt, const std::string& initial,
                                   int limit) {
    AM_Platform::NativeDialogs& dialogs = AM_Platform::nativeDialogs();
    if (!dialogs.questionsAvailable()) {
        AM_STD::logFormat(kNoQuestionProgram, "");
        return std::nullopt;
    }
    return dialogs.askText(title, prompt, initial, limit);
}

}  // namespace AM_Native
