/*
 * A Confirm_Window with its message is built at 100,100 and shown, then closed in each way a user
 * can close it. Cancel, the title-bar close point and Escape must hide it, and the window must
 * later be deleted. OK must run the callback given to setCommitCallback, with its data.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>

#include "Confirm_Window.h"
#include "GuiEvents.h"

using namespace testsupport;

namespace {

Confirm_Window* shownConfirmation() {
    auto* window = new Confirm_Window(400, 188, 40, 20, "确认删除");
    window->set_confirm_msg("确定删除 user_host 吗?");
    window->position(100, 100);
    showWindow(window);
    return window;
}

// Counts the call through its int pointer. It then hides the button's window and hands it to
// Fl::delete_widget, which deletes it later, so the test waits on a tracker.
void closeParent(Fl_Widget* button, void* calls) {
    ++*static_cast<int*>(calls);
    Fl_Window* window = button->window();
    window->hide();
    Fl::delete_widget(window);
}

}  // namespace

TEST(ConfirmWindow, CancelTheTitleBarCloseAndEscapeDestroyIt) {
    startGui("Dark");
    struct Way {
        const char* name;
        void (*close)(Confirm_Window*);
    } ways[] = {
        {"cancel button", [](Confirm_Window* w) { click(w->cancelbutton); }},
        {"title-bar close", [](Confirm_Window* w) {
             push(w, 370, 20);
             release(w, 370, 20);
         }},
        {"Escape", [](Confirm_Window* w) { key(w, FL_Escape); }},
    };
    for (const Way& way : ways) {
        Confirm_Window* window = shownConfirmation();
        // The tracker turns false once the window is deleted. The deletion may come on a later
        // pass of the event loop, so waitFor polls for it.
        Fl_Widget_Tracker tracker(window);
        way.close(window);
        EXPECT_FALSE(window->shown()) << way.name;
        EXPECT_TRUE(waitFor([&] { return !tracker.exists(); })) << way.name;
    }
}

TEST(ConfirmWindow, OkRunsTheOwnersCallbackWithItsData) {
    startGui("Light");
    int calls = 0;
    Confirm_Window* window = shownConfirmation();
    window->setCommitCallback(closeParent, &calls);
    Fl_Widget_Tracker tracker(window);
    EXPECT_STREQ(window->msgbox->label(), "确定删除 user_host 吗?");
    click(window->commitbutton);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(waitFor([&] { return !tracker.exists(); }));
}
