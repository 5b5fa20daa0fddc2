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

void closeParent(Fl_Widget* button, void* calls) {
    ++*static_cast<int*>(calls);
    Fl_Window* window = button->window();
    window->hide();
    Fl::delete_widget(window);
}

}  // namespace

TEST(ConfirmWindow, CancelAndTheTitleBarCloseDestroyItAfterThePush) {
    startGui("Dark");
    for (int way = 0; way < 2; ++way) {
        Confirm_Window* window = shownConfirmation();
        Fl_Widget_Tracker tracker(window);
        if (way == 0) {
            click(window->cancelbutton);
        } else {
            push(window, 370, 20);
            release(window, 370, 20);
        }
        EXPECT_FALSE(window->shown());
        runLoop(0.05);
        EXPECT_FALSE(tracker.exists()) << "way " << way;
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
    runLoop(0.05);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(tracker.exists());
}
