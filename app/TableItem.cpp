/*
 * Builds and keeps one connection row: a flat group with a state icon, user and host captions, a
 * hidden group of four icon buttons shown while the pointer is inside the row, and an invisible
 * popup menu opened by the right button. Colours are read from CurrentTheme at construction and
 * again in redrawtheme. update_statbutton picks the state icon from a fixed table. delete_item
 * takes the row out of its scroll area and ItemLists and moves the rows below it up. Each button
 * and menu entry passes the row itself as data to its static callback.
 */
#include "TableItem.h"

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <utility>

#include "ConfigManager.h"
#include "Themes.h"

namespace {
// A state word that update_statbutton matches, with the icon path and tooltip it shows.
struct RowState {
    const char* word;
    const char* icon;
    const char* tooltip;
};

const RowState kStates[] = {
    {"SUCCESS", "./images/connected.png", "连接成功"},
    {"DISCONNECTED", "./images/connecterror.png", "连接异常"},
    {"UNCONNECTED", "./images/unconnect.png", "未连接"},
};

// Left edge of the hover group, measured from the row's x.
constexpr int kHoverX = 734;

// copy_label gives the box its own copy, so a temporary string such as the "IP/HostName: "
// concatenation may go away after the call.
void setupLabel(Fl_Box* label, const std::string& text) {
    label->copy_label(text.c_str());
    label->labelsize(12);
    label->labelfont(FL_HELVETICA_BOLD);
    label->labelcolor(CurrentTheme->text_color);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}
}  // namespace

// id is built from host before host is moved from; this holds only while id is declared before
// host in the class.
TableItem::TableItem(int x, int y, int w, int h, std::string user, std::string host)
    : Custom_Group(x, y, w, h, nullptr), id(user + "@" + host), host(std::move(host)) {
    box(FL_FLAT_BOX);
    color(CurrentTheme->item_bg);
    // Icon side is three fifths of the row height: for h = 40, s = 24, drawn from y + 6 to y + 30.
    const int s = h * 3 / 5;
    statbutton = new Custom_Button(x + 20, y + 6, s, s, CurrentTheme->item_bg);
    statbutton->box(FL_FLAT_BOX);
    statbutton->clear_visible_focus();
    update_statbutton("UNCONNECTED");
    userlabel = new Fl_Box(x + 40, y, 100, h);
    setupLabel(userlabel, user);
    hostlabel = new Fl_Box(x + 350, y, 160, h);
    setupLabel(hostlabel, "IP/HostName: " + this->host);
    // A new group becomes the current one, so the four buttons made by actionButton become its
    // children until end().
    hovergroup = new Fl_Group(x + kHoverX, y, w - x - kHoverX, h);
    hovergroup->box(FL_NO_BOX);
    openbutton = actionButton(x + 730, y + 6, s, "./images/connect_white.png", "./images/connect_blue.png",
                              "打开连接", open_callback);
    editbutton = actionButton(x + 760, y + 6, s, "./images/edit_white.png", "./images/edit_blue.png", "修改配置",
                              edit_callback);
    deletebutton = actionButton(x + 790, y + 6, s, "./images/delete_white.png", "./images/delete_blue.png",
                                "删除连接", delete_callback);
    clearbutton = actionButton(x + 820, y + 6, s, "./images/cleanup_white.png", "./images/cleanup_blue.png",
                               "清理连接", clear_callback);
    hovergroup->end();
    hovergroup->hide();
    // Built after hovergroup->end(), so the menu button belongs to the row and covers the whole
    // row.
    buildMenu();
    end();
}

// Rows are only destroyed with the page; one that left it lives on.
TableItem::~TableItem() = default;

// The plain icon is the background and the hover icon the foreground; the row is passed as
// callback data.
Custom_Button* TableItem::actionButton(int x, int y, int s, const char* icon, const char* hoverIcon, const char* tip,
                                       Fl_Callback* action) {
    auto* button = new Custom_Button(x, y, s, s, CurrentTheme->item_button);
    button->box(FL_FLAT_BOX);
    button->setforeg_color(CurrentTheme->item_button);
    button->set_bgiconpath(icon, s, s);
    button->set_foregiconpath(hoverIcon, s, s);
    button->seticon();
    button->tooltip(tip);
    button->clear_visible_focus();
    button->callback(action, this);
    return button;
}

