#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/AM_Undo.h"
#include "support/LogCapture.h"

namespace {

// A value somewhere (a parameter, say) and an entry that captures it when made, takes the value
// after the gesture when the group is committed, and logs what it restores.
struct Value {
    int32_t v = 0;
    std::vector<std::string>* journal = nullptr;
};

class ValueUndo : public AM_UndoEntry {
public:
    ValueUndo(std::string name, Value& value) : AM_UndoEntry(std::move(name)), value_(value), before_(value.v) {}

protected:
    bool hasChangedSelf() override {
        after_ = value_.v;
        return after_ != before_;
    }
    void undo() override { restore(before_, "undo "); }
    void redo() override { restore(after_, "redo "); }

private:
    void restore(int32_t to, const char* what) {
        value_.v = to;
        if (value_.journal != nullptr)
            value_.journal->push_back(what + getName());
    }
    Value& value_;
    int32_t before_, after_ = 0;
};

std::unique_ptr<AM_UndoEntry> entry(const std::string& name, Value& value) { return std::make_unique<ValueUndo>(name, value); }

TEST(Undo, AGroupRestoresItsEntriesInReverseAndRedoesThemInOrder) {
    std::vector<std::string> journal;
    Value a{1, &journal}, b{10, &journal}, c{100, &journal};
    AM_UndoStack stack;
    stack.addUndo(entry("A", a));
    auto withChild = entry("B", b);
    withChild->addChild(entry("C", c));
    stack.addUndo(std::move(withChild));
    a.v = 2, b.v = 20, c.v = 200;
    stack.commitUndo();
    ASSERT_TRUE(stack.canUndo());
    EXPECT_EQ(stack.getUndoName(0), "A");
    EXPECT_EQ(stack.getUndoName(1), "");

    EXPECT_TRUE(stack.undo());
    EXPECT_EQ(journal, (std::vector<std::string>{"undo C", "undo B", "undo A"}));
    EXPECT_EQ(a.v + b.v + c.v, 111);
    EXPECT_FALSE(stack.canUndo());
    EXPECT_FALSE(stack.undo());
    journal.clear();
    EXPECT_TRUE(stack.redo());
    EXPECT_EQ(journal, (std::vector<std::string>{"redo A", "redo B", "redo C"}));
    EXPECT_EQ(a.v + b.v + c.v, 222);
    EXPECT_FALSE(stack.redo());
}

TEST(Undo, CommitRules) {
    Value v;
    {  // an unchanged group is discarded; a child's change keeps its group
        AM_UndoStack stack;
        stack.addUndo(entry("Same", v));
        stack.commitUndo();
        EXPECT_EQ(stack.getGroupCount(), 0);
        Value other;
        auto parent = entry("Parent", v);
        parent->addChild(entry("Child", other));
        stack.addUndo(std::move(parent));
        other.v = 5;
        stack.commitUndo();
        EXPECT_EQ(stack.getGroupCount(), 1);
    }
    {  // five wheel steps of one gesture make one group
        AM_UndoStack stack;
        for (int32_t step = 0; step < 5; ++step) {
            if (!stack.getWheelUndoFlag()) {
                stack.addUndo(entry("Change Parameter", v));
                stack.setWheelUndoFlag(true);
            }
            ++v.v;
        }
        stack.commitUndo();
        EXPECT_FALSE(stack.getWheelUndoFlag());
        EXPECT_EQ(stack.getGroupCount(), 1);
        stack.undo();
        EXPECT_EQ(v.v, 0);
    }
    {  // a commit after an undo drops the redo groups
        AM_UndoStack stack;
        for (int32_t i = 1; i <= 3; ++i) {
            stack.addUndo(entry("Step " + std::to_string(i), v));
            v.v = i;
            stack.commitUndo();
        }
        stack.undo();
        stack.undo();
        EXPECT_TRUE(stack.canRedo());
        stack.addUndo(entry("Fresh", v));
        v.v = 42;
        stack.commitUndo();
        EXPECT_FALSE(stack.canRedo());
        EXPECT_EQ(stack.getGroupCount(), 2);
        EXPECT_EQ(stack.getUndoName(0), "Fresh");
        EXPECT_EQ(stack.getUndoName(1), "Step 1");
    }
    {  // 101 groups keep the newest 100
        AM_UndoStack stack;
        v.v = 0;
        for (int32_t i = 1; i <= 101; ++i) {
            stack.addUndo(entry("Step " + std::to_string(i), v));
            v.v = i;
            stack.commitUndo();
        }
        EXPECT_EQ(stack.getGroupCount(), AM_UndoStack::kMaximumGroups);
        EXPECT_EQ(stack.getUndoName(99), "Step 2");
        while (stack.undo()) {
        }
        EXPECT_EQ(v.v, 1);  // the oldest group is gone
    }
    {  // undo commits a pending group first; a null entry is logged and ignored
        vexa_test::LogCapture log;
        AM_UndoStack stack;
        stack.addUndo(nullptr);
        EXPECT_TRUE(log.has("AM_ViewMan::addUndo: no undo entry"));
        v.v = 0;
        stack.addUndo(entry("Pending", v));
        v.v = 7;
        EXPECT_TRUE(stack.undo());
        EXPECT_EQ(v.v, 0);
        EXPECT_FALSE(stack.hasPendingUndo());
    }
}

// An entry whose restore makes a new entry (as a control's value change would) records nothing.
TEST(Undo, RestoringRecordsNoNewEntries) {
    Value v;
    AM_UndoStack stack;
    struct Echo : AM_UndoEntry {
        Echo(AM_UndoStack& s, Value& value) : AM_UndoEntry("Echo"), stack(s), v(value) {}
        AM_UndoStack& stack;
        Value& v;
        bool hasChangedSelf() override { return true; }
        void undo() override { stack.addUndo(std::make_unique<ValueUndo>("Echoed", v)); }
    };
    stack.addUndo(std::make_unique<Echo>(stack, v));
    stack.commitUndo();
    stack.undo();
    EXPECT_FALSE(stack.hasPendingUndo());
    EXPECT_TRUE(stack.canRedo());
}

// An entry whose store refuses for now: the entries of its group already restored are put back,
// and the history stays where it was until the store takes the restore.
TEST(Undo, ARefusedRestorePutsTheGroupBackAndLeavesTheHistoryWhereItWas) {
    struct Refusing : ValueUndo {
        Refusing(Value& value, const bool& refuse) : ValueUndo("Refusing", value), refuse_(refuse) {}
        bool tryUndo() override { return !refuse_ && ValueUndo::tryUndo(); }
        bool tryRedo() override { return !refuse_ && ValueUndo::tryRedo(); }
        const bool& refuse_;
    };
    std::vector<std::string> journal;
    Value a{1, &journal}, b{10, &journal}, c{100, &journal};
    bool refuse = true;
    AM_UndoStack stack;
    stack.addUndo(std::make_unique<Refusing>(a, refuse));
    auto withChild = entry("B", b);
    withChild->addChild(entry("C", c));
    stack.addUndo(std::move(withChild));
    a.v = 2, b.v = 20, c.v = 200;
    stack.commitUndo();

    vexa_test::LogCapture log;
    EXPECT_FALSE(stack.undo());
    EXPECT_EQ(journal, (std::vector<std::string>{"undo C", "undo B", "redo B", "redo C"}));
    EXPECT_EQ(a.v + b.v + c.v, 222);
    EXPECT_TRUE(stack.canUndo());
    EXPECT_FALSE(stack.canRedo());
    EXPECT_TRUE(log.has("\"Refusing\" was not undone; the undo history stays where it was.")) << log.text();

    refuse = false;
    ASSERT_TRUE(stack.undo());
    EXPECT_EQ(a.v + b.v + c.v, 111);
    refuse = true;
    journal.clear();
    EXPECT_FALSE(stack.redo());
    EXPECT_TRUE(journal.empty()) << "the first entry refused: nothing to put back";
    EXPECT_EQ(a.v + b.v + c.v, 111);
    EXPECT_TRUE(stack.canRedo());
    refuse = false;
    EXPECT_TRUE(stack.redo());
    EXPECT_EQ(a.v + b.v + c.v, 222);
}

}  // namespace
