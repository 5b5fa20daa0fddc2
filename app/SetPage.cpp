/*
 * Builds the settings page: a log-level row of four radios, a theme row and a close-action row
 * that each hold a pair of radios, and an exit button. Each radio callback copies setdata, applies
 * the choice to setdata and the widgets, and calls storeOrUndo. storeOrUndo writes the settings
 * file only when something changed and rolls everything back on a failed write.
 * UpdateComponentStat maps setdata and the manager's log level onto the radios; theme changes also
 * run the callback registered by the window.
 */
#include "SetPage.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>

#include "ConfigManager.h"
#include "Custom_Choice.h"
#include "Logger.h"
#include "MessageService.h"
#include "SetpageConfig.h"
#include "Themes.h"

namespace {
// One log level as shown: caption, setting name stored in setdata, threshold matched against the
// manager's log level, log message, and ring size for set_radius.
struct LevelLook {
    const char* caption;
    const char* setting;
    int threshold;
    const char* logLine;
    // Passed to set_radius together with one less.
    int ring;
};

// From "ERROR" to "DEBUG", each radio a pixel smaller than the one before.
const LevelLook kLevels[] = {
    {"ERROR", "LOG_LEVEL_ERROR", 4, "set log level error", 8},
    {"WARN", "LOG_LEVEL_WARNING", 3, "set log level warn", 7},
    {"INFO", "LOG_LEVEL_INFO", 2, "set log level info", 6},
    {"DEBUG", "LOG_LEVEL_DEBUG", 1, "set log level debug", 5},
};

Fl_Box* makeRowLabel(int x, int y, const char* text) {
    auto* label = new Fl_Box(x, y, 88, 18, text);
    label->labelsize(13);
    label->labelfont(FL_HELVETICA_BOLD);
    label->labelcolor(CurrentTheme->text_secondary);
    return label;
}
}  // namespace

SetPage::SetPage(int x, int y, int w, int h, const char* label) : Fl_Group(x, y, w, h, label) {
    headergroup = new Custom_Group(x, y, w, 40, nullptr);
    titlebox = new Fl_Box(x + 19, y + 9, 100, 22, "设置");
    titlebox->labelsize(13);
    titlebox->labelfont(FL_HELVETICA_BOLD);
    titlebox->labelcolor(CurrentTheme->text_color);
    headergroup->end();
    buildLevelRow();
    buildChoiceRows();
    // Runs before the exit button exists; it touches only the radio rows.
    UpdateComponentStat();
    exitbutton = new Custom_BorderButton(x + 402, y + 506, 100, 28, CurrentTheme->settings_button,
                                         CurrentTheme->settings_button_border);
    exitbutton->label("退出程序");
    exitbutton->labelsize(13);
    exitbutton->labelfont(FL_HELVETICA_BOLD);
    exitbutton->labelcolor(CurrentTheme->text_secondary);
    exitbutton->setforeg_color(CurrentTheme->settings_button_hover);
    exitbutton->setforelabel_color(CurrentTheme->settings_button_hover_label);
    exitbutton->callback(exitcallback, this);
    end();
}

void SetPage::buildLevelRow() {
    loggroup = new Custom_Group(x(), y() + 40, w(), 90, nullptr);
    // First, so that the radios are drawn over the line joining them.
    logline = new Fl_Box(x() + 302, y() + 74, 300, 2);
    logline->box(FL_FLAT_BOX);
    logline->color(CurrentTheme->settings_panel_bg);
    loglabel = makeRowLabel(x() + 64, y() + 66, "日志级别:");
    for (int i = 0; i < 4; ++i) {
        const LevelLook& look = kLevels[i];
        // Radios sit 100 px apart from x + 302, so the fourth is at x + 602, where the 300 px line
        // ends; each caption starts 8 px left of its radio.
        auto* radio = new Custom_Radio_Button(x() + 302 + 100 * i, y() + 66, 16, 16, nullptr);
        radio->set_radius(look.ring, look.ring - 1);
        radio->callback(logcallback, this);
        auto* caption = new Fl_Box(x() + 294 + 100 * i, y() + 82, 42, 18, look.caption);
        caption->labelsize(12);
        caption->labelfont(FL_HELVETICA);
        levels[i] = {radio, caption, look.setting, look.threshold, look.logLine};
    }
    themeLevelRadios();
    // All start unchecked; UpdateComponentStat checks the one whose threshold matches.
    for (const Level& level : levels) level.radio->reset_radio_stat(false);
    loggroup->end();
}