void TableItem::buildMenu() {
    const char* labels[] = {"打开连接", "修改配置", "删除连接", "清理连接"};
    Fl_Callback* actions[] = {menu_opencallback, menu_editcallback, menu_deletecallback, menu_clearcallback};
    // Entry 4, all null, ends the menu array; the array is a member because menu() keeps a pointer
    // to it.
    for (int i = 0; i < 4; ++i) menuitems[i] = Fl_Menu_Item{labels[i], 0, actions[i], this, 0, 0, 0, 0, 0};
    menuitems[4] = Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0};
    menubutton = new Fl_Menu_Button(x(), y(), w(), h());
    menubutton->type(Fl_Menu_Button::POPUP3);
    menubutton->box(FL_OFLAT_BOX);
    menubutton->color(CurrentTheme->item_menu_bg);
    menubutton->selection_color(CurrentTheme->item_menu_selection);
    menubutton->textcolor(CurrentTheme->text_color);
    menubutton->menu(menuitems);
}

void TableItem::setNode(ConnectNode* record) { node = record; }

ConnectNode* TableItem::getNode() { return node; }

std::string TableItem::getid() { return id; }

// The name is read back from the caption; a missing label gives an empty string.
std::string TableItem::getuser() { return userlabel->label() != nullptr ? userlabel->label() : ""; }

std::string TableItem::gethost() { return host; }

void TableItem::update_statbutton(std::string state) {
    const int s = h() * 3 / 5;
    for (const RowState& known : kStates) {
        if (state != known.word) continue;
        statbutton->set_bgiconpath(known.icon, s, s);
        statbutton->seticon();
        statbutton->tooltip(known.tooltip);
        statbutton->redraw();
    }
    // The parent is redrawn even when the word matched no state.
    if (parent() != nullptr) parent()->redraw();
}

void TableItem::redrawtheme() {
    color(CurrentTheme->item_bg);
    set_bordercolor(CurrentTheme->group_border);
    statbutton->color(CurrentTheme->item_bg);
    userlabel->labelcolor(CurrentTheme->text_color);
    hostlabel->labelcolor(CurrentTheme->text_color);
    for (Custom_Button* button : {openbutton, editbutton, deletebutton, clearbutton}) {
        button->color(CurrentTheme->item_button);
        button->setforeg_color(CurrentTheme->item_button);
    }
    menubutton->color(CurrentTheme->item_menu_bg);
    menubutton->selection_color(CurrentTheme->item_menu_selection);
    menubutton->textcolor(CurrentTheme->text_color);
    redraw();
}

void TableItem::deactivate_delete() { deletebutton->deactivate(); }

// Each row after this one in ItemLists moves up by its own height: rows at y = 100, 140, 180 of
// height 40, with the first deleted, end at 100 and 140. ItemLists order must therefore be the
// top-to-bottom order.
bool TableItem::delete_item() {
    auto* area = dynamic_cast<Fl_Scroll*>(parent());
    auto self = std::find(ItemLists.begin(), ItemLists.end(), this);
    // Nothing is moved when the parent is not a scroll area or the row is not listed.
    if (area == nullptr || self == ItemLists.end()) return false;
    for (auto below = self + 1; below != ItemLists.end(); ++below) {
        TableItem* row = *below;
        row->resize(row->x(), row->y() - row->h(), row->w(), row->h());
    }
    // self is not used after the erase; remove only detaches the row and does not destroy it.
    ItemLists.erase(self);
    area->remove(this);
    area->redraw();
    return true;
}

void TableItem::showHover(bool over) {
    // While hovered, the row and the state button take the button colour, so the icon's background
    // matches the row.
    const Fl_Color colour = over ? CurrentTheme->item_button : CurrentTheme->item_bg;
    color(colour);
    statbutton->color(colour);
    if (over) {
        hovergroup->show();
    } else {
        hovergroup->hide();
    }
    redraw();
}

int TableItem::handle(int event) {
    switch (event) {
    case FL_PUSH:
        // Other buttons go to the group, so the hover buttons still get their clicks.
        if (Fl::event_button() != FL_RIGHT_MOUSE) return Custom_Group::handle(event);
        menubutton->popup();
        return 1;
    case FL_ENTER:
        showHover(true);
        Custom_Group::handle(event);
        // Returning 1 on enter makes the row the widget below the pointer, so it receives the
        // matching FL_LEAVE.
        return 1;
    case FL_LEAVE:
        showHover(false);
        if (parent() != nullptr && parent()->parent() != nullptr) parent()->parent()->redraw();
        return 1;
    default:
        return Custom_Group::handle(event);
    }
}
