/*
 * Drives a MessageService's toast stack with a fake clock and simulated clicks, checking layout,
 * text wrapping, lifetimes and the history panel. One window, page and service serve the whole
 * suite, and TearDown empties both page and panel so each test starts bare. Time moves only when a
 * test bumps fakeNow and then calls Update_MessagePotions or relayoutTimer itself, so lifetimes
 * are checked to the second. Toasts are the visible Custom_MessageBox children of the page, and
 * history entries are those of the HistoryManageBox among its children.
 */
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>

#include <unistd.h>

#include <string>
#include <vector>

#include "GuiEvents.h"
#include "TestSupport.h"
#include "MessageClock.h"
#include "MessageService.h"
#include "Offscreen.h"
#include "Themes.h"

using namespace testsupport;

namespace {

// The service's only clock once testClock is installed; tests move it forward by whole seconds.
time_t fakeNow = 1700000000;
time_t testClock() { return fakeNow; }

// The main window's arrangement: toasts at x 598, 360 wide, stacked up from
// y 617; the notice button at 928, 620.
constexpr int STACK_BOTTOM = 617, NOTICE_X = 943, NOTICE_Y = 635;

// Static members share one window and one service across the suite, so each test relies on
// TearDown leaving nothing behind.
class Toasts : public ::testing::Test {
protected:
    // startGui runs before any widget is built; msgserver is set too, since show*Message does
    // nothing while it is null.
    static void SetUpTestSuite() {
        startGui("Dark");
        setMessageClock(testClock);
        window = new Fl_Double_Window(968, 650);
        page = new Fl_Group(0, 0, 968, 650);
        page->end();
        window->end();
        showWindow(window);
        service = MessageService::getInstance(928, 620, 330, 40, page);
        msgserver = service;
    }

    void TearDown() override { clearAll(); }

    // Every toast gone: the others expire, the error ones are closed.
    static void clearAll() {
        // A second press of the notice button is relied on to close an open panel.
        if (panel()->visible()) pressNotice();
        // 1000 s is past both the 60 s toast life and the 120 s history life, so every entry
        // except the error entries expires here.
        fakeNow += 1000;
        service->Update_MessagePotions();
        service->update_historybox();
        // Error entries never expire, so each one that is left is closed through its button's
        // callback.
        for (Custom_MessageBox* box : entries(panel())) box->closebutton->do_callback();
        settle();
    }

    // Lets deferred deletions happen.
    static void settle() { Fl::check(); }

    static HistoryManageBox* panel() {
        for (int i = 0; i < page->children(); ++i) {
            if (auto* box = dynamic_cast<HistoryManageBox*>(page->child(i))) return box;
        }
        return nullptr;
    }

    // Keeps child order and skips boxes that are not visible.
    static std::vector<Custom_MessageBox*> entries(Fl_Group* group) {
        std::vector<Custom_MessageBox*> boxes;
        for (int i = 0; i < group->children(); ++i) {
            auto* box = dynamic_cast<Custom_MessageBox*>(group->child(i));
            if (box && box->visible()) boxes.push_back(box);
        }
        return boxes;
    }

    // Shown toasts, oldest first.
    static std::vector<Custom_MessageBox*> shown() { return entries(page); }
    // The panel puts the newest entry at its top, so back() is the newest entry and front() the
    // oldest.
    static std::vector<Custom_MessageBox*> history() { return entries(panel()); }

    static std::vector<std::string> texts(const std::vector<Custom_MessageBox*>& boxes) {
        std::vector<std::string> result;
        // A null label becomes an empty string, since building a std::string from a null pointer
        // is undefined.
        for (Custom_MessageBox* box : boxes) result.push_back(box->textbox->label() ? box->textbox->label() : "");
        return result;
    }

    static void pressNotice() {
        push(window, NOTICE_X, NOTICE_Y);
        release(window, NOTICE_X, NOTICE_Y);
    }

