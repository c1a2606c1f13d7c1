/*
 * Stands in for modal boxes, notices and native dialogs, so that a test runs without a user and
 * can read back what was asked. A box's init adds a hidden pane to the root, show and hide toggle
 * that pane, and the destructor removes it. The notice factory and the scripted dialogs install
 * themselves in global hooks for their lifetime. Each scripted call records itself first and then
 * takes the front entry of its queue; an empty queue means no answer.
 */
#include "guisupport/TestBoxes.h"

#include "gui/AM_ViewMan.h"
#include "gui/AM_View_ControlsRegistrar.h"
#include "gui/AM_View_Pane.h"

namespace vexa_test {

TestBox::TestBox(AM_ViewMan* viewMan, std::string name, std::vector<std::string>* log, bool initSucceeds)
    : viewMan_(viewMan), name_(std::move(name)), log_(log), initSucceeds_(initSucceeds) {}

TestBox::~TestBox() {
    record("deleted");
    delete pane_;  // leaves the tree and the view manager's lists
}

void TestBox::record(const std::string& what) {
    // A null log is allowed and turns recording off.
    if (log_ != nullptr)
        log_->push_back(name_ + " " + what);
}

bool TestBox::init() {
    record("init");
    // A box told to fail still logs "init" but makes no pane, so show and hide afterwards only
    // record their calls.
    if (!initSucceeds_)
        return false;
    AM_ViewControl* root = viewMan_->getRootControl();
    if (root == nullptr)
        return false;
    // The root's bounds are read once, here, so init needs a root control that already has its
    // size.
    const AM_Rect bounds = root->getBounds();
    pane_ = new AM_View_Pane(viewMan_, bounds);
    pane_->setName(("Box " + name_).c_str());
    pane_->setHitPriority(40);
    root->addChild(pane_, 0xFFFFFFFFu, false);
    // The pane joins the tree now but stays unseen until show().
    pane_->setVisible(false);
    return true;
}

void TestBox::show() {
    record("show");
    if (pane_ != nullptr)
        pane_->setVisible(true);
}

void TestBox::hide() {
    record("hide");
    if (pane_ != nullptr)
        pane_->setVisible(false);
}

// The hook holds one pointer, so the factory constructed last is the one in use.
TestNoticeFactory::TestNoticeFactory() { AM_ViewHooks::get().noticeBoxes = this; }

TestNoticeFactory::~TestNoticeFactory() {
    // Clears the hook only while it still points here; otherwise destroying an older factory would
    // uninstall a newer one.
    if (AM_ViewHooks::get().noticeBoxes == this)
        AM_ViewHooks::get().noticeBoxes = nullptr;
}

AM_View_IModalMessageBox* TestNoticeFactory::create(Kind kind, AM_ViewMan* viewMan, const char* headline, const char* message) {
    // Null texts are stored as empty, because a std::string must not be built from a null pointer.
    notices.push_back(Notice{kind, headline != nullptr ? headline : "", message != nullptr ? message : ""});
    // The count is taken after the push, so the first box is "notice1" and logs "notice1 init".
    // The box writes to boxLog, a member, so the factory must outlive its boxes; it keeps no
    // pointer to them.
    return new TestBox(viewMan, "notice" + std::to_string(notices.size()), &boxLog);
}

ScriptedDialogs::ScriptedDialogs() { AM_Platform::setNativeDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { AM_Platform::setNativeDialogs(nullptr); }

std::optional<int> ScriptedDialogs::messageBox(const std::string& title, const std::string& text, int, int) {
    calls.push_back(title + "|" + text);
    // An empty queue and a queued nullopt give the caller the same result, but only the latter
    // uses up an entry.
    if (answers.empty())
        return std::nullopt;
    std::optional<int> answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::filesystem::path> ScriptedDialogs::pickFolder(const std::string& title,
                                                                 const std::optional<std::filesystem::path>&) {
    calls.push_back(title + "|");
    if (folders.empty())
        return std::nullopt;
    std::optional<std::filesystem::path> folder = folders.front();
    folders.pop_front();
    return folder;
}

std::optional<int> ScriptedDialogs::messageBoxWithLabels(const std::string& title, const std::string& text,
                                                         const std::vector<std::string>& labels, int) {
    std::string joined;
    for (const std::string& label : labels)
        joined += (joined.empty() ? "" : ",") + label;
    questions.push_back(title + "|" + text + "|" + joined);
    if (choices.empty())
        return std::nullopt;
    const std::optional<std::string> choice = choices.front();
    choices.pop_front();
    // The first equal label wins: with labels Yes, No, Cancel the choice "No" returns 1. A queued
    // nullopt skips the loop, and an unmatched choice has already been consumed.
    for (size_t i = 0; choice && i < labels.size(); ++i)
        if (labels[i] == *choice)
            return static_cast<int>(i);
    return std::nullopt;
}

std::optional<std::filesystem::path> ScriptedDialogs::openFile(const std::string& title, const FileTypes&,
                                                               const std::optional<std::filesystem::path>&) {
    questions.push_back("file:" + title);
    if (files.empty())
        return std::nullopt;
    std::optional<std::filesystem::path> file = files.front();
    files.pop_front();
    return file;
}

std::optional<std::string> ScriptedDialogs::askText(const std::string& title, const std::string& prompt, const std::string& initial,
                                                    int) {
    questions.push_back("text:" + title + "|" + prompt + "|" + initial);
    if (texts.empty())
        return std::nullopt;
    std::optional<std::string> text = texts.front();
    texts.pop_front();
    return text;
}

}  // namespace vexa_test
