/*
 * Builds the main window: a sidebar whose two buttons switch between the connection page and the
 * settings page, plus the message service anchored on the connection page. Closing asks the
 * settings page whether to iconize, or to hide and delete the window. Theme changes from the
 * settings page come back through refreshwindow and recolour every part.
 */
#include "MainWindow.h"

#include <FL/Fl.H>

#include "ConfigManager.h"
#include "Logger.h"
#include "MessageService.h"
#include "Themes.h"

MainWindow* _win = nullptr;
void (*MainWindow::whenDestroyed)() = nullptr;

MainWindow::MainWindow(int w, int h, int titlebar_h, int button_size, const char* title)
    : Custom_Window(w, h, titlebar_h, button_size, title) {
    menugroup = new Fl_Group(0, 36, 50, 613);
    menugroup->box(FL_FLAT_BOX);
    menugroup->color(CurrentTheme->menu_bg);
    managebutton = pageButton(49, "./images/connectmanage.png", 20, "远程连接");
    setbutton = pageButton(107, "./images/set.png", 19, "设置");
    // The connection page starts selected, matching the show and hide below.
    managebutton->clicked = true;
    managebutton->color(CurrentTheme->menu_button_active);
    menugroup->end();
    settingspage = new SetPage(51, 36, 917, 613, nullptr);
    settingspage->hide();
    settingspage->redrawWindowcallback(refreshwindow, this);
    connectpage = MainPage::getInstance();
    connectpage->show();
    // Anchored at the page's bottom right: with the page at (51, 37, 917, 613) that is x = 928, y
    // = 620.
    msgserver = MessageService::getInstance(connectpage->x() + connectpage->w() - 40,
                                            connectpage->y() + connectpage->h() - 30, 330, 40, connectpage);
    if (msgserver != nullptr) msgserver->timer();
    setCloseCallback(closeCallback, this);
    // Escape and the window manager's close run the window's own callback.
    callback(closeCallback, this);
    add(settingspage);
    add(connectpage);
    end();
}

MainWindow::~MainWindow() {
    loggerInfo("free fltk resources");
    // This body runs before the base destructor deletes the children, which is what lets the hook
    // act first.
    if (whenDestroyed != nullptr) whenDestroyed();
}

Custom_Button* MainWindow::pageButton(int y, const char* icon, int iconH, const char* tip) {
    auto* button = new Custom_Button(6, y, 38, 38, CurrentTheme->menu_button);
    button->box(FL_FLAT_BOX);
    button->set_bgiconpath(icon, 22, iconH);
    button->seticon();
    button->setforeg_color(CurrentTheme->menu_button_active);
    button->clear_visible_focus();
    button->tooltip(tip);
    button->callback(MenuCallback, this);
    return button;
}

void MainWindow::selectPage(Custom_Button* pressed) {
    Custom_Button* other = pressed == managebutton ? setbutton : managebutton;
    other->clicked = false;
    other->color(CurrentTheme->menu_button);
    other->redraw();
    if (pressed == managebutton) {
        connectpage->show();
        settingspage->hide();
    } else {
        connectpage->hide();
        settingspage->show();
    }
    pressed->clicked = true;
    // Flushes so the page switch is drawn before the handler returns.
    Fl::flush();
}

void MainWindow::MenuCallback(Fl_Widget* widget, void* window) {
    auto* self = static_cast<MainWindow*>(window);
    // Any widget other than managebutton is taken as the settings button.
    self->selectPage(widget == self->managebutton ? self->managebutton : self->setbutton);
}

bool MainWindow::CloseOrMini() { return settingspage->CloseOrMini(); }

void MainWindow::closeCallback(Fl_Widget*, void* window) {
    auto* self = static_cast<MainWindow*>(window);
    if (!self->CloseOrMini()) {
        // With the minimize setting the window is iconized and everything stays alive.
        self->iconize();
        return;
    }
    self->hide();
    // Deletion is deferred, so the window is not freed while its own callback still runs.
    Fl::delete_widget(self);
}

void MainWindow::refreshwindow(Fl_Widget*, void* window) {
    loggerInfo("refresh window");
    auto* self = static_cast<MainWindow*>(window);
    self->redrawtheme();
    if (msgserver != nullptr) msgserver->redrawtheme();
    self->redraw();
    Fl::flush();
}

void MainWindow::redrawtheme() {
    loggerDebug("redrawtheme");
    // CurrentTheme must be reset first: every colour below reads it.
    select_theme(setdata.Theme);
    Custom_Window::redrawtheme();
    menugroup->color(CurrentTheme->menu_bg);
    managebutton->setforeg_color(CurrentTheme->menu_button_active);
    managebutton->color(CurrentTheme->menu_button);
    setbutton->setforeg_color(CurrentTheme->menu_button_active);
    connectpage->redrawtheme();
    settingspage->redrawtheme();
    Fl::redraw();
}
