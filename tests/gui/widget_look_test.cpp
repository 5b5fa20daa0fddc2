// Builds a window holding every widget of the kit in each theme and keeps a
// screenshot of it under the build tree (artefacts/) to be looked at.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/x.H>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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
#include "PrivateDisplay.h"
#include "TestSupport.h"
#include "Themes.h"

using namespace testsupport;

namespace {

std::string artefactDir() {
    const std::string dir = std::string(RUN_DIR) + "/../artefacts";
    mkdir(dir.c_str(), 0755);
    return dir;
}

std::string pixel(const std::string& png, int x, int y) {
    char format[64];
    std::snprintf(format, sizeof format, "%%[pixel:p{%d,%d}]", x, y);
    return shell("convert '" + png + "' -format '" + format + "' info:");
}

std::string rgbText(Fl_Color c) {
    uchar r, g, b;
    Fl::get_color(c, r, g, b);
    return "srgb(" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + ")";
}

Custom_BorderButton* okButton(int x, int y, const char* label) {
    const PlusTheme& t = *CurrentTheme;
    auto* b = new Custom_BorderButton(x, y, 68, 28, t.ok_button, t.ok_button_border);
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
    auto window = std::make_unique<Custom_Window>(600, 430, 36, 20, "Vireo-IDE Web Client");
    window->setMiniButton();
    window->setIcon("./images/LOGO.png");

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
    host->add_errortips(120, 213, 300, 18, nullptr);
    host->show_errortips("*处不能为空");
    auto* radioOn = new Custom_Radio_Button(120, 235, 28, 28, "默认");
    radioOn->color(t.form_bg);
    radioOn->labelcolor(t.text_color);
    radioOn->reset_radio_stat(true);
    auto* radioOff = new Custom_Radio_Button(220, 235, 28, 28, "指定浏览器");
    radioOff->color(t.form_bg);
    radioOff->labelcolor(t.text_color);
    auto* checked = new Custom_Check_Button(120, 275, 20, 20, nullptr);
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

}  // namespace

TEST(WidgetLook, GalleryInEachTheme) {
    // A screenshot takes what is on the screen: no window of another test may cover ours.
    PrivateDisplay display;
    startGui("Dark");
    for (const char* theme : {"Dark", "Light"}) {
        select_theme(theme);
        auto window = buildGallery();
        showWindow(window.get());
        runLoop(0.3);
        char id[32];
        std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(fl_xid(window.get())));
        const std::string shot = artefactDir() + "/widgets_" + theme + ".png";
        shell("import -window " + std::string(id) + " '" + shot + "'");
        EXPECT_EQ(pixel(shot, 300, 5), rgbText(CurrentTheme->window_bg)) << theme;
        EXPECT_EQ(pixel(shot, 5, 420), rgbText(CurrentTheme->form_bg)) << theme;
        EXPECT_EQ(pixel(shot, 300, 33), rgbText(CurrentTheme->titlebar_border)) << theme;
        // A box its owner checked shows the checked colour around the tick.
        EXPECT_EQ(pixel(shot, 124, 291), rgbText(CurrentTheme->check_selected)) << theme;
    }
}
