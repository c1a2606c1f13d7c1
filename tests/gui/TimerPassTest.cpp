// Timer clients that change the client list from inside a pass, and the override aliases of the
// framework's calls.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/AM_Layout.h"
#include "gui/AM_ViewControl.h"
#include "gui/AM_ViewMan.h"
#include "guisupport/EditorHarness.h"
#include "guisupport/GuiTestTypes.h"

namespace {

// Its lifetime is its registration: creating one adds it to the view manager's list and deleting
// it removes it, even in the middle of a pass. That is how the rows below change the list.
struct Client : AM_TimerClient {
    Client(AM_ViewMan& viewMan, std::string name, std::vector<std::string>& calls)
        : viewMan(viewMan), name(std::move(name)), calls(calls) {
        viewMan.registerClient(this);
    }
    ~Client() override { viewMan.unregisterClient(this); }
    bool onTimer() override {
        // The name is recorded before the action runs, because the action may delete this client.
        // Nothing of the object is used after the action returns.
        calls.push_back(name);
        return action ? action() : true;
    }
    AM_ViewMan& viewMan;
    std::string name;
    std::vector<std::string>& calls;
    std::function<bool()> action;
};

TEST(TimerPass, ClientsChangingTheListDuringAPass) {
    // One change to the list: arrange sets the action on one of the clients A, B and C, and the
    // two strings name the clients called in the pass where it happens and in the next one.
    struct Row {
        const char* what;
        std::function<void(std::vector<std::unique_ptr<Client>>&, AM_ViewMan&, std::vector<std::string>&)> arrange;
        std::string firstPass, secondPass;
    };
    const std::vector<Row> rows = {
        {"deletes itself",
         [](auto& clients, auto&, auto&) {
             // reset() leaves an empty slot, so the other clients keep their positions in the
             // vector. A is still recorded, and B must not be skipped because the entry before it
             // vanished.
             clients[0]->action = [&clients] { clients[0].reset(); return true; };
         },
         "A B C", "B C"},
        {"deletes a later client",
         [](auto& clients, auto&, auto&) {
             // C goes before its turn and must not be called any more, not even in the current
             // pass.
             clients[0]->action = [&clients] { clients[2].reset(); return true; };
         },
         "A B", "A B"},
        {"deletes an earlier client",
         [](auto& clients, auto&, auto&) {
             // A has had its turn when C deletes it, so the loss shows only in the second pass.
             clients[2]->action = [&clients] { clients[0].reset(); return true; };
         },
         "A B C", "B C"},
        {"registers another client",
         [](auto& clients, auto& viewMan, auto& calls) {
             clients[1]->action = [&clients, &viewMan, &calls] {
                 // Adds D once: in the second pass the vector already holds four. D is registered
                 // while B runs and gets its first call in the next pass, not in this one.
                 if (clients.size() == 3)
                     clients.push_back(std::make_unique<Client>(viewMan, "D", calls));
                 return true;
             };
         },
         "A B C", "A B C D"},
        {"answers false",
         [](auto& clients, auto&, auto&) { clients[1]->action = [] { return false; }; },
         "A B C", "A C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // viewMan and calls are declared before clients and so outlive them; each client's
        // destructor still unregisters with viewMan.
        AM_ViewMan viewMan;
        std::vector<std::string> calls;
        std::vector<std::unique_ptr<Client>> clients;
        for (const char* name : {"A", "B", "C"})
            clients.push_back(std::make_unique<Client>(viewMan, name, calls));
        row.arrange(clients, viewMan, calls);
        auto pass = [&] {
            calls.clear();
            viewMan.runTimerClients();
            std::string text;
            for (const std::string& c : calls)
                text += (text.empty() ? "" : " ") + c;
            return text;
        };
        EXPECT_EQ(pass(), row.firstPass);
        // The actions stay set and run again here. For "answers false", B was called in the first
        // pass and is missing now, because its answer took it off the list.
        EXPECT_EQ(pass(), row.secondPass);
    }
}

// Types that override only the alias of a framework call.
struct MoveOnly : AM_ViewControl {
    using AM_ViewControl::AM_ViewControl;
    bool mouseEnter(vec2) override { return true; }
    // Keeps the second argument, the one the test compares with the position of the mouse.
    void mouseMove(vec2, vec2 point) override { moves.push_back(point); }
    std::vector<vec2> moves;
};

struct TickOnly : AM_ViewControl {
    TickOnly(AM_ViewMan* viewMan, const AM_Rect& bounds) : AM_ViewControl(viewMan, bounds) {
        initPorts(0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, true);
    }
    void timerTick() override { ++ticks; }
    int32_t ticks = 0;
};

// Not a control but a plain timer client, to show that its alias is reached as well.
struct LayoutTickOnly : AM_LayoutClient {
    void timerTick() override { ++ticks; }
    int32_t ticks = 0;
};

TEST(TimerPass, ATypeOverridingOnlyTheAliasGetsTheFrameworksCall) {
    vexa_test::EditorHarness editor("CONTROL type='Pane' name='Root' bounds='0 0 100 100'\n");
    AM_ViewControl* root = editor.viewMan().getRootControl();
    auto* mover = new MoveOnly(&editor.viewMan(), AM_Rect{10, 10, 30, 30});
    auto* ticker = new TickOnly(&editor.viewMan(), AM_Rect{60, 60, 10, 10});
    root->addChild(mover);
    root->addChild(ticker);
    LayoutTickOnly layoutClient;
    // Registered by hand, while the test never registers ticker, which gets its ticks as a control
    // of the tree.
    editor.viewMan().registerClient(&layoutClient);

    editor.move(15, 15);  // enter
    editor.move(20, 25);  // hover: the framework's mouseHover reaches mouseMove
    // Both points lie inside the mover's bounds, 10 to 40 each way, yet only the second is
    // recorded: the first move is spent on entering.
    ASSERT_EQ(mover->moves.size(), 1u);
    EXPECT_EQ(mover->moves[0], (vec2{20, 25}));
    editor.tick(2);
    EXPECT_EQ(ticker->ticks, 2);
    EXPECT_EQ(layoutClient.ticks, 2);
    // layoutClient is destroyed before editor and doesn't unregister itself, so the view manager
    // would be left with a dangling pointer.
    editor.viewMan().unregisterClient(&layoutClient);
}

}  // namespace
