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
    if (log_ != nullptr)
        log_->push_back(name_ + " " + what);
}

bool TestBox::init() {
    record("init");
    if (!initSucceeds_)
        return false;
    AM_ViewControl* root = viewMan_->getRootControl();
    if (root == nullptr)
        return false;
    const AM_Rect bounds = root->getBounds();
    pane_ = new AM_View_Pane(viewMan_, bounds);
    pane_->setName(("Box " + name_).c_str());
    pane_->setHitPriority(40);
    root->addChild(pane_, 0xFFFFFFFFu, false);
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

TestNoticeFactory::TestNoticeFactory() { AM_ViewHooks::get().noticeBoxes = this; }

TestNoticeFactory::~TestNoticeFactory() {
    if (AM_ViewHooks::get().noticeBoxes == this)
        AM_ViewHooks::get().noticeBoxes = nullptr;
}

AM_View_IModalMessageBox* TestNoticeFactory::create(Kind kind, AM_ViewMan* viewMan, const char* headline, const char* message) {
    notices.push_back(Notice{kind, headline != nullptr ? headline : "", message != nullptr ? message : ""});
    return new TestBox(viewMan, "notice" + std::to_string(notices.size()), &boxLog);
}

ScriptedDialogs::ScriptedDialogs() { AM_Platform::setNativeDialogs(this); }

ScriptedDialogs::~ScriptedDialogs() { AM_Platform::setNativeDialogs(nullptr); }

std::optional<int> ScriptedDialogs::messageBox(const std::string& title, const std::string& text, int, int) {
    calls.push_back(title + "|" + text);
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

}  // namespace vexa_test
