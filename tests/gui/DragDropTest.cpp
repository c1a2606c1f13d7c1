/*
 * Exercises the drag-and-drop framework around AM_ViewMan: the rule that picks a drop effect,
 * drags begun inside the editor, drags arriving from outside, and clipboard items whose files are
 * only promised. The doubles for the drop target, the source, the feedback display and the archive
 * receiver append text lines from their callbacks to one shared Journal. Tests compare that list,
 * so the order of calls is checked as well as their presence. The DragDrop fixture builds a small
 * control tree and drives it through beginDragSource, trackDragSource and finishDragSource, or
 * through handleExternalDrag. The clipboard tests at the end work without a view manager.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "gui/AM_DragDrop.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewHooks.h"
#include "gui/AM_ViewMan.h"
#include "platform/AM_EditorWindow.h"
#include "platform/AM_HeadlessWindow.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

using AM_DragDrop::Session;
using Strings = std::vector<std::string>;

// ---- the effect rule

TEST(DropEffect, ChosenFromTheProposalTheSourceAllowsVolumesAndControl) {
    // allowed and proposed are sets of effect bits; effect is the one bit expected, or 0 when the
    // sets share nothing. Move order applies when exactly one of sameVolume and control is true,
    // copy order otherwise. For 63 and 48 the common bits are 32 and 16, so move order gives 32
    // and copy order gives 16.
    struct Case {
        int32_t allowed, proposed;
        bool sameVolume, control;
        int32_t effect;
    };
    const Case cases[] = {
        {6, 6, true, false, 2},     // same volume: move first
        {6, 6, false, false, 4},    // another volume: copy first
        {6, 6, true, true, 4},      // Control on the same volume: copy
        {6, 6, false, true, 2},     // Control and another volume cancel out: move
        {4, 6, true, false, 4},     // only what the source allows
        {2, 4, true, false, 0},     // nothing in common
        {63, 48, true, false, 32},  // move order: 32 before 16
        {63, 48, false, false, 16}, // copy order: 16 before 32
        {63, 9, true, false, 1},    // 8 (link) is never chosen
        {7, 7, false, false, 4},
        {7, 1, true, true, 1},
        {0, 7, true, false, 0},     // a source that allows nothing
    };
    for (const Case& c : cases) {
        // Control is not an argument of the rule. It travels in the session's key state, which the
        // constructor derives from the modifier bits given here.
        Session session(nullptr, c.control ? AM_ViewControl::kControl : 0u);
        session.setAllowedEffects(c.allowed);
        DropFeedback feedback;
        // 99 is the result of no row, so a rule that left the feedback untouched would fail even
        // where 0 is expected.
        feedback.effect = 99;
        EXPECT_EQ(Session::chooseDropEffect(feedback, session, c.proposed, c.sameVolume), c.effect)
            << c.allowed << " " << c.proposed << " " << c.sameVolume << " " << c.control;
        // The chosen effect has to arrive in three places: the return value, the session and the
        // feedback. Receivers below ignore the return value and rely on the other two.
        EXPECT_EQ(session.getEffect(), c.effect);
        EXPECT_EQ(feedback.effect, c.effect);
    }
    // The modifier bits are given as plain numbers, so this pins the mapping from input bits to
    // drag-and-drop key bits and not just the names.
    EXPECT_EQ(Session(nullptr, 1u | 4u | 8u).getKeys(), AM_DragDrop::kKeyShift | AM_DragDrop::kKeyControl | AM_DragDrop::kKeyAlt);
    EXPECT_EQ(Session(nullptr, 2u).getKeys(), 0);  // the right button is no key
}

// ---- test objects

struct Journal {
    // Lines in call order. The doubles hold a reference to the journal, so it has to outlive the
    // controls and receivers that write to it, destructors included.
    Strings calls;
};

// Renders a session as "type:paths" pairs in item order, separated by spaces. One item of type 3
// with two paths followed by one of type 5 with one path gives "3:2 5:1"; a session without items
// gives an empty string.
std::string kindsOf(const Session& session) {
    std::string text;
    for (const AM_Clipboard::Item& item : session.getItems())
        text += (text.empty() ? "" : " ") + std::to_string(item.getContentType()) + ":" + std::to_string(item.getNumPaths());
    return text;
}

// Accepts whatever is dropped and records the calls. The tag is the prefix of its lines, "T" in
// the fixture.
class DropTarget : public AM_ViewControl, public AM_DragDrop::Receiver {
public:
    DropTarget(AM_ViewMan* viewMan, AM_Rect bounds, Journal& journal, std::string tag)
        : AM_ViewControl(viewMan, bounds), journal_(journal), tag_(std::move(tag)) {}
    void dragEntered(Session&) override { journal_.calls.push_back(tag_ + ":enter"); }
    DropFeedback dragHover(Session& session) override {
        journal_.calls.push_back(tag_ + ":hover");
        DropFeedback feedback;
        // The placeholder stays as it is: the expected feedback lines contain '%1' literally, so
        // nothing on the way to the display may expand it.
        feedback.message = "copy '%1'";
        // Proposes move and copy as if on the same volume. With a source that allows both and no
        // Control key the result is 2, the number in the "61 2" lines.
        Session::chooseDropEffect(feedback, session, 6, true);
        return feedback;
    }
    void dragExited(Session&) override { journal_.calls.push_back(tag_ + ":exit"); }
    bool drop(Session& session) override {
        journal_.calls.push_back(tag_ + ":drop " + kindsOf(session));
        return true;
    }

private:
    Journal& journal_;
    std::string tag_;
};

// Overrides only the alias names.
class AliasTarget : public AM_ViewControl, public AM_DragDrop::Receiver {
public:
    AliasTarget(AM_ViewMan* viewMan, AM_Rect bounds) : AM_ViewControl(viewMan, bounds) {}
    // Fills the feedback it is handed instead of returning one. It proposes only copy (4), so a
    // source allowing 6 ends up with 4 although the volume is the same.
    void getDropFeedback(DropFeedback& feedback, Session& session) override {
        ++feedbacks;
        feedback.insert = "alias";
        Session::chooseDropEffect(feedback, session, 4, true);
    }
    // The increment comes first, so the result is true from the first call on and the drop is
    // accepted.
    bool acceptDrop(Session&) override { return ++accepts > 0; }
    int feedbacks = 0, accepts = 0;
};

class DragSource : public AM_ViewControl, public AM_Clipboard::Initiator {
public:
    DragSource(AM_ViewMan* viewMan, AM_Rect bounds, Journal& journal) : AM_ViewControl(viewMan, bounds), journal_(journal) {}
    int32_t getItems(std::vector<AM_Clipboard::Item>& items) override {
        // One item holding two paths, which the drop line shows as "3:2" and the finished line as
        // a count of 1.
        items.emplace_back(AM_Clipboard::patch, std::vector<fs::path>{"/presets/A.h2p", "/presets/B.h2p"});
        return 1;
    }
    int32_t getAllowedEffects() override { return AM_DragDrop::kEffectMove | AM_DragDrop::kEffectCopy; }
    // Records the number of items, the final effect and whether the drag was cancelled: "finished
    // 1 2" after a move, "finished 1 0 cancelled" after Escape.
    void finished(std::vector<AM_Clipboard::Item>& items, int32_t effect, bool cancelled) override {
        journal_.calls.push_back("finished " + std::to_string(items.size()) + " " + std::to_string(effect) +
                                 (cancelled ? " cancelled" : ""));
    }

private:
    Journal& journal_;
};

// Stands in for the editor's text display. It is registered as a display listener and turns drag
// feedback into journal lines; other messages go on to the base class.
class Display : public AM_ViewControl {
public:
    Display(AM_ViewMan* viewMan, AM_Rect bounds, Journal& journal) : AM_ViewControl(viewMan, bounds), journal_(journal) {}
    void receiveMessage(AM_Object* sender, int32_t message, int32_t argument, void* record) override {
        if (message == AM_DragDrop::kDragFeedbackMessage) {
            const auto* feedback = static_cast<const DropFeedback*>(record);
            // The line starts with the fixed text "61", then the effect and the message. Tests
            // that do not care about feedback filter on that prefix, so it must stay the same in
            // both places.
            journal_.calls.push_back("61 " + std::to_string(argument) + " " + feedback->message);
            return;
        }
        AM_ViewControl::receiveMessage(sender, message, argument, record);
    }

private:
    Journal& journal_;
};

// The archive receiver of the sound-set code, as the framework sees it: a timer client that
// registers itself, and whose worker the test switches on.
class ArchiveDouble : public AM_DragDrop::Receiver, public AM_TimerClient {
public:
    ArchiveDouble(AM_ViewMan* viewMan, Journal& journal) : viewMan_(viewMan), journal_(journal) {
        // Registration in the constructor and removal in the destructor belong together: a client
        // still registered after its deletion would be ticked by the next timer pass.
        viewMan_->registerClient(this);
    }
    ~ArchiveDouble() override {
        viewMan_->unregisterClient(this);
        // The one trace of a deletion. Tests use it to check when the view manager deletes a
        // receiver and whether it does at all.
        journal_.calls.push_back("A:deleted");
    }
    void dragEntered(Session& session) override { journal_.calls.push_back("A:enter " + kindsOf(session)); }
    DropFeedback dragHover(Session& session) override {
        journal_.calls.push_back("A:hover");
        DropFeedback feedback;
        if (worker)
            feedback.message = "operation in progress";
        // With a worker running the proposal is 0, so the effect is 0 whatever the source allows.
        // Otherwise 7 is proposed, which against an allowed 6 on the same volume gives 2.
        Session::chooseDropEffect(feedback, session, worker ? 0 : 7, true);
        return feedback;
    }
    void dragExited(Session&) override { journal_.calls.push_back("A:exit"); }
    bool drop(Session&) override {
        journal_.calls.push_back("A:drop");
        return !worker;
    }
    bool onTimer() override {
        journal_.calls.push_back("A:tick");
        if (releaseOnTimer) {
            // The object releases itself while its own method is still running. The next line and
            // the return still use its members, so the view manager may empty the slot at once but
            // has to put off the deletion until the timer pass is over.
            viewMan_->releaseArchiveReceiver();
            journal_.calls.push_back(viewMan_->getArchiveReceiver() == nullptr ? "slot empty" : "slot held");
        }
        return true;
    }
    // Plays the part of a running background job. The hooks report it to the view manager, and
    // hover and drop refuse while it is set.
    bool worker = false;
    bool releaseOnTimer = false;

private:
    AM_ViewMan* viewMan_;
    Journal& journal_;
};

// Lets the view manager make archive receivers and ask whether one is busy, without knowing their
// class.
class ArchiveHooks : public AM_ArchiveReceiverHooks {
public:
    explicit ArchiveHooks(Journal& journal) : journal_(journal) {}
    AM_DragDrop::Receiver* create(AM_ViewMan* viewMan) override {
        journal_.calls.push_back("A:made");
        // The raw pointer passes to the view manager, which deletes the receiver when it is
        // replaced or released.
        return new ArchiveDouble(viewMan, journal_);
    }
    bool hasRunningWorker(AM_DragDrop::Receiver* receiver) override {
        // The cast holds because the receivers made here and those the tests pass to
        // setArchiveReceiver are all ArchiveDouble objects.
        return static_cast<ArchiveDouble*>(receiver)->worker;
    }

private:
    Journal& journal_;
};

// An editor of 400 x 300: a drag source at (10, 10), a drop target at (100, 10) and a display
// listener; drag-and-drop files in a temporary folder.
class DragDrop : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the process-wide hooks before installing this test's own. TearDown clears them
        // again, because the pointer set next refers to a fixture member that dies with the test.
        AM_ViewHooks::resetForTesting();
        AM_ViewHooks::get().archiveReceivers = &hooks;
        auto* root = new AM_ViewControl(&viewMan, AM_Rect{0, 0, 400, 300});
        viewMan.setRootControl(root);
        source = new DragSource(&viewMan, AM_Rect{10, 10, 50, 50}, journal);
        target = new DropTarget(&viewMan, AM_Rect{100, 10, 100, 100}, journal, "T");
        auto* display = new Display(&viewMan, AM_Rect{300, 250, 50, 20}, journal);
        // The order of the children matters: deleting a node takes its later siblings along, so a
        // test that deletes the source or the target has to unlink it first.
        root->addChild(source);
        root->addChild(target);
        root->addChild(display);
        viewMan.addDisplayListener(display);

        // One path for each routing case: a sound-set archive, a folder with config.json, a folder
        // without it, and two presets that differ in their #cm line and are expected as item types
        // 3 and 5.
        files.write("Set.ovra-soundset", "PK");
        files.write("WithConfig/config.json", "{}");
        fs::create_directories(files.path() / "Plain");
        files.write("Patch.h2p", "#AM=VexaKT\n#cm=main\n");
        files.write("Osc.h2p", "#AM=VexaKT\n#cm=OSC1\n");
    }
    void TearDown() override { AM_ViewHooks::resetForTesting(); }

    std::string file(const char* name) const { return (files.path() / name).string(); }
    // Sends one event as the platform window would and returns the resulting effect. The default
    // point (150, 50) lies inside the drop target, which covers x 100 to 200 and y 10 to 110. The
    // source allows copy and move.
    int32_t external(AM_Platform::WindowEvent::Kind kind, const Strings& paths = {}, float x = 150, float y = 50) {
        AM_Platform::WindowEvent event;
        event.kind = kind;
        event.x = x;
        event.y = y;
        event.paths = paths;
        event.action = AM_DragDrop::kEffectCopy | AM_DragDrop::kEffectMove;
        return viewMan.handleExternalDrag(event);
    }

    // Members are destroyed in reverse order, so the view manager goes first while the journal,
    // the hooks and the files still exist. Moving the journal below it would leave destructors
    // writing to a dead object.
    Journal journal;
    ArchiveHooks hooks{journal};
    vexa_test::TempFolder files{"vexa-drag"};
    AM_ViewMan viewMan;
    // Owned by the control tree; these pointers are for the tests' convenience and dangle once a
    // test deletes the control.
    DragSource* source = nullptr;
    DropTarget* target = nullptr;
};

// ---- inside drags

TEST_F(DragDrop, InsideDragsStartAfterQuarterSecondAndTenPixelsAndEndOnce) {
    enum Op { Move, Release, Escape };
    struct Step {
        Op op;
        float x, y;
        uint32_t timeMs;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        Strings calls;
    };
    // Each row presses at (20, 20) at time 1000. In "drop" the move at 1100 is too early and too
    // short; the one at 1300 is 300 ms and 30 pixels away and starts the drag over no receiver.
    // The release hovers once more before dropping. "short move" gets about 8 pixels away at most
    // and "early release" ends after 240 ms, so neither starts a drag and not even finished is
    // called.
    const Row rows[] = {
        {"drop",
         {{Move, 25, 20, 1100}, {Move, 50, 20, 1300}, {Move, 120, 30, 1350}, {Release, 120, 30, 1400}},
         {"61 0 Not Allowed", "T:enter", "T:hover", "61 2 copy '%1'", "T:hover", "61 2 copy '%1'", "T:drop 3:2",
          "finished 1 2"}},
        {"escape",
         {{Move, 50, 20, 1300}, {Move, 120, 30, 1350}, {Escape, 0, 0, 1400}, {Release, 120, 30, 1450}},
         {"61 0 Not Allowed", "T:enter", "T:hover", "61 2 copy '%1'", "T:exit", "finished 1 0 cancelled"}},
        {"released over nothing", {{Move, 50, 20, 1300}, {Release, 250, 200, 1400}},
         {"61 0 Not Allowed", "61 0 Not Allowed", "finished 1 0 cancelled"}},
        {"short move", {{Move, 25, 25, 1500}, {Move, 27, 24, 2000}, {Release, 27, 24, 2100}}, {}},
        {"early release", {{Move, 120, 30, 1100}, {Move, 150, 30, 1200}, {Release, 150, 30, 1240}}, {}},
    };
    for (const Row& row : rows) {
        journal.calls.clear();
        // beginDragSource takes no time, so the moment of the press has to be set beforehand; the
        // quarter second counts from it.
        viewMan.setInputEventState(1000, 0);
        viewMan.beginDragSource(source, vec2{20, 20});
        EXPECT_TRUE(viewMan.isDragArmed());
        for (const Step& step : row.steps) {
            if (step.op == Move)
                viewMan.trackDragSource(vec2{step.x, step.y}, 0, step.timeMs);
            else if (step.op == Release)
                viewMan.finishDragSource(vec2{step.x, step.y}, 0, step.timeMs);
            else
                viewMan.cancelDrag();
        }
        // In the "escape" row a release follows the cancel. The list still holds a single finished
        // line, because a drag that has ended ignores the release.
        EXPECT_EQ(journal.calls, row.calls) << row.name;
        EXPECT_FALSE(viewMan.isDragging()) << row.name;
        // Checked for the rows without a drag too: a press that never became one must not stay
        // armed and start a drag on a later move.
        EXPECT_FALSE(viewMan.isDragArmed()) << row.name;
    }
}

TEST_F(DragDrop, ReceiversOverridingOnlyTheAliasesAreCalled) {
    auto* alias = new AliasTarget(&viewMan, AM_Rect{0, 150, 100, 100});
    viewMan.getRootControl()->addChild(alias);
    // The point (50, 200) lies in the added control, outside the fixture's target.
    EXPECT_EQ(external(AM_Platform::WindowEvent::DragEnter, {file("Patch.h2p")}, 50, 200), AM_DragDrop::kEffectCopy);
    EXPECT_EQ(viewMan.getDragFeedback().insert, "alias");
    EXPECT_EQ(external(AM_Platform::WindowEvent::Drop, {}, 50, 200), AM_DragDrop::kEffectCopy);
    // Still one after the drop: a drop from outside at the point of the enter uses the feedback
    // already obtained, whereas the release of an inside drag asks again.
    EXPECT_EQ(alias->feedbacks, 1);
    EXPECT_EQ(alias->accepts, 1);
}

// Fails in both steps of a drag, to show that exceptions from a receiver do not leave the view
// manager.
class ThrowingTarget : public AM_ViewControl, public AM_DragDrop::Receiver {
public:
    ThrowingTarget(AM_ViewMan* viewMan, AM_Rect bounds) : AM_ViewControl(viewMan, bounds) {}
    DropFeedback dragHover(Session& session) override {
        DropFeedback feedback;
        // Choosing before throwing matters: the session already holds copy when the exception
        // leaves, so the view manager has to set the effect back to 0 itself.
        Session::chooseDropEffect(feedback, session, 4, true);
        throw std::runtime_error("hover broke");
    }
    bool drop(Session&) override { throw std::runtime_error("drop broke"); }
};

TEST_F(DragDrop, WhatAReceiverThrowsIsLoggedAndRefusesTheDrop) {
    viewMan.getRootControl()->addChild(new ThrowingTarget(&viewMan, AM_Rect{0, 150, 100, 100}));
    vexa_test::LogCapture log;
    EXPECT_EQ(external(AM_Platform::WindowEvent::DragEnter, {file("Patch.h2p")}, 50, 200), 0);
    EXPECT_EQ(viewMan.getDragFeedback().message, "Not Allowed");
    EXPECT_EQ(viewMan.getDragSession()->getEffect(), 0);
    // drop is called although the hover was refused, as the second log line proves. A receiver
    // therefore cannot count on a refused hover to keep drop from being called.
    EXPECT_EQ(external(AM_Platform::WindowEvent::Drop, {}, 50, 200), 0);
    EXPECT_TRUE(log.hasLine("ERROR: drop target failed in dragHover: hover broke"));
    EXPECT_TRUE(log.hasLine("ERROR: drop target failed in drop: drop broke"));
    EXPECT_FALSE(viewMan.isDragging());
}

// ---- drags from outside

TEST_F(DragDrop, SoundSetDragsGoToTheArchiveReceiverOthersToTheControlUnderThePointer) {
    using K = AM_Platform::WindowEvent;
    struct Row {
        const char* name;
        Strings paths;
        Strings hover, drop, exit;  // calls after enter and over, after the drop, after a leave
    };
    // A single sound set among the paths sends the whole session, presets included, to the archive
    // receiver. A folder has type 1 either way, so its contents decide the route. Paths of one
    // type are gathered into one item and duplicates count: Patch, Osc, Patch becomes "3:2 5:1".
    const Row rows[] = {
        {"archive", {"Set.ovra-soundset"}, {"A:made", "A:enter 10:1", "A:hover"}, {"A:drop"}, {"A:exit"}},
        {"folder with config.json", {"WithConfig"}, {"A:made", "A:enter 1:1", "A:hover"}, {"A:drop"}, {"A:exit"}},
        {"folder without", {"Plain"}, {"T:enter", "T:hover"}, {"T:drop 1:1"}, {"T:exit"}},
        {"presets of two kinds", {"Patch.h2p", "Osc.h2p", "Patch.h2p"}, {"T:enter", "T:hover"}, {"T:drop 3:2 5:1"}, {"T:exit"}},
        {"archive with a preset", {"Patch.h2p", "Set.ovra-soundset"}, {"A:made", "A:enter 3:1 10:1", "A:hover"}, {"A:drop"}, {"A:exit"}},
    };
    for (const bool dropIt : {true, false}) {
        for (const Row& row : rows) {
            Strings paths;
            for (const std::string& p : row.paths)
                paths.push_back(file(p.c_str()));
            journal.calls.clear();
            external(K::DragEnter, paths);
            Strings hover;
            // A receiver held from an earlier row is deleted during this enter, so whether
            // "A:deleted" appears depends on the row before. It is left out here together with the
            // feedback lines.
            for (const std::string& call : journal.calls)
                if (call.rfind("61", 0) != 0 && call != "A:deleted")
                    hover.push_back(call);
            EXPECT_EQ(hover, row.hover) << row.name;
            journal.calls.clear();
            external(dropIt ? K::Drop : K::DragLeave);
            Strings after;
            // "A:deleted" is not filtered this time: neither a drop nor a leave may delete the
            // archive receiver, and a row would fail if one did.
            for (const std::string& call : journal.calls)
                if (call.rfind("61", 0) != 0 && call != "T:hover")
                    after.push_back(call);
            EXPECT_EQ(after, dropIt ? row.drop : row.exit) << row.name;
            EXPECT_FALSE(viewMan.isDragging());
        }
    }
    // A drag that is no sound set deletes the held receiver.
    external(K::DragEnter, {file("Set.ovra-soundset")});
    external(K::DragLeave);
    journal.calls.clear();
    external(K::DragEnter, {file("Plain")});
    EXPECT_EQ(viewMan.getArchiveReceiver(), nullptr);
    // The deletion has to be the first line, ahead of the calls to the new target.
    EXPECT_EQ(journal.calls.front(), "A:deleted");
    external(K::DragLeave);
}

TEST_F(DragDrop, AReceiverWithARunningWorkerStaysAndOneReleasedFromItsTimerGoesAtTheEndOfThePass) {
    using K = AM_Platform::WindowEvent;
    external(K::DragEnter, {file("Set.ovra-soundset")});
    external(K::DragLeave);
    auto* held = static_cast<ArchiveDouble*>(viewMan.getArchiveReceiver());
    // Stops the test before the pointer is used: the receiver must still be held after the leave.
    ASSERT_NE(held, nullptr);
    held->worker = true;

    // Neither a drag of something else nor a new sound-set drag replaces it; it gets the drag.
    journal.calls.clear();
    // The pointer is over the drop target, yet the busy receiver gets the plain folder and refuses
    // it with effect 0.
    EXPECT_EQ(external(K::DragEnter, {file("Plain")}), 0);
    EXPECT_EQ(viewMan.getArchiveReceiver(), held);
    EXPECT_EQ(external(K::Drop), 0);
    external(K::DragEnter, {file("Set.ovra-soundset")});
    external(K::DragLeave);
    EXPECT_EQ(viewMan.getArchiveReceiver(), held);
    // There is no "A:made", "A:deleted" or "T:" line in between, so the same object handled both
    // drags.
    EXPECT_EQ(journal.calls, (Strings{"A:enter 1:1", "A:hover", "61 0 operation in progress", "A:drop", "A:enter 10:1",
                                      "A:hover", "61 0 operation in progress", "A:exit"}));

    // Nor does setArchiveReceiver: the new one is deleted.
    vexa_test::LogCapture log;
    journal.calls.clear();
    // Ownership passes even when the call returns false: the refused receiver is deleted inside
    // it, so the caller must not keep or delete the pointer.
    EXPECT_FALSE(viewMan.setArchiveReceiver(new ArchiveDouble(&viewMan, journal)));
    EXPECT_EQ(viewMan.getArchiveReceiver(), held);
    EXPECT_EQ(journal.calls, Strings{"A:deleted"});
    EXPECT_TRUE(log.has("the new archive receiver is refused"));

    // Finished: it releases itself from its own timer and is deleted after the pass.
    held->worker = false;
    held->releaseOnTimer = true;
    journal.calls.clear();
    viewMan.runTimerClients();
    // "slot empty" is written from within the tick and "A:deleted" after it, which shows the
    // order: the slot is cleared at once, the object goes when the pass is done.
    EXPECT_EQ(journal.calls, (Strings{"A:tick", "slot empty", "A:deleted"}));
    journal.calls.clear();
    // A second pass must not tick the deleted receiver; a stray "A:tick" would show up in the list
    // compared below.
    viewMan.runTimerClients();
    external(K::DragEnter, {file("Plain")});
    external(K::Drop);
    EXPECT_EQ(journal.calls, (Strings{"T:enter", "T:hover", "61 2 copy '%1'", "T:drop 1:1"}));

    // With no worker running, setArchiveReceiver replaces the held receiver.
    auto* chosen = new ArchiveDouble(&viewMan, journal);
    EXPECT_TRUE(viewMan.setArchiveReceiver(chosen));
    EXPECT_EQ(viewMan.getArchiveReceiver(), chosen);
}

TEST_F(DragDrop, BadDropsAreRefusedWithALogLineAndLeaveNoDragBehind) {
    using K = AM_Platform::WindowEvent;
    vexa_test::QuietLog quiet;  // 10000 lines
    vexa_test::LogCapture log(false);
    Strings many;
    for (int i = 0; i < 10000; ++i)
        many.push_back(file("Missing") + "/" + std::to_string(i) + ".h2p");
    // The one good path follows 10000 missing ones, so giving up early on a long list would lose
    // it.
    many.push_back(file("Patch.h2p"));
    many.push_back(file("Osc") + "\n.h2p");
    many.push_back("");
    journal.calls.clear();
    EXPECT_EQ(external(K::DragEnter, many), AM_DragDrop::kEffectMove);
    // The missing and malformed paths leave no item behind, not even an empty one.
    EXPECT_EQ(kindsOf(*viewMan.getDragSession()), "3:1");
    // 9999 is the last missing path, so the log is not cut off after the first few.
    EXPECT_TRUE(log.has("can't find file path:" + file("Missing") + "/9999.h2p"));
    EXPECT_EQ(log.occurrences("a path with control characters is refused"), 2);

    // A leave during a hover, an enter without a drop, and a drop of nothing.
    external(K::DragOver);
    external(K::DragLeave);
    EXPECT_FALSE(viewMan.isDragging());
    external(K::DragEnter, {file("Patch.h2p")});
    EXPECT_TRUE(viewMan.isDragging());
    viewMan.setInputEventState(5000, 0);
    viewMan.beginDragSource(source, vec2{20, 20});  // the next drag ends the forgotten one
    EXPECT_TRUE(viewMan.isDragArmed());
    // Ending the forgotten drag still tells the target, which would otherwise keep showing that
    // something hovers over it.
    EXPECT_EQ(journal.calls.back(), "T:exit");
    viewMan.cancelDrag();
    // A drop without an enter before it, bringing its own paths. As its only path is missing,
    // nothing is left to drop and no session may remain.
    EXPECT_EQ(external(K::Drop, {file("Missing")}), AM_DragDrop::kEffectNone);
    EXPECT_FALSE(viewMan.isDragging());
}

TEST_F(DragDrop, ADeletedTargetOrSourceIsNotCalledAgain) {
    viewMan.setInputEventState(0, 0);
    viewMan.beginDragSource(source, vec2{20, 20});
    // At 400 ms and about 100 pixels from the press this move both starts the drag and enters the
    // target, so the view manager now remembers the target about to be deleted.
    viewMan.trackDragSource(vec2{120, 30}, 0, 400);
    target->unlink();  // deleting a tree node takes its later siblings along
    delete target;
    journal.calls.clear();
    viewMan.trackDragSource(vec2{121, 30}, 0, 450);
    viewMan.finishDragSource(vec2{121, 30}, 0, 500);
    // No "T:exit" and no "T:drop": the deleted target is forgotten, and the release over the empty
    // place finishes the drag as cancelled.
    EXPECT_EQ(journal.calls, (Strings{"61 0 Not Allowed", "61 0 Not Allowed", "finished 1 0 cancelled"}));

    viewMan.beginDragSource(source, vec2{20, 20});
    viewMan.trackDragSource(vec2{50, 50}, 0, 900);
    source->unlink();
    delete source;
    journal.calls.clear();
    // With the source gone the drag ends at the next move, which reports false. Nothing is
    // journalled: there is no one left to call finished on, and no feedback is sent.
    EXPECT_FALSE(viewMan.trackDragSource(vec2{60, 60}, 0, 950));
    EXPECT_FALSE(viewMan.isDragging());
    EXPECT_TRUE(journal.calls.empty());
}

// ---- items and promises

class ArchivePromiser : public AM_Clipboard::Promiser {
public:
    // Creates an empty archive in the destination folder and returns its path, so a promise
    // becomes a real file only when the paths are asked for.
    std::vector<fs::path> providePaths(const AM_Clipboard::Item&, const fs::path& destination) override {
        ++calls;
        const fs::path archive = destination / "Presets.zip";
        std::FILE* f = std::fopen(archive.c_str(), "w");
        if (f != nullptr)
            std::fclose(f);
        return {archive};
    }
    int calls = 0;
};

// Fills the listener argument the headless window needs; the drag test looks at the window itself,
// not at its events.
class NoWindowEvents : public AM_Platform::WindowListener {
    void onWindowEvent(const AM_Platform::WindowEvent&) override {}
    int32_t onDragFeedback(const AM_Platform::WindowEvent&) override { return 0; }
};

TEST(ClipboardItem, PathsCountsAndPromises) {
    const AM_Clipboard::Item plain(AM_Clipboard::patch, std::vector<fs::path>{"/a", "/b"});
    EXPECT_EQ(plain.getNumPaths(), 2);
    // For an item with real paths the destination plays no part.
    EXPECT_EQ(plain.getPaths("/anywhere").size(), 2u);
    ArchivePromiser promiser;
    AM_Clipboard::Item promised(AM_Clipboard::zipArchive, &promiser);
    EXPECT_TRUE(promised.isPromised());
    // An unresolved promise counts as one path, although no file exists yet.
    EXPECT_EQ(promised.getNumPaths(), 1);
    // Without a file there is no volume to compare, so the answer is "unknown" rather than false.
    EXPECT_FALSE(promised.isOnSameVolume("/").has_value());
    AM_Clipboard::Item other = plain;
    other.setKind(2);
    // Changing the kind of the copy drops its paths from the count: 2 becomes 0.
    EXPECT_EQ(other.getNumPaths(), 0);
    // A promise with neither a promiser nor a recorded path cannot be resolved and throws.
    AM_Clipboard::Item broken(AM_Clipboard::zipArchive, nullptr);
    EXPECT_THROW(broken.getPaths("/tmp"), AM_Exception);
    vexa_test::TempFolder folder;
    const fs::path made = folder.write("Made.zip", "PK");
    broken.setUser("PromisedPath", made.string());
    EXPECT_EQ(broken.getPaths("/tmp"), std::vector<fs::path>{made});  // the recorded path applies
    const AM_Clipboard::Item here(AM_Clipboard::patch, std::vector<fs::path>{made});
    // The result is an optional, and an empty one equals neither true nor false, so these two
    // checks also demand that the volume could be determined.
    EXPECT_EQ(here.isOnSameVolume(folder.path()), true);
    // On Linux /proc is a file system of its own, so it differs from the volume of any temporary
    // folder.
    EXPECT_EQ(here.isOnSameVolume("/proc"), false);
}

TEST(ClipboardItem, PromisesResolveIntoTheEmptiedPromiseFolderOnlyWhenItIsOurs) {
    vexa_test::TempFolder temp;
    const char* oldTemp = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may become invalid with the setenv below; afterwards
    // oldTemp only tells whether the variable was set.
    const std::string saved = oldTemp != nullptr ? oldTemp : "";
    setenv("TMPDIR", temp.path().c_str(), 1);
    const fs::path folder = AM_Clipboard::promiseFolder();
    EXPECT_EQ(folder, temp.path() / "com.ovra.clipboard-promises");
    // Makes the promise folder exist with old content before the drag, so the test can see that it
    // gets emptied.
    temp.write("com.ovra.clipboard-promises/stale.txt", "old");

    ArchivePromiser promiser;
    AM_DragDrop::Session session;
    session.setAllowedEffects(AM_DragDrop::kEffectCopy);
    session.getItems().emplace_back(AM_Clipboard::zipArchive, &promiser);
    session.getItems().emplace_back(AM_Clipboard::patch, std::vector<fs::path>{"/presets/A.h2p"});
    NoWindowEvents listener;
    AM_Platform::HeadlessWindow window(100, 100, listener);
    AM_DragDrop::SessionCore::startDrag(session, window);
    ASSERT_EQ(window.startedDrags().size(), 1u);
    // The promised file is resolved into the folder, the plain path is passed through, and the
    // order of the items is kept.
    EXPECT_EQ(window.startedDrags()[0], (Strings{(folder / "Presets.zip").string(), "/presets/A.h2p"}));
    EXPECT_FALSE(fs::exists(folder / "stale.txt"));
    struct stat info {};
    // lstat does not follow links, so the mode checked is that of the folder itself. Only its
    // owner may have access.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(window.getCursor(), AM_Platform::kCursorArrow);

    // A link in its place is refused and what it points to is left alone.
    vexa_test::LogCapture log;
    // The name has to be free before a link can be created under it.
    fs::remove_all(folder);
    const fs::path elsewhere = temp.write("elsewhere/keep.txt", "keep").parent_path();
    fs::create_directory_symlink(elsewhere, folder);
    EXPECT_FALSE(AM_Clipboard::preparePromiseFolder().has_value());
    EXPECT_TRUE(log.has("ERROR: promise folder '" + folder.string() + "' is a link, refused"));
    EXPECT_TRUE(fs::exists(elsewhere / "keep.txt"));
    // The second item has an ordinary path, but one promise that cannot be resolved stops the
    // whole drag: the window's count stays at 1.
    EXPECT_EQ(AM_DragDrop::SessionCore::startDrag(session, window), 0);
    EXPECT_EQ(window.startedDrags().size(), 1u);
    EXPECT_TRUE(log.has("Error: data object could not be created"));

    // So is a folder of another user.
    fs::path foreign = "/";
    // For an ordinary user "/" already belongs to someone else. Root owns it, so root makes a
    // folder and gives it to another user id instead.
    if (::geteuid() == 0) {
        foreign = temp.path() / "foreign";
        fs::create_directory(foreign);
        temp.write("foreign/theirs.txt", "theirs");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    }
    EXPECT_FALSE(AM_Clipboard::preparePromiseFolder(foreign).has_value());
    EXPECT_TRUE(log.has("ERROR: promise folder '" + foreign.string() + "' belongs to another user, refused"));
    if (::geteuid() == 0) {
        EXPECT_TRUE(fs::exists(foreign / "theirs.txt"));
    }
    // The environment belongs to the whole process, so later tests would otherwise use a deleted
    // folder. An unset variable is unset again, not left empty.
    if (oldTemp != nullptr)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