    static Fl_Double_Window* window;
    static Fl_Group* page;
    static MessageService* service;
};

Fl_Double_Window* Toasts::window = nullptr;
Fl_Group* Toasts::page = nullptr;
MessageService* Toasts::service = nullptr;

std::string bytes(size_t count) { return std::string(count, 'x'); }

}  // namespace

TEST_F(Toasts, FiveAreShownAndASixthTrimsTheOldestIntoTheHistory) {
    for (const char* text : {"n1", "n2", "n3", "n4", "n5"}) showInfoMessage(text);
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"n1", "n2", "n3", "n4", "n5"}));
    std::vector<int> tops;
    for (Custom_MessageBox* box : shown()) tops.push_back(box->y());
    // Toasts are 40 px high and stack up from 617: the oldest tops at 617 - 40 = 577, the fifth at
    // 417.
    EXPECT_EQ(tops, (std::vector<int>{577, 537, 497, 457, 417}));
    // A sixth toast pushes the oldest into the history while the panel stays closed.
    showWarnMessage("n6");
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"n2", "n3", "n4", "n5", "n6"}));
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"n1"}));
    EXPECT_FALSE(panel()->visible());
}

TEST_F(Toasts, AtSixtySecondsAToastGoesAndAnErrorToastMovesIntoTheHistory) {
    showSuccessMessage("done");
    showErrorMessage("failed");
    fakeNow += 59;
    service->Update_MessagePotions();
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"done", "failed"}));
    // At exactly 60 s both toasts leave the page; only the error toast is kept as history.
    fakeNow += 1;
    service->Update_MessagePotions();
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"failed"}));
}

TEST_F(Toasts, HistoryEntriesGoAtOneHundredTwentySecondsButErrorEntriesStay) {
    showInfoMessage("info");
    showErrorMessage("error");
    // Opening the panel moves both shown toasts into it, oldest first.
    pressNotice();
    ASSERT_TRUE(panel()->visible());
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"info", "error"}));
    fakeNow += 119;
    service->Update_MessagePotions();
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"info", "error"}));
    // At 120 s the info entry expires; the error entry outlasts even 100000 s more.
    fakeNow += 1;
    service->Update_MessagePotions();
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"error"}));
    fakeNow += 100000;
    service->Update_MessagePotions();
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"error"}));
}

TEST_F(Toasts, WithThePanelOpenANewToastGoesIntoThePanel) {
    pressNotice();
    showWarnMessage("late");
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"late"}));
    EXPECT_FALSE(panel()->emptylabel->visible());
}

TEST_F(Toasts, ThePanelGrowsFortyPixelsPerEntryAndShrinksWhenOneIsClosed) {
    for (int i = 0; i < 20; ++i) showErrorMessage(("error " + std::to_string(i)).c_str());
    pressNotice();
    EXPECT_EQ(history().size(), 20u);
    // A 30 px header plus 40 px per entry: 30 + 20 * 40 = 830, so the panel's top is 617 - 830 =
    // -213.
    EXPECT_EQ(panel()->h(), 30 + 20 * 40);
    EXPECT_EQ(panel()->y() + panel()->h(), STACK_BOTTOM);
    EXPECT_EQ(history().back()->y(), panel()->y() + 30) << "the header stands above the newest entry";
    click(history().front()->closebutton);
    settle();
    EXPECT_EQ(history().size(), 19u);
    EXPECT_EQ(panel()->h(), 30 + 19 * 40);
    // The oldest entry stays at the bottom, inside the window.
    for (int i = 0; i < 19 && !history().empty(); ++i) {
        click(history().front()->closebutton);
        settle();
    }
    EXPECT_TRUE(history().empty());
    // With no entries only the header is left, and the empty label shows again.
    EXPECT_EQ(panel()->h(), 30);
    EXPECT_TRUE(panel()->emptylabel->visible());
    EXPECT_STREQ(panel()->emptylabel->label(), "无新通知");
}

