#pragma once
// Modal boxes and dialogs of the GUI tests: a box that records its calls and can fail init, a
// notice factory that makes such boxes and records the notices, and native dialogs that answer
// from a script.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui/AM_ViewHooks.h"
#include "gui/AM_View_IModalMessageBox.h"
#include "platform/AM_NativeDialogs.h"

class AM_View_Pane;

namespace vexa_test {

// Shows itself as a pane over the whole root (hit priority 40, like the modal blocker) while it
// is shown; the pane is deleted with the box. `log` is shared so that it outlives the box.
class TestBox : public AM_View_IModalMessageBox {
public:
    TestBox(AM_ViewMan* viewMan, std::string name, std::vector<std::string>* log, bool initSucceeds = true);
    ~TestBox() override;

    const char* getHeadline() override { return name_.c_str(); }
    const char* getMessage() override { return ""; }
    const char* getConfirmText() override { return "OK"; }
    const char* getAbortText() override { return "Cancel"; }
    const char* getDisagreeText() override { return "No"; }
    void show() override;
    void hide() override;
    bool init() override;
    void onConfirmButtonClicked() override { record("confirm"); done_ = true; }
    void onAbortButtonClicked() override { record("abort"); done_ = true; }
    void onDisagreeButtonClicked() override { record("disagree"); done_ = true; }
    void close() override { record("close"); hide(); done_ = true; }
    const char* getLayoutScript() override { return ""; }
    bool isDone() override { return done_; }

private:
    void record(const std::string& what);
    AM_ViewMan* viewMan_;
    std::string name_;
    std::vector<std::string>* log_;
    bool initSucceeds_;
    bool done_ = false;
    AM_View_Pane* pane_ = nullptr;
};

class TestNoticeFactory : public AM_NoticeBoxFactory {
public:
    struct Notice {
        Kind kind;
        std::string headline, message;
    };
    // Installs itself as the hook; uninstalls when it goes.
    TestNoticeFactory();
    ~TestNoticeFactory() override;
    AM_View_IModalMessageBox* create(Kind kind, AM_ViewMan* viewMan, const char* headline, const char* message) override;
    std::vector<Notice> notices;
    std::vector<std::string> boxLog;
};

// Native dialogs answering from queues; every call is recorded as "title|text".
class ScriptedDialogs : public AM_Platform::NativeDialogs {
public:
    // Installs itself; restores the default when it goes.
    ScriptedDialogs();
    ~ScriptedDialogs() override;
    bool available() const override { return true; }
    std::optional<int> messageBox(const std::string& title, const std::string& text, int buttons, int icon) override;
    std::optional<std::filesystem::path> pickFolder(const std::string& title,
                                                    const std::optional<std::filesystem::path>& start) override;
    // The questions: labelled boxes answered by label (a label the box does not offer, or none
    // queued, ends it without a choice), file picks and typed texts; each recorded in questions
    // as "title|text|label,label,..." , "file:title" or "text:title|prompt|initial".
    bool questionsAvailable() const override { return true; }
    std::optional<int> messageBoxWithLabels(const std::string& title, const std::string& text, const std::vector<std::string>& labels,
                                            int icon) override;
    std::optional<std::filesystem::path> openFile(const std::string& title, const FileTypes& types,
                                                  const std::optional<std::filesystem::path>& initialFolder) override;
    std::optional<std::string> askText(const std::string& title, const std::string& prompt, const std::string& initial,
                                       int limit) override;
    std::deque<std::optional<int>> answers;
    std::deque<std::optional<std::filesystem::path>> folders;
    std::deque<std::optional<std::string>> choices;
    std::deque<std::optional<std::filesystem::path>> files;
    std::deque<std::optional<std::string>> texts;
    std::vector<std::string> calls;
    std::vector<std::string> questions;
};

}  // namespace vexa_test