void SetPage::themeLevelRadios() {
    for (const Level& level : levels) {
        level.radio->setdefaultcolor(CurrentTheme->settings_radio_ring);
        level.radio->set_outcolor(CurrentTheme->text_color);
        level.radio->color(CurrentTheme->settings_bg);
        level.caption->labelcolor(CurrentTheme->text_secondary);
    }
}

Custom_Radio_Button* SetPage::makeChoiceRadio(int x, int y, const char* text, Fl_Callback* callback) {
    auto* radio = new Custom_Radio_Button(x, y, 28, 28, text);
    radio->color(CurrentTheme->settings_bg);
    radio->labelsize(12);
    radio->callback(callback, this);
    return radio;
}

void SetPage::buildChoiceRows() {
    themegroup = new Custom_Group(x(), y() + 130, w(), 70, nullptr);
    themelabel = makeRowLabel(x() + 64, y() + 156, "主题设置:");
    darkradio = makeChoiceRadio(x() + 302, y() + 156, "深色主题", themecallback);
    lightradio = makeChoiceRadio(x() + 450, y() + 156, "浅色主题", themecallback);
    themegroup->end();
    closegroup = new Custom_Group(x(), y() + 200, w(), 70, nullptr);
    closelabel = makeRowLabel(x() + 64, y() + 226, "关闭面板:");
    miniradio = makeChoiceRadio(x() + 302, y() + 226, "最小化主面板", pannelcallback);
    closeradio = makeChoiceRadio(x() + 450, y() + 226, "退出程序", pannelcallback);
    closegroup->end();
}

void SetPage::redrawWindowcallback(Fl_Callback* callback, void* data) {
    redrawcallback = callback;
    redrawdata = data;
    loggerInfo("set page redrawWindowcallback");
}

bool SetPage::CloseOrMini() { return exitOnClose; }

void SetPage::highlight(Fl_Widget* widget, bool selected) {
    widget->labelcolor(selected ? CurrentTheme->text_color : CurrentTheme->text_secondary);
    widget->labelfont(selected ? FL_HELVETICA_BOLD : FL_HELVETICA);
    widget->redraw();
}

// Clears the other radio before setting the chosen one, so the pair does not show two checked.
void SetPage::showPair(Custom_Radio_Button* selected, Custom_Radio_Button* other) {
    other->reset_radio_stat(false);
    highlight(other, false);
    selected->reset_radio_stat(true);
    highlight(selected, true);
}

// Sets only this radio; clearing the others is the caller's job, as logcallback and storeOrUndo
// do.
void SetPage::selectLevel(int index) {
    levels[index].radio->reset_radio_stat(true);
    highlight(levels[index].caption, true);
}

void SetPage::UpdateComponentStat() {
    int threshold = ConfigManager::getInstance(true)->getLogLevel();
    for (int i = 0; i < 4; ++i) {
        // A threshold matching no entry, such as 0, leaves every level radio as it was.
        if (levels[i].threshold == threshold) selectLevel(i);
    }
    themelabel->labelcolor(CurrentTheme->text_secondary);
    // Any theme other than "Dark", including an empty one, shows light.
    if (setdata.Theme == "Dark") {
        showPair(darkradio, lightradio);
    } else {
        showPair(lightradio, darkradio);
    }
    closelabel->labelcolor(CurrentTheme->text_secondary);
    // Any CloseAction other than "Minimize" means exit on close.
    exitOnClose = setdata.CloseAction != "Minimize";
    if (exitOnClose) {
        showPair(closeradio, miniradio);
    } else {
        showPair(miniradio, closeradio);
    }
}

bool SetPage::Update_Settings() {
    loggerInfo("set page Update_settings needupdateset: ", needupdateset);
    // When nothing has changed since the last write, it reports success without touching the file.
    if (!needupdateset) return true;
    loggerInfo("set page start to update setingsfile");
    // Cleared before writing, so a failed write is not retried until a new change sets it again.
    needupdateset = false;
    return ConfigManager::getInstance(true)->Update_SettingsFile();
}

void SetPage::storeOrUndo(const SetpageConfig& stored) {
    if (Update_Settings()) return;
    // Restores the copy taken before the change, then re-derives logLevel, the theme and the
    // radios from it; exitOnClose comes back through UpdateComponentStat.
    setdata = stored;
    logLevel = ConfigManager::getInstance(true)->getLogLevel();
    CurrentTheme = setdata.Theme == "Dark" ? &darkPlusTheme : &lightPlusTheme;
    // Level radios are cleared first because selectLevel only sets one.
    for (const Level& level : levels) {
        level.radio->reset_radio_stat(false);
        highlight(level.caption, false);
    }
    UpdateComponentStat();
    Fl::redraw();
    showErrorMessage("保存失败，设置文件无法写入");
}

