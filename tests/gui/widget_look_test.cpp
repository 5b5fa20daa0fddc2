// Builds a window holding every widget of the kit in each theme and keeps a
// screenshot of it under the build tree (artefacts/) to be looked at; checks
// that Chinese labels are drawn with real glyphs.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <memory>
#include <string>

#include "Custom_BorderButton.h"
#include "Custom_Button.h"
#include "Custom_Check_Button.h"
#include "Custom_Group.h"
#include "Custom_Input.h"
#include "Custom_Link_Box.h"
#include "Custom_Radio_Button.h"
#include "Custom_Spinner.h"
#include "Custom_Tabs.h"
#include "Custom_Window.h"
#include "GuiEvents.h"
#include "Offscreen.h"
#include "PrivateDisplay.h"
#include "Screenshots.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;

namespace {

Custom_BorderButton* okButton(int x, int y, const char* label) {
    // Colours are read from CurrentTheme at call time, so select_theme must come first.
    const PlusTheme& t = *CurrentTheme;
    auto* b = new Custom_BorderButton(x, y, 68, 28, t.ok_button, t.ok_button_border);
    // setforeg_color is the hover colour and setforelabel_color the hover label colour. The plain
    // label colour is set separately.
    b->setforeg_color(t.ok_button_hover);
    b->labelcolor(t.ok_button_label);
    b->setforelabel_color(t.ok_button_hover_label);
    b->label(label);
    b->labelfont(FL_HELVETICA_BOLD);
    b->labelsize(13);
    return b;
}

Custom_BorderButton* cancelButton(int x, int y, const char* label) {
    const PlusTheme& t = *CurrentTheme;
    // Same shape as okButton, but with the cancel colours.
    auto* b = new Custom_BorderButton(x, y, 68, 28, t.cancel_button, t.cancel_button_border);
    b->setforeg_color(t.cancel_button_hover);
    b->labelcolor(t.cancel_button_label);
    b->setforelabel_color(t.cancel_button_hover_label);
    b->label(label);
    b->labelfont(FL_HELVETICA_BOLD);
    b->labelsize(13);
    return b;
}

std::unique_ptr<Custom_Window> buildGallery() {
    const PlusTheme& t = *CurrentTheme;
    // 36 is the title bar's height, matching the header that starts at y 36.
    auto window = std::make_unique<Custom_Window>(600, 430, 36, 20, "Vireo-IDE Web Client");
    window->setMiniButton();
    window->setIcon("./images/LOGO.png");

    // Widgets built while a group is current become its children, so each end() closes the group
    // before its siblings are made.
    auto* header = new Custom_Group(0, 36, 600, 40, nullptr);
    header->box(FL_FLAT_BOX);
    header->color(t.page_header_bg);
    auto* add = new Custom_Button(520, 41, 40, 30, t.page_header_bg);
    add->box(FL_FLAT_BOX);
    add->setforeg_color(t.page_button_hover);
    add->set_bgiconpath(add_iconpath, 18, 18);
    add->seticon();
    header->end();

    auto* form = new Fl_Group(0, 76, 600, 354);
    form->box(FL_FLAT_BOX);
    form->color(t.form_bg);
    auto* tabs = new Custom_Tabs(20, 80, 560, 260, nullptr);
    auto* basic = new Fl_Group(20, 125, 560, 215, "基础配置");
    basic->color(t.form_bg);
    auto* user = new Custom_Input(120, 135, 300, 28, "请输入用户名", "UserName:");
    user->box(FL_FLAT_BOX);
    user->color(t.input_bg);
    auto* host = new Custom_Input(120, 185, 300, 28, nullptr, "IP/Host Name:");
    host->box(FL_FLAT_BOX);
    host->color(t.input_bg);
    // The error tip goes straight below the host input, at 185 + 28 = 213.
    host->add_errortips(120, 213, 300, 18, nullptr);
    host->show_errortips("*处不能为空");
    auto* radioOn = new Custom_Radio_Button(120, 235, 28, 28, "默认");
    radioOn->color(t.form_bg);
    radioOn->labelcolor(t.text_color);
    // The "默认" radio is selected; the other stays off, so both looks appear in the shot.
    radioOn->reset_radio_stat(true);
    auto* radioOff = new Custom_Radio_Button(220, 235, 28, 28, "指定浏览器");
    radioOff->color(t.form_bg);
    radioOff->labelcolor(t.text_color);
    auto* checked = new Custom_Check_Button(120, 275, 20, 20, nullptr);
    // This checked box spans x 120 to 140 and y 275 to 295. The test samples (124, 291) inside it.
    checked->value(1);
    new Custom_Check_Button(150, 275, 20, 20, nullptr);
    auto* link = new Custom_Link_Box(190, 275, 120, 20, "X11 帮助");
    link->set_bglabelcolor(t.link_text);
    auto* port = new Custom_Spinner(120, 305, 82, 28, "port:");
    port->range(1, 65535);
    port->value(22);
    port->textcolor(t.text_color);
    port->labelcolor(t.text_secondary);
    basic->end();
    auto* advanced = new Fl_Group(20, 125, 560, 215, "高级配置");
    advanced->end();
    tabs->end();
    tabs->add(basic);
    tabs->add(advanced);
    cancelButton(410, 380, "取消");
    okButton(500, 380, "确定");
    form->end();
    window->end();
    window->position(40, 40);
    return window;
}

class WidgetLook : public ::testing::Test {
protected:
    // A screenshot takes what is on the screen: no window of another test may cover ours.
    static void SetUpTestSuite() { display = new PrivateDisplay(); }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }
    // Each test starts the GUI again in Dark; the gallery test then switches themes itself.
    void SetUp() override { startGui("Dark"); }