TEST_F(Toasts, ClosingAToastRestacksTheOthersAtOnce) {
    for (const char* text : {"a", "b", "c"}) showInfoMessage(text);
    std::vector<Custom_MessageBox*> before = shown();
    // The others move down at once, before settle lets the deferred deletion run.
    click(before[0]->closebutton);
    EXPECT_EQ(before[1]->y(), 577);
    EXPECT_EQ(before[2]->y(), 537);
    settle();
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"b", "c"}));
}

TEST_F(Toasts, TheTextIsWrappedByBytesBehindTheExpandArrow) {
    struct Case {
        std::string text;
        std::string label;
        bool arrow;
    } cases[] = {
        {bytes(55), bytes(55), false},
        {bytes(56), bytes(51) + "...", true},
        {"连接已断开\r\n", "连接已断开", false},
    };
    // 55 bytes fit unchanged; 56 bytes keep 51 bytes plus an ellipsis and show the expand arrow; a
    // trailing CR LF is dropped.
    for (const Case& c : cases) {
        showInfoMessage(c.text.c_str());
        Custom_MessageBox* box = shown().back();
        EXPECT_EQ(box->textbox->label(), c.label);
        EXPECT_EQ(box->leftarrow->visible() != 0, c.arrow) << c.text;
        EXPECT_FALSE(box->rightarrow->visible());
    }
}

TEST_F(Toasts, AWideTextIsClippedToItsTextBox) {
    // 55 bytes are shown as they are, one line far wider than the box.
    for (const std::string& text : {std::string(55, 'W'), std::string(300, 'W')}) {
        showInfoMessage(text.c_str());
        Custom_MessageBox* box = shown().back();
        // The toast is drawn offscreen and saved; the coordinates below are relative to the
        // toast's own left and top.
        const Rendered toast(box);
        toast.save("toast_clipped_" + std::to_string(text.size()));
        const int boxRight = box->textbox->x() + box->textbox->w() - box->x();
        const int textTop = box->textbox->y() - box->y();
        const int textHeight = box->textbox->h();
        const Fl_Color background = CurrentTheme->window_bg;
        EXPECT_FALSE(toast.allOf(30, textTop, boxRight - 30, textHeight, background)) << "the text is drawn";
        // Between the arrow's spot and the close button, and between that and the border.
        const int arrowRight = box->leftarrow->x() + box->leftarrow->w() - box->x();
        const int closeLeft = box->closebutton->x() - box->x();
        const int closeRight = closeLeft + box->closebutton->w();
        // With the arrow's spot to the right of the text box, the next two bands lie outside it
        // and must be pure background even at 300 bytes; the last column, w() - 1, is the border
        // and is left out.
        ASSERT_GE(arrowRight, boxRight);
        EXPECT_TRUE(toast.allOf(arrowRight, textTop, closeLeft - arrowRight, textHeight, background)) << text.size();
        EXPECT_TRUE(toast.allOf(closeRight, textTop, toast.w() - 1 - closeRight, textHeight, background))
            << text.size();
    }
}

TEST_F(Toasts, ExpandingRestartsTheLifeAndPushesTheOthersUp) {
    showInfoMessage(bytes(300).c_str());
    showInfoMessage("above");
    Custom_MessageBox* longBox = shown()[0];
    Custom_MessageBox* above = shown()[1];
    fakeNow += 50;
    click(longBox->leftarrow);
    // Expanded to 90 px, its top is 617 - 90 = 527, and the toast above it sits at 527 - 40 = 487.
    EXPECT_EQ(longBox->h(), 90);
    EXPECT_EQ(longBox->y(), STACK_BOTTOM - 90);
    EXPECT_EQ(above->y(), STACK_BOTTOM - 90 - 40);
    // Four 55-byte lines plus 51 bytes and an ellipsis: 271 of the 300 bytes.
    EXPECT_EQ(longBox->textbox->label(), bytes(55) + "\n" + bytes(55) + "\n" + bytes(55) + "\n" + bytes(55) + "\n" +
                                             bytes(51) + "...");
    EXPECT_TRUE(longBox->rightarrow->visible());
    EXPECT_FALSE(longBox->leftarrow->visible());
    // At 70 s the other toast is gone, but expanding at 50 s restarted the long toast's life.
    fakeNow += 20;
    service->Update_MessagePotions();
    EXPECT_EQ(shown(), (std::vector<Custom_MessageBox*>{longBox}));
    click(longBox->rightarrow);
    EXPECT_EQ(longBox->h(), 40);
    // The 28 px text box holds two lines of a 14 px font, one of a 15 px font.
    const bool twoLines = 28 / fl_height(FL_HELVETICA, 12) == 2;
    EXPECT_EQ(longBox->textbox->label(), twoLines ? bytes(55) + "\n" + bytes(51) + "..." : bytes(51) + "...");
    EXPECT_TRUE(longBox->leftarrow->visible());
}

