/*
 * Builds the connection page once: a header with add and refresh buttons and a title, and a scroll
 * area whose rows come from ConfigManager, the local row first. Refresh rebuilds the rows under
 * the item-list write lock and sets each row's status by probing localhost at the record's
 * transport value. Theme changes recolour the page and pass on to the add and edit forms and the
 * manager when they exist.
 */
#include "MainPage.h"

#include <FL/Fl.H>

#include "ADDPage.h"
#include "EditPage.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "TableItem.h"
#include "Themes.h"
#include "ToolkitAdditions.h"

namespace {
constexpr int kHeaderHeight = 40;
constexpr int kIconSize = 18;
// Icons start at 18 px and are reset to 20 px on every theme change.
constexpr int kThemedIconSize = 20;
constexpr int kVerticalBar = 2;
}  // namespace

MainPage* MainPage::_mainpage = nullptr;

MainPage* MainPage::getInstance() {
    if (_mainpage == nullptr) _mainpage = new MainPage(51, 37, 917, 613);
    return _mainpage;
}

MainPage::MainPage(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {
    headergroup = new Custom_Group(x, y, w, kHeaderHeight, nullptr);
    addbutton = headerButton(x + 829, y + 5, "添加连接", Add_Button_Callback);
    freshbutton = headerButton(x + 875, y + 5, "刷新", Load_Button_callback);
    setHeaderIcons(kIconSize);
    titlebox = new Fl_Box(x + 19, y + 9, 100, 22, "远程连接");
    titlebox->box(FL_FLAT_BOX);
    titlebox->color(CurrentTheme->page_header_bg);
    titlebox->labelsize(13);
    titlebox->labelfont(FL_HELVETICA_BOLD);
    titlebox->labelcolor(CurrentTheme->text_color);
    headergroup->end();
    // With h = 613 the scroll is 540 high and starts 40 below the top, leaving 33 pixels under it.
    scroll = new Fl_Scroll(x, y + kHeaderHeight, 917, h - 73);
    scroll->box(FL_NO_BOX);
    scroll->scrollbar_size(15);
    colourScrollBar();
    // Runs before scroll->end(), so widgets made while loading land in the scroll as FLTK's
    // current group.
    loadRows(ConfigManager::getInstance(true));
    scroll->end();
    end();
}

// The page lives as long as the main window.
MainPage::~MainPage() { _mainpage = nullptr; }

void MainPage::loadRows(ConfigManager* manager) {
    if (manager == nullptr) return;
    manager->SetScrollArea(x(), y(), scroll);
    // The local row is added before the stored ones, so it heads the list.
    AddLocalItem(manager);
    if (manager->readconfigdata()) {
        loggerInfo("add 127.0.0.1 to configfile");
        manager->Update_ConfigFile();
    }
}

Custom_Button* MainPage::headerButton(int x, int y, const char* tip, Fl_Callback* action) {
    auto* button = new Custom_Button(x, y, 40, 30, CurrentTheme->page_header_bg);
    button->box(FL_FLAT_BOX);
    button->setforeg_color(CurrentTheme->page_button_hover);
    button->tooltip(tip);
    button->clear_visible_focus();
    // The page itself is the callback data; the static callbacks cast it back and skip null.
    button->callback(action, this);
    return button;
}

void MainPage::setHeaderIcons(int size) {
    addbutton->set_bgiconpath(add_iconpath, size, size);
    addbutton->set_foregiconpath(addfore_iconpath, size, size);
    addbutton->seticon();
    freshbutton->set_bgiconpath(load_iconpath, size, size);
    freshbutton->set_foregiconpath(loadfore_iconpath, size, size);
    freshbutton->seticon();
}

void MainPage::colourScrollBar() {
    scroll->color(CurrentTheme->page_bg);
    fl_scrollbar_color(*scroll, kVerticalBar, CurrentTheme->scrollbar_bg);
    fl_scrollbarselection_color(*scroll, kVerticalBar, CurrentTheme->scrollbar_selection);
    fl_scrollbarlabelcolor(*scroll, kVerticalBar, CurrentTheme->scrollbar_label);
    fl_scrollbarslider_type(*scroll, kVerticalBar, FL_FLAT_BOX);
}

void MainPage::AddLocalItem(ConfigManager* manager) {
    if (manager == nullptr) return;
    // A null local user gives an empty name, so the key is "@" followed by the local host.
    const std::string user = manager->getlocaluser() != nullptr ? manager->getlocaluser() : "";
    // Records are never destroyed: a worker or watcher may outlive the row.
    auto* record = new ConnectNode(user, kLocalHost, manager->getValidablePort());
    record->setInstallMethod("SOURCES");
    record->setBrowserMethod(true);
    record->setRSAMethod(true);
    record->setPort(22);
    record->setZip(false);
    record->setX11(false);
    TableItem* row = manager->Add_Table_Item(user + "@" + kLocalHost, record);
    // The local row cannot be deleted; a null row is skipped.
    if (row != nullptr) row->deactivate_delete();
}

// The add form is wired in here.
void MainPage::Create_Addpage() {
    ADDPage* form = ADDPage::getInstance("添加远程连接");
    int x = 0, y = 0;
    Fl::get_mouse(x, y);
    // The form opens 610 px left of the pointer: a pointer at x = 900 puts it at x = 290.
    form->position(x - 610, y);
    form->show();
}

void MainPage::Fresh_Table() {
    // Every probe below runs with the write lock held, so readers of ItemLists wait until all rows
    // are checked.
    pthread_rwlock_wrlock(&itemlist_lock);
    // Rows that leave are kept: a dialog opened from one may still answer.
    for (TableItem* row : ItemLists) scroll->remove(row);
    ItemLists.clear();
    ConfigManager* manager = ConfigManager::getInstance(x(), y(), scroll);
    AddLocalItem(manager);
    manager->readconfigdata();
    for (TableItem* row : ItemLists) {
        ConnectNode* record = row->getNode();
        const bool answers =
            record != nullptr && Check_Item_Stat("localhost", record->getTransport(), "version", manager->getssl());
        row->update_statbutton(answers ? "SUCCESS" : "UNCONNECTED");
    }
    pthread_rwlock_unlock(&itemlist_lock);
}

void MainPage::redrawtheme() {
    loggerDebug("aminpage redrawtheme");
    headergroup->set_bordercolor(CurrentTheme->group_border);
    titlebox->labelcolor(CurrentTheme->text_color);
    titlebox->color(CurrentTheme->page_header_bg);
    for (Custom_Button* button : {addbutton, freshbutton}) {
        button->color(CurrentTheme->page_header_bg);
        button->setforeg_color(CurrentTheme->page_button_hover);
    }
    setHeaderIcons(kThemedIconSize);
    colourScrollBar();
    // Only forms already built are recoloured: the untitled getInstance returns null before that.
    if (ADDPage* form = ADDPage::getInstance()) form->redrawtheme();
    if (EditPage* form = EditPage::getInstance()) form->redrawtheme();
    if (ConfigManager* manager = ConfigManager::getInstance(false)) manager->redrawtheme();
}

void MainPage::Add_Button_Callback(Fl_Widget*, void* page) {
    if (page != nullptr) static_cast<MainPage*>(page)->Create_Addpage();
}

void MainPage::Load_Button_callback(Fl_Widget*, void* page) {
    if (page != nullptr) static_cast<MainPage*>(page)->Fresh_Table();
}

// The host argument is ignored; the probe always targets localhost.
bool Check_Item_Stat(const char*, int port, const char* path, bool ssl) {
    bool result = test_http_server("localhost", port, path, ssl);
    loggerDebug("fresh test http server out:", result);
    return result;
}
