/*
 * Exercises the hinted input, the spinner and the tabs inside a fresh window under the Dark theme,
 * driving them with clicks and keys made by testsupport. Each test creates its widgets while the
 * fixture's window is the current group, ends the group, and usually shows the window so focus and
 * events reach the widgets. Spinner behaviour is checked from a table, rebuilding the window for
 * each case and checking the value, the field text and the callback count together. The tab tests
 * build two pages whose first holds a required input with an error tip, and check that leaving
 * that page is refused while the input is empty. Some tests compare screenshot pixels against
 * theme colors.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Custom_Button.h"
#include "Custom_Input.h"
#include "Custom_Spinner.h"
#include "Custom_Tabs.h"
#include "GuiEvents.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;

namespace {

// startGui selects the Dark theme, so the color checks below use darkPlusTheme. Constructing the
// window makes it the current group, so widgets created afterwards become its children, and the
// unique_ptr deletes them together with it.
class InputsTest : public ::testing::Test {
protected:
    void SetUp() override {
        startGui("Dark");
        window = std::make_unique<Fl_Window>(400, 300);
    }
    std::unique_ptr<Fl_Window> window;
};

// Sends one key event per byte, with the byte as the key's text. A multibyte UTF-8 character would
// be split, so only ASCII is typed here.
void typeText(Fl_Window* window, const std::string& text) {
    for (char c : text) key(window, c, std::string(1, c));
}

}  // namespace

// The hint stands as the value until the first click clears it. Losing focus does not bring it
// back; only settips puts it back.
TEST_F(InputsTest, HintShowsUntilFocusAndDoesNotComeBack) {
    auto* input = new Custom_Input(10, 10, 200, 28, "请输入密码", nullptr);
    auto* other = new Fl_Input(10, 60, 200, 28);
    window->end();
    showWindow(window.get());
    EXPECT_STREQ(input->value(), "请输入密码");
    EXPECT_TRUE(input->showsHint());
    click(input);
    EXPECT_EQ(Fl::focus(), input);
    EXPECT_STREQ(input->value(), "");
    click(other);
    EXPECT_STREQ(input->value(), "");
    input->settips("请输入密码");
    EXPECT_STREQ(input->value(), "请输入密码");
}

// Typed text equal to the hint is taken for the hint, so focusing the input again clears it just
// as it clears the real hint.
TEST_F(InputsTest, TypedHintCountsAsTheHint) {
    auto* input = new Custom_Input(10, 10, 200, 28, "abc", nullptr);
    auto* other = new Fl_Input(10, 60, 200, 28);
    window->end();
    showWindow(window.get());
    click(input);
    typeText(window.get(), "abc");
    EXPECT_STREQ(input->value(), "abc");
    click(other);
    click(input);
    EXPECT_STREQ(input->value(), "");
}

// Without add_errortips, show_errortips leaves the color untouched (it stays FL_GREEN), and
// redrawtheme then resets it to input_bg. With a tip box, the input turns error_color and the box
// shows the message until hide_errortips.
TEST_F(InputsTest, ErrorTipNeedsItsBox) {
    auto* bare = new Custom_Input(10, 10, 200, 28, nullptr, nullptr);
    auto* tipped = new Custom_Input(10, 60, 200, 28, nullptr, nullptr);
    tipped->add_errortips(10, 88, 200, 18, nullptr);
    window->end();
    bare->color(FL_GREEN);
    bare->show_errortips("*处不能为空");
    EXPECT_EQ(bare->color(), FL_GREEN);
    bare->redrawtheme();
    EXPECT_EQ(bare->color(), darkPlusTheme.input_bg);
    tipped->show_errortips("*处不能为空");
    EXPECT_EQ(tipped->color(), darkPlusTheme.error_color);
    // The tip box is the window's last child, because add_errortips ran after both inputs were
    // created.
    Fl_Widget* tip = window->child(window->children() - 1);
    EXPECT_TRUE(tip->visible());
    EXPECT_STREQ(tip->label(), "*处不能为空");
    tipped->hide_errortips();
    EXPECT_FALSE(tip->visible());
    EXPECT_EQ(tipped->color(), darkPlusTheme.input_bg);
}

namespace {

// When typed is set, arrow is ignored. value is the expected number and text the expected field
// content, which can differ, as "042" shows.
struct SpinnerCase {
    const char* name;
    double minimum, maximum, start;
    const char* typed;  // null: use the arrows
    int arrow;          // +1 up, -1 down
    double value;
    const char* text;
};

}  // namespace

TEST_F(InputsTest, SpinnerWrapsAtItsBoundsAndClampsTypedValues) {
    // The arrows wrap around: 100 up gives 1, 1 down gives 100, and 65535 up in the port range
    // gives 30000. Typed values are clamped instead: 150 becomes 100, 0 becomes 1. "042" is inside
    // the range, so the text stays as typed while the value is 42.
    const SpinnerCase cases[] = {
        {"up at the maximum wraps", 1, 100, 100, nullptr, +1, 1, "1"},
        {"down at the minimum wraps", 1, 100, 1, nullptr, -1, 100, "100"},
        {"up inside", 1, 100, 41, nullptr, +1, 42, "42"},
        {"typed above", 1, 100, 5, "150", 0, 100, "100"},
        {"typed below", 1, 100, 5, "0", 0, 1, "1"},
        {"typed inside stays as typed", 1, 100, 5, "042", 0, 42, "042"},
        // The integer field refuses letters: what is left reads as 0.
        {"letters", 1, 100, 5, "abc", 0, 1, "1"},
        {"a lone sign", 1, 100, 5, "-", 0, 1, "1"},
        {"port range", 30000, 65535, 65535, nullptr, +1, 30000, "30000"},
    };
    for (const SpinnerCase& c : cases) {
        // A new window per case deletes the previous one and its spinner, so each case starts from
        // its own start value.
        window = std::make_unique<Fl_Window>(400, 300);
        int changes = 0;
        auto* spinner = new Custom_Spinner(100, 10, 82, 28, "port:");
        // The callback counts into changes through its user data. Every case expects exactly one
        // call, so Enter, or an arrow's press and release, must report the change once.
        spinner->callback([](Fl_Widget*, void* n) { ++*static_cast<int*>(n); }, &changes);
        spinner->range(c.minimum, c.maximum);
        spinner->value(c.start);
        window->end();
        showWindow(window.get());
        // Child 0 is the text field; children 1 and 2 are the up and down arrows.
        auto* input = static_cast<Fl_Input*>(spinner->child(0));
        if (c.typed != nullptr) {
            click(input);
            // The whole text is selected, so the backspace deletes it and the typed text replaces
            // the start value.
            input->position(0, input->size());
            key(window.get(), FL_BackSpace);
            typeText(window.get(), c.typed);
            key(window.get(), FL_Enter);
        } else {
            Fl_Widget* arrow = spinner->child(c.arrow > 0 ? 1 : 2);
            // Press and release land 2 px inside the arrow's corner, as one click.
            push(window.get(), arrow->x() + 2, arrow->y() + 2);
            release(window.get(), arrow->x() + 2, arrow->y() + 2);
        }
        EXPECT_EQ(spinner->value(), c.value) << c.name;
        EXPECT_STREQ(input->value(), c.text) << c.name;
        EXPECT_EQ(changes, 1) << c.name;
    }
}

TEST_F(InputsTest, SpinnerTakesATypedValueWhenTheFocusLeaves) {
    auto* spinner = new Custom_Spinner(100, 10, 82, 28, nullptr);
    auto* other = new Fl_Input(10, 60, 200, 28);
    spinner->range(1, 65535);
    spinner->value(22);
    window->end();
    showWindow(window.get());
    auto* input = static_cast<Fl_Input*>(spinner->child(0));
    // Typing replaces the selected "22" with "2222", and moving focus to the other input, with no
    // Enter, is expected to commit 2222.
    click(input);
    input->position(0, input->size());
    typeText(window.get(), "2222");
    click(other);
    EXPECT_EQ(spinner->value(), 2222);
}

TEST_F(InputsTest, SpinnerValueAndFormatRules) {
    auto* spinner = new Custom_Spinner(100, 10, 82, 28, nullptr);
    window->end();
    auto* input = static_cast<Fl_Input*>(spinner->child(0));
    spinner->range(30000, 65535);
    // A value set directly, 8080, stays even though it is below the range's 30000; only typed
    // values are clamped.
    spinner->value(8080);
    EXPECT_EQ(spinner->value(), 8080);
    EXPECT_STREQ(input->value(), "8080");
    spinner->format("%.*f");
    // A fractional step turns the field into a float input with two decimals ("8080.00"). Step 1
    // turns it back into an integer field, and FL_INT_INPUT sets the format to "%.0f".
    spinner->step(0.25);
    EXPECT_EQ(input->type(), FL_FLOAT_INPUT);
    EXPECT_STREQ(input->value(), "8080.00");
    spinner->step(1);
    EXPECT_EQ(input->type(), FL_INT_INPUT);
    EXPECT_STREQ(input->value(), "8080");
    spinner->type(FL_INT_INPUT);
    EXPECT_STREQ(spinner->format(), "%.0f");
}

TEST_F(InputsTest, SpinnerArrowKeysStepTheValue) {
    auto* spinner = new Custom_Spinner(100, 10, 82, 28, nullptr);
    spinner->range(1, 10);
    spinner->value(5);
    window->end();
    showWindow(window.get());
    // With no field focused the arrow keys reach the spinner as shortcuts.
    Fl::focus(nullptr);
    // One Up takes 5 to 6; two Downs take 6 to 4.
    key(window.get(), FL_Up);
    EXPECT_EQ(spinner->value(), 6);
    key(window.get(), FL_Down);
    key(window.get(), FL_Down);
    EXPECT_EQ(spinner->value(), 4);
}

namespace {

// Two pages, the first holding a required field with a tip, a hidden
// required field and an optional one; the tab buttons in the window.
struct TabsFixture {
    // Pages made while the tabs are current are added to them again through add. The test then
    // expects the tab buttons to be window children 1 and 2, after the tabs at 0. hidden is hidden
    // and optional has its check turned off.
    explicit TabsFixture(Fl_Window* window) {
        window->begin();
        tabs = new Custom_Tabs(20, 20, 360, 260, nullptr);
        first = new Fl_Group(20, 60, 360, 220, "基础配置");
        required = new Custom_Input(30, 80, 200, 28, "请输入用户名", nullptr);
        required->add_errortips(30, 108, 200, 18, nullptr);
        hidden = new Custom_Input(30, 130, 200, 28, nullptr, nullptr);
        hidden->hide();
        optional = new Custom_Input(30, 180, 200, 28, nullptr, nullptr);
        optional->enablecheck(false);
        first->end();
        second = new Fl_Group(20, 60, 360, 220, "高级配置");
        second->end();
        tabs->end();
        tabs->add(first);
        tabs->add(second);
        window->end();
        firstTab = static_cast<Custom_Button*>(window->child(1));
        secondTab = static_cast<Custom_Button*>(window->child(2));
    }
    Custom_Tabs* tabs;
    Fl_Group* first;
    Fl_Group* second;
    Custom_Input* required;
    Custom_Input* hidden;
    Custom_Input* optional;
    Custom_Button* firstTab;
    Custom_Button* secondTab;
};

}  // namespace

TEST_F(InputsTest, TabsRefuseToLeaveAPageWithAnEmptyRequiredField) {
    TabsFixture f(window.get());
    showWindow(window.get());
    // The buttons lie in a row at y 30: the first at x 30, the second at x 116. The page's own
    // label is emptied and the button carries it.
    EXPECT_EQ(f.firstTab->x(), 30);
    EXPECT_EQ(f.secondTab->x(), 116);
    EXPECT_EQ(f.secondTab->y(), 30);
    EXPECT_STREQ(f.secondTab->label(), "高级配置");
    EXPECT_STREQ(f.second->label(), "");
    EXPECT_TRUE(f.first->visible());
    EXPECT_FALSE(f.second->visible());

    // LogTail captures the log from here on, so the search finds this click's error only.
    LogTail log;
    click(f.secondTab);
    drawNow(window.get());
    EXPECT_TRUE(f.first->visible());
    EXPECT_FALSE(f.second->visible());
    // Child 1 of the first page is required's tip box, created right after it.
    Fl_Widget* tip = f.first->child(1);
    EXPECT_TRUE(tip->visible());
    EXPECT_STREQ(tip->label(), "*处不能为空");
    EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] input value is null"), std::string::npos);

    // Only required blocks the switch: hidden and optional stay empty, and the switch still
    // succeeds.
    f.required->value("root");
    click(f.secondTab);
    drawNow(window.get());
    EXPECT_FALSE(tip->visible());
    EXPECT_FALSE(f.first->visible());
    EXPECT_TRUE(f.second->visible());

    // Clicking the current tab keeps its page; reset_stat returns to the first page.
    click(f.secondTab);
    drawNow(window.get());
    EXPECT_TRUE(f.second->visible());
    f.tabs->reset_stat();
    drawNow(window.get());
    EXPECT_TRUE(f.first->visible());
}

TEST_F(InputsTest, TabsKeepTheirOwnCopyOfAPagesLabel) {
    window->begin();
    auto* tabs = new Custom_Tabs(20, 20, 360, 260, nullptr);
    const std::string names[] = {"基础配置", "高级配置"};
    Fl_Group* pages[2];
    for (int i = 0; i < 2; ++i) {
        pages[i] = new Fl_Group(20, 60, 360, 220);
        pages[i]->copy_label(names[i].c_str());
        pages[i]->end();
    }
    tabs->end();
    for (Fl_Group* page : pages) tabs->add(page);
    window->end();
    // Copies of the same size would take the blocks the pages freed.
    for (Fl_Group* page : pages) page->copy_label("XXXXXXXXXXXX");
    for (int i = 0; i < 2; ++i) {
        // Button i is window child i + 1, after the tabs at 0.
        EXPECT_EQ(std::string(window->child(i + 1)->label()), names[i]) << i;
    }
}

TEST_F(InputsTest, TabsResetBeforeTheFirstDrawStillUnderlineTheFirstTab) {
    TabsFixture f(window.get());
    f.tabs->reset_stat();
    showWindow(window.get());
    const std::string shot = shootWindow(window.get(), "tabs_reset_before_draw");
    // The tab bar's line lies 10 px under the tabs (y 30, 25 high); the
    // current tab's blue line reaches 10 px past it on the left.
    EXPECT_EQ(pixelAt(shot, 25, 65), rgbText(FL_BLUE));
    EXPECT_EQ(pixelAt(shot, 200, 65), rgbText(CurrentTheme->divider_color));
    EXPECT_TRUE(f.first->visible());
}
