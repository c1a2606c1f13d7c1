/*
 * Checks that a view manager belongs to the thread that made it. Calls from a second thread must
 * stop the program with a message naming the entry point, while calls from the owner pass. The
 * tests exist only where VEXA_GUI_THREAD_CHECKS is set.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "gui/AM_ViewMan.h"
#include "gui/AM_View_IModalMessageBox.h"

namespace {

#if VEXA_GUI_THREAD_CHECKS

// Runs the call on a second thread and waits for it.
void fromAnotherThread(const std::function<void()>& call) {
    // Joining before the return keeps the caller's locals, which the calls capture by reference,
    // alive for the whole run of the worker.
    std::thread worker(call);
    worker.join();
}

TEST(GuiThreadDeathTest, ViewManagerEntryPointsCalledFromAnotherThreadStopTheProgram) {
    // This style starts the test program anew for each death check instead of only forking it,
    // which suits statements that start threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* name;
        std::function<void(AM_ViewMan&)> call;
    } entries[] = {
        {"addDirtyArea", [](AM_ViewMan& v) { v.addDirtyArea(AM_Rect{0, 0, 10, 10}); }},
        {"onTimer", [](AM_ViewMan& v) { v.onTimer(); }},
        {"pushModalBox", [](AM_ViewMan& v) { v.pushModalBox(nullptr); }},
        {"handleMouseDown", [](AM_ViewMan& v) { v.handleMouseDown(vec2{1, 1}, 0); }},
        {"setRootControl", [](AM_ViewMan& v) { v.setRootControl(nullptr); }},
    };
    for (const auto& entry : entries) {
        // The view manager is made inside the dying statement, so the child's own thread owns it
        // and the worker is the stranger. The message must carry the name of the entry, so a check
        // that fires in another method does not pass.
        EXPECT_DEATH(
            {
                AM_ViewMan viewMan;
                fromAnotherThread([&] { entry.call(viewMan); });
            },
            std::string("AM_ViewMan::") + entry.name + " called off the GUI thread")
            << entry.name;
    }
}

TEST(GuiThread, TheThreadThatMadeTheViewManagerPassesTheCheck) {
    AM_ViewMan viewMan;
    EXPECT_EQ(viewMan.getGuiThread(), std::this_thread::get_id());
    viewMan.addDirtyArea(AM_Rect{0, 0, 10, 10});
    viewMan.onTimer();
    // A view manager made on a worker belongs to that worker.
    std::thread::id made;
    // Made, used and destroyed within the worker, so the check must compare with the maker and not
    // with the main thread of the program.
    fromAnotherThread([&] {
        AM_ViewMan own;
        own.addDirtyArea(AM_Rect{0, 0, 10, 10});
        made = own.getGuiThread();
    });
    EXPECT_NE(made, std::this_thread::get_id());
}

#endif

}  // namespace
