/*
 * Builds the history panel's 30 px header, with a hide button at its right end and the
 * empty-history label, and keeps their colours and places in step with the theme and the panel's
 * size. Hiding through the button also tells the message service, so toasts go back to the page
 * stack.
 */
#include "HistoryManageBox.h"

#include "Logger.h"
#include "MessageService.h"
#include "Themes.h"

HistoryManageBox::HistoryManageBox(int x, int y, int w, int h, const char*) : Fl_Group(x, y, w, h) {
    box(FL_FLAT_BOX);
    color(CurrentTheme->history_header_bg);
    headerbar = new Custom_Group(x, y, w, 30, nullptr);
    headerbar->box(FL_FLAT_BOX);
    headerbar->color(CurrentTheme->history_header_bg);
    // The button is placed 25 px from the right edge and 5 px down, so the 20 x 20 button is
    // centred in the 30 px header.
    hidebutton = new Custom_Button(x + w - 25, y + 5, 20, 20, CurrentTheme->history_button);
    hidebutton->box(FL_FLAT_BOX);
    hidebutton->setforeg_color(CurrentTheme->history_button_hover);
    hidebutton->set_bgiconpath(rightarrow_foreicon, 10, 10);
    hidebutton->seticon();
    hidebutton->tooltip("隐藏消息");
    hidebutton->clear_visible_focus();
    hidebutton->callback(hideboxcallback, this);
    headerbar->end();
    emptylabel = new Fl_Box(x + 20, y + 5, 40, 20, "无新通知");
    emptylabel->box(FL_NO_BOX);
    emptylabel->labelcolor(CurrentTheme->history_text);
    emptylabel->labelfont(FL_HELVETICA);
    emptylabel->labelsize(12);
    end();
}

void HistoryManageBox::resize(int x, int y, int w, int h) {
    Fl_Group::resize(x, y, w, h);
    // Fl_Group::resize has already rearranged the children. The header then goes back to the
    // panel's top-left, and the hide button to its fixed place 25 px from the right edge.
    headerbar->position(x, y);
    hidebutton->resize(x + w - 25, y + 5, 20, 20);
}

void HistoryManageBox::hideboxcallback(Fl_Widget*, void* panel) {
    loggerDebug("History managebox hide");
    static_cast<HistoryManageBox*>(panel)->hide();
    // Clearing the flag makes later toasts and relayouts use the page stack, and the next
    // notice-button click opens the panel again.
    if (MessageService* service = MessageService::getInstance()) service->changedisploystat(false);
    // The hide button's own colour restore brings back history_button after 0.5 s.
}

// This sets colours and the icon only; nothing here redraws.
void HistoryManageBox::redrawtheme() {
    headerbar->color(CurrentTheme->history_header_bg);
    hidebutton->color(CurrentTheme->history_button);
    hidebutton->set_bgiconpath(rightarrow_foreicon, 10, 10);
    hidebutton->seticon();
    hidebutton->setforeg_color(CurrentTheme->history_button_hover);
    emptylabel->labelcolor(CurrentTheme->history_text);
    color(CurrentTheme->history_header_bg);
}