TEST_F(Toasts, ExpandingWithFiveShownMovesTheOldestIntoTheHistory) {
    showInfoMessage("oldest");
    for (int i = 0; i < 3; ++i) showInfoMessage("middle");
    showInfoMessage(bytes(80).c_str());
    // Expanding the newest of five shown toasts moves the oldest into the history.
    click(shown().back()->leftarrow);
    EXPECT_EQ(shown().size(), 4u);
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"oldest"}));
}

TEST_F(Toasts, AToastClosedRightAfterAnArrowPressLeavesNothingBehind) {
    showErrorMessage(bytes(120).c_str());
    Custom_MessageBox* box = shown().back();
    click(box->leftarrow);
    click(box->closebutton);
    // Lets anything left pending by the arrow press or the close run; even an error toast must
    // leave no history entry.
    runLoop(0.8);
    EXPECT_TRUE(shown().empty());
    EXPECT_TRUE(history().empty());
}

TEST_F(Toasts, TheRelayoutTimerWaitsForTenQuietSeconds) {
    // Schedules relayoutTimer with the service as its data; the test then calls it by hand instead
    // of waiting.
    service->timer();
    EXPECT_TRUE(Fl::has_timeout(MessageService::relayoutTimer, service));
    showInfoMessage("first");
    fakeNow += 55;
    showInfoMessage("second");
    fakeNow += 6;
    // The first toast is 61 s old but stays, since the last message came only 6 s ago.
    MessageService::relayoutTimer(service);
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"first", "second"}));
    fakeNow += 4;
    // Ten quiet seconds after the second toast, the stack is relaid out and the first toast goes.
    MessageService::relayoutTimer(service);
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"second"}));
    // Removed so the timer cannot fire during later tests on the shared service.
    Fl::remove_timeout(MessageService::relayoutTimer, service);
}

TEST_F(Toasts, TheHideButtonClosesThePanelAndNewToastsReturnToThePage) {
    showInfoMessage("before");
    pressNotice();
    ASSERT_TRUE(panel()->visible());
    click(panel()->hidebutton);
    EXPECT_FALSE(panel()->visible());
    // With the panel closed, new toasts return to the page, while the earlier toast stays in the
    // history.
    showInfoMessage("after");
    EXPECT_EQ(texts(shown()), (std::vector<std::string>{"after"}));
    EXPECT_EQ(texts(history()), (std::vector<std::string>{"before"}));
}

TEST_F(Toasts, WithoutItsIconFileAToastStillShowsAndCloses) {
    TempDir empty;
    // getcwd with a null buffer allocates the path, which is freed once the directory is restored.
    char* previous = getcwd(nullptr, 0);
    // From an empty directory the icon files are not found, so neither button gets an image.
    ASSERT_EQ(chdir(empty.path().c_str()), 0);
    showErrorMessage("no icon");
    Custom_MessageBox* box = shown().back();
    EXPECT_EQ(box->iconbutton->image(), nullptr);
    EXPECT_EQ(box->closebutton->image(), nullptr);
    click(box->closebutton);
    settle();
    EXPECT_TRUE(shown().empty());
    ASSERT_EQ(chdir(previous), 0);
    free(previous);
}