    static PrivateDisplay* display;
};

// Out-of-class definition of the suite's static display pointer.
PrivateDisplay* WidgetLook::display = nullptr;

}  // namespace

TEST_F(WidgetLook, GalleryInEachTheme) {
    for (const char* theme : {"Dark", "Light"}) {
        // Must come before buildGallery, whose helpers read CurrentTheme.
        select_theme(theme);
        auto window = buildGallery();
        showWindow(window.get());
        const std::string shot = shootWindow(window.get(), std::string("widgets_") + theme);
        // (300, 5) is in the title bar, and (5, 420) near the bottom-left of the form group.
        EXPECT_EQ(pixelAt(shot, 300, 5), rgbText(CurrentTheme->window_bg)) << theme;
        EXPECT_EQ(pixelAt(shot, 5, 420), rgbText(CurrentTheme->form_bg)) << theme;
        // Row 33 is just above the header at y 36, where the title bar's border is drawn.
        EXPECT_EQ(pixelAt(shot, 300, 33), rgbText(CurrentTheme->titlebar_border)) << theme;
        // A box its owner checked shows the checked colour around the tick.
        EXPECT_EQ(pixelAt(shot, 124, 291), rgbText(CurrentTheme->check_selected)) << theme;
    }
}

namespace {

// A label in black on white, drawn into an image.
Rendered renderedLabel(const std::string& text, Fl_Font font, int size) {
    // 160 by 30 is wide enough for the longest sample label, drawn black on white.
    Fl_Box box(0, 0, 160, 30);
    box.box(FL_FLAT_BOX);
    box.color(FL_WHITE);
    box.labelcolor(FL_BLACK);
    box.labelfont(font);
    box.labelsize(size);
    box.label(text.c_str());
    // Rendered draws the box into an image.
    return Rendered(&box);
}

// As many characters as text has, each one that no font holds (an
// unassigned code point): the box the toolkit draws for a missing glyph.
std::string missingGlyphs(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so every other byte starts one.
        // For example, "无新通知" has 12 bytes and 4 lead bytes, giving 4 copies of U+0378.
        if ((c & 0xC0) != 0x80) out += "\u0378";
    }
    return out;
}

}  // namespace

TEST_F(WidgetLook, ChineseLabelsAreDrawnWithTheirGlyphs) {
    // The faces the kit draws its labels in.
    struct Face {
        Fl_Font font;
        int size;
        const char* text;
    } faces[] = {
        {FL_HELVETICA, 12, "无新通知"},
        {FL_HELVETICA_BOLD, 12, "密码或秘钥口令"},
        {FL_HELVETICA_BOLD, 13, "确认删除"},
        {FL_HELVETICA, FL_NORMAL_SIZE, "基础配置"},
    };
    for (const Face& face : faces) {
        const Rendered chinese = renderedLabel(face.text, face.font, face.size);
        const Rendered boxes = renderedLabel(missingGlyphs(face.text), face.font, face.size);
        // File names come from the font number and size, so each face saves its own pair of
        // images.
        const std::string name = "glyphs_" + std::to_string(face.font) + "_" + std::to_string(face.size);
        chinese.save(name);
        boxes.save(name + "_missing");
        const std::string where = std::string(face.text) + ", font " + std::to_string(face.font);
        // Anything other than white shows that something was drawn.
        EXPECT_FALSE(chinese.allOf(0, 0, chinese.w(), chinese.h(), FL_WHITE)) << where;
        // If real glyphs were used, the image cannot match the one drawn with missing-glyph boxes.
        EXPECT_TRUE(chinese.area(0, 0, chinese.w(), chinese.h()) != boxes.area(0, 0, boxes.w(), boxes.h()))
            << where << " is drawn as missing-glyph boxes: is FC_LANG=zh-cn set?";
    }
}
