#include "TableItem.h"

#include <utility>

namespace {
struct RowState {
    const char* word;
    Fl_Color colour;
    const char* tooltip;
};

const RowState kStates[] = {
    {"SUCCESS", FL_DARK_GREEN, "连接成功"},
    {"DISCONNECTED", FL_DARK_RED, "连接异常"},
    {"UNCONNECTED", FL_DARK3, "未连接"},
};

const Fl_Color kRowColour = fl_rgb_color(43, 43, 43);
const Fl_Color kTextColour = fl_rgb_color(220, 220, 220);

void setupLabel(Fl_Box* label, const std::string& text) {
    label->copy_label(text.c_str());
    label->labelsize(12);
    label->labelfont(FL_HELVETICA_BOLD);
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
}
}  // namespace

TableItem::TableItem(int x, int y, int w, int h, std::string user, std::string host)
    : Fl_Group(x, y, w, h), id(user + "@" + host), host(std::move(host)) {
    box(FL_FLAT_BOX);
    int s = h * 3 / 5;
    statbutton = new Fl_Box(x + 20, y + 6, s, s);
    statbutton->box(FL_OVAL_BOX);
    userlabel = new Fl_Box(x + 40, y, 100, h);
    setupLabel(userlabel, user);
    hostlabel = new Fl_Box(x + 350, y, 160, h);
    setupLabel(hostlabel, "IP/HostName: " + this->host);
    end();
    applyColours();
    update_statbutton("UNCONNECTED");
}

void TableItem::setNode(ConnectNode* record) { node = record; }

ConnectNode* TableItem::getNode() { return node; }

std::string TableItem::getid() { return id; }

void TableItem::update_statbutton(std::string state) {
    for (const RowState& known : kStates) {
        if (state != known.word) continue;
        statbutton->color(known.colour);
        statbutton->tooltip(known.tooltip);
        statbutton->redraw();
    }
    if (parent() != nullptr) parent()->redraw();
}

void TableItem::redrawtheme() {
    applyColours();
    redraw();
}

void TableItem::applyColours() {
    color(kRowColour);
    userlabel->labelcolor(kTextColour);
    hostlabel->labelcolor(kTextColour);
}
