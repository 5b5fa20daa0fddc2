/*
 * A toast group: its own background forms a 1 px border around a frame box, a text box, an
 * optional icon, expand and collapse arrows in one shared spot, and a close button. Text longer
 * than TOAST_LINE_BYTES is kept in fulltext, wrapped to the lines the text box holds, and one
 * arrow is shown. The arrows call changeHeight, which stores the new geometry in the position
 * fields, re-lays the children with resizeposition, asks MessageService to reposition toasts, and
 * rewraps fulltext. closeToast hides the toast, removes it from the service's deque and defers its
 * deletion.
 */
#include "Custom_MessageBox.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>

#include <algorithm>

#include "Logger.h"
#include "MessageClock.h"
#include "MessageService.h"
#include "TextWrap.h"
#include "Themes.h"

namespace {
// Toast heights set by the expand and the collapse arrow.
constexpr int EXPANDED_HEIGHT = 90;
constexpr int COLLAPSED_HEIGHT = 40;
}  // namespace

Custom_MessageBox::Custom_MessageBox(int x, int y, int w, int h, const char*)
    : Fl_Group(x, y, w, h),
      bordercolor(CurrentTheme->divider_color),
      createtime(messageNow()),
      position_x(x),
      position_y(y),
      position_w(w),
      position_h(h) {
    box(FL_FLAT_BOX);
    // The group paints in the border colour; the frame box, inset by 1 px, covers all of it but
    // the edge.
    color(bordercolor);
    framebox = new Fl_Box(x + 1, y + 1, w - 2, h - 2);
    framebox->box(FL_FLAT_BOX);
    framebox->color(CurrentTheme->window_bg);
    textbox = new Fl_Box(x + 30, y + 12, 300, h - 14);
    textbox->box(FL_FLAT_BOX);
    textbox->color(CurrentTheme->window_bg);
    textbox->labelcolor(CurrentTheme->text_color);
    textbox->labelfont(FL_HELVETICA);
    textbox->labelsize(12);
    // Texts are cut by bytes, so a line of wide letters may be wider than the box.
    textbox->align(FL_ALIGN_TOP | FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    leftarrow = makeButton(x + w - 41, y + 3, leftarrow_foreicon, "展开通知");
    leftarrow->callback(leftarrowcallback, this);
    // Both arrows start hidden; truncateText shows one once a text is too long for one line.
    leftarrow->hide();
    rightarrow = makeButton(x + w - 41, y + 3, rightarrow_foreicon, "隐藏通知");
    rightarrow->set_visible_focus();
    rightarrow->callback(rightarrowcallback, this);
    rightarrow->hide();
    // The close button has no callback until setCloseCallback installs one.
    closebutton = makeButton(x + w - 23, y + 3, close_iconpath, "关闭");
    end();
}

Custom_Button* Custom_MessageBox::makeButton(int x, int y, const std::string& icon, const char* tip) {
    auto* button = new Custom_Button(x, y, 15, 15, CurrentTheme->window_bg);
    button->box(FL_FLAT_BOX);
    button->setforeg_color(CurrentTheme->toast_button_hover);
    button->set_bgiconpath(icon, 9, 9);
    button->seticon();
    button->tooltip(tip);
    button->clear_visible_focus();
    return button;
}

void Custom_MessageBox::addmessage(const char* text) {
    // Line ends are stripped before the text is measured and wrapped.
    truncateText(stripLineEnds(text).c_str());
}

void Custom_MessageBox::truncateText(const char* text) {
    // A null or empty text keeps the current label.
    if (text == nullptr || *text == '\0') return;
    const std::string whole(text);  // text may be fulltext itself
    const int lineHeight = std::max(1, fl_height(textbox->labelfont(), textbox->labelsize()));
    // With 14 px lines, the 78 px text box of an expanded toast holds 5 lines and the 28 px box of
    // a collapsed one holds 2.
    const int lines = textbox->h() / lineHeight;
    // Short text is shown whole; fulltext and the arrows stay as they were.
    if (whole.size() <= static_cast<size_t>(TOAST_LINE_BYTES)) {
        textbox->copy_label(whole.c_str());
        return;
    }
    fulltext = whole;
    const std::string label = wrapToastText(whole, lines);
    // Alternates the arrows: first long text shows expand; after expanding, the rewrap sees it
    // visible and shows collapse; collapsing flips it back.
    if (!leftarrow->visible()) {
        setLeftArrow();
    } else {
        setRightArrow();
    }
    textbox->copy_label(label.c_str());
}

void Custom_MessageBox::seticon(const char* path) {
    if (path == nullptr) return;
    // begin and end make the icon a child of this toast, so it moves and is destroyed with it.
    begin();
    iconbutton = new Custom_Button(x() + 5, y() + 8, 24, 24, CurrentTheme->window_bg);
    end();
    iconbutton->box(FL_FLAT_BOX);
    iconbutton->set_bgiconpath(path, 24, 24);
    iconbutton->seticon();
    iconbutton->clear_visible_focus();
}

void Custom_MessageBox::setCloseCallback(Fl_Callback* callback, void* data) {
    closebutton->callback(callback, data);
}

void Custom_MessageBox::update_position(int x, int y, int w, int h) {
    position_x = x;
    position_y = y;
    position_w = w;
    position_h = h;
}

void Custom_MessageBox::resizeposition() {
    // Group resize scales the children, so each child is then placed again at fixed offsets.
    resize(position_x, position_y, position_w, position_h);
    // Scaled with the group, the frame would leave a border of uneven width.
    framebox->resize(position_x + 1, position_y + 1, position_w - 2, position_h - 2);
    const int right = position_x + position_w;
    closebutton->resize(right - 23, position_y + 3, 15, 15);
    leftarrow->resize(right - 41, position_y + 3, 15, 15);
    rightarrow->resize(right - 41, position_y + 3, 15, 15);
    textbox->resize(position_x + 30, position_y + 10, 300, position_h - 12);
}

void Custom_MessageBox::setLeftArrow() {
    leftarrow->show();
    rightarrow->hide();
}

void Custom_MessageBox::setRightArrow() {
    rightarrow->show();
    leftarrow->hide();
}

void Custom_MessageBox::changeHeight(int height) {
    // Only the height changes; position and width stay.
    update_position(x(), y(), w(), height);
    resizeposition();
    createtime = messageNow();
    // With no service instance the toast resizes but others are not repositioned.
    if (MessageService* service = MessageService::getInstance()) service->Update_MessagePotions();
    // Rewraps to the new line count, which also swaps the visible arrow.
    truncateText(fulltext.c_str());
    // The arrow's own colour restore brings back window_bg after 0.5 s.
}

void Custom_MessageBox::leftarrowcallback(Fl_Widget*, void* toast) {
    static_cast<Custom_MessageBox*>(toast)->changeHeight(EXPANDED_HEIGHT);
}

void Custom_MessageBox::rightarrowcallback(Fl_Widget*, void* toast) {
    static_cast<Custom_MessageBox*>(toast)->changeHeight(COLLAPSED_HEIGHT);
}

void Custom_MessageBox::closeToast(const char* dequeText) {
    hide();
    if (MessageService* service = MessageService::getInstance()) {
        if (dequeText != nullptr) loggerDebug(dequeText);
        // The toast leaves the service's deque only when a service exists.
        service->delete_from_deque(this);
    }
    // Deletion is deferred to the event loop, so this may run from a child button's callback.
    Fl::delete_widget(this);
}

void Custom_MessageBox::redrawtheme() {
    bordercolor = CurrentTheme->divider_color;
    framebox->color(CurrentTheme->window_bg);
    const std::string* icons[] = {&leftarrow_foreicon, &rightarrow_foreicon, &close_iconpath};
    Custom_Button* buttons[] = {leftarrow, rightarrow, closebutton};
    for (int i = 0; i < 3; ++i) {
        buttons[i]->color(CurrentTheme->window_bg);
        // Setting the same path and size keeps the cached icon; a changed path is reloaded by
        // seticon.
        buttons[i]->set_bgiconpath(*icons[i], 9, 9);
        buttons[i]->seticon();
        buttons[i]->setforeg_color(CurrentTheme->toast_button_hover);
    }
    textbox->color(CurrentTheme->window_bg);
    textbox->labelcolor(CurrentTheme->text_color);
    // The icon button exists only after seticon has been called with a path.
    if (iconbutton != nullptr) iconbutton->color(CurrentTheme->window_bg);
    color(bordercolor);
}