void SetPage::logcallback(Fl_Widget* radio, void* page) {
    auto* self = static_cast<SetPage*>(page);
    // Copied before any change so storeOrUndo can roll back.
    const SetpageConfig stored = setdata;
    for (int i = 0; i < 4; ++i) {
        const Level& level = self->levels[i];
        if (level.radio != radio) continue;
        loggerInfo(level.logLine);
        for (const Level& other : self->levels) {
            if (other.radio == radio) continue;
            other.radio->reset_radio_stat(false);
            highlight(other.caption, false);
        }
        // Clicking the level already stored sets no flag, so nothing is written unless a change is
        // pending.
        if (setdata.Loglevel != level.setting) self->needupdateset = true;
        setdata.Loglevel = level.setting;
        logLevel = level.threshold;
        self->selectLevel(i);
        Fl::redraw();
        // Inside the loop but reached once, for the single matching radio.
        self->storeOrUndo(stored);
    }
}

void SetPage::themecallback(Fl_Widget* radio, void* page) {
    auto* self = static_cast<SetPage*>(page);
    const bool dark = radio == self->darkradio;
    loggerInfo(dark ? "theme check to dark" : "theme check to light");
    const char* theme = dark ? "Dark" : "Light";
    const SetpageConfig stored = setdata;
    if (setdata.Theme != theme) self->needupdateset = true;
    setdata.Theme = theme;
    CurrentTheme = dark ? &darkPlusTheme : &lightPlusTheme;
    showPair(dark ? self->darkradio : self->lightradio, dark ? self->lightradio : self->darkradio);
    self->themegroup->redraw();
    self->storeOrUndo(stored);
    // Runs after storeOrUndo, so a failed save repaints the window in the restored theme.
    if (self->redrawcallback != nullptr) self->redrawcallback(nullptr, self->redrawdata);
}

void SetPage::pannelcallback(Fl_Widget* radio, void* page) {
    auto* self = static_cast<SetPage*>(page);
    const bool exit = radio == self->closeradio;
    loggerInfo(exit ? "set page pannel set exit" : "set page pannel set minimize");
    const SetpageConfig stored = setdata;
    // Compared with exitOnClose, which UpdateComponentStat derived from setdata.
    if (self->exitOnClose != exit) self->needupdateset = true;
    self->exitOnClose = exit;
    setdata.CloseAction = exit ? "Close" : "Minimize";
    showPair(exit ? self->closeradio : self->miniradio, exit ? self->miniradio : self->closeradio);
    Fl::redraw();
    self->storeOrUndo(stored);
}

void SetPage::exitcallback(Fl_Widget*, void* page) {
    if (custom_fl_choice("退出程序", "确定退出程序吗？", "确定", "取消", nullptr) != 0) return;
    loggerInfo("Exit window in setpage");
    // The parent is the window holding the page; deleting it runs the window's destructor.
    Fl_Group* window = static_cast<SetPage*>(page)->parent();
    if (window == nullptr) return;
    window->hide();
    // FLTK defers the deletion until the callback has returned.
    Fl::delete_widget(window);
}

void SetPage::redrawtheme() {
    for (Custom_Group* group : {headergroup, loggroup, themegroup, closegroup}) {
        group->set_bordercolor(CurrentTheme->group_border);
    }
    titlebox->labelcolor(CurrentTheme->text_color);
    loglabel->labelcolor(CurrentTheme->text_secondary);
    logline->color(CurrentTheme->settings_panel_bg);
    themeLevelRadios();
    for (Custom_Radio_Button* radio : {darkradio, lightradio, closeradio, miniradio}) {
        radio->color(CurrentTheme->settings_bg);
    }
    // Reapplies checked states and label colours, which highlight takes from the new CurrentTheme.
    UpdateComponentStat();
    exitbutton->color(CurrentTheme->settings_button);
    exitbutton->setforeg_color(CurrentTheme->settings_button_hover);
    exitbutton->setforelabel_color(CurrentTheme->settings_button_hover_label);
    exitbutton->bordercolor(CurrentTheme->settings_button_border);
    exitbutton->labelcolor(CurrentTheme->text_secondary);
    redraw();
}
