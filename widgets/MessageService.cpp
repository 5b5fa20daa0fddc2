/*
 * Keeps the toasts in two deques: visibledeque holds those stacked on the page, oldest at the
 * bottom, and historydeque holds those moved into the history panel. Each new toast first has
 * update_messagesbox expire and trim the stack, then goes on top of it. While the panel is open
 * (disploystat), update_historybox moves every shown toast into the panel instead. A ten-second
 * timer repeats whichever layout applies, and every widget is built outside the current group and
 * added to page by hand.
 */
#include "MessageService.h"

#include <FL/Fl.H>

#include <algorithm>

#include "Logger.h"
#include "MessageBoxKinds.h"
#include "MessageClock.h"
#include "Themes.h"

namespace {
constexpr double RELAYOUT_PERIOD = 10.0;
constexpr int TOAST_HEIGHT = 40;

// Builds widgets outside whatever group is open at the time.
class NoCurrentGroup {
public:
    // FLTK adds each new widget to Fl_Group::current(). Clearing it keeps these widgets out of any
    // group the caller has open, and the destructor restores it.
    NoCurrentGroup() : saved_(Fl_Group::current()) { Fl_Group::current(nullptr); }
    ~NoCurrentGroup() { Fl_Group::current(saved_); }
    NoCurrentGroup(const NoCurrentGroup&) = delete;
    NoCurrentGroup& operator=(const NoCurrentGroup&) = delete;

private:
    Fl_Group* saved_;
};
}  // namespace

MessageService* MessageService::_msgserver = nullptr;
MessageService* msgserver = nullptr;

MessageService* MessageService::getInstance(int x, int y, int w, int, Fl_Group* page) {
    if (_msgserver == nullptr) _msgserver = new MessageService(x, y, w, page);
    return _msgserver;
}

MessageService::MessageService(int x, int y, int w, Fl_Group* page)
    : page(page), toast_x(x - w), toast_y(y - 33), toast_w(w + 30), toast_h(30) {
    NoCurrentGroup outside;
    noticebutton = new Custom_Button(toast_x + toast_w - toast_h, toast_y + 33, 30, 30,
                                     CurrentTheme->page_bg);
    noticebutton->box(FL_FLAT_BOX);
    noticebutton->set_bgiconpath(notice_bgiconpath, 20, 20);
    noticebutton->seticon();
    noticebutton->setforeg_color(CurrentTheme->notice_button_hover);
    noticebutton->clear_visible_focus();
    noticebutton->tooltip("历史信息");
    noticebutton->callback(Show_News_Callback, this);
    loggerDebug("create noticebutton");
    // The panel starts hidden, as a bare 30 px header directly above the notice button.
    historybox = new HistoryManageBox(toast_x, toast_y, toast_w, toast_h, nullptr);
    historybox->hide();
    if (page != nullptr) {
        page->add(noticebutton);
        page->add(historybox);
    }
}

template <typename Kind>
void MessageService::showMessage(const char* text, const char* showText, const char* historyText) {
    loggerDebug(showText);
    // Trimming first leaves at most maxshow - 1 toasts, so at most five are shown once the new one
    // is added. With five toasts, the oldest is checked at count 5 and goes to history.
    const int stack = update_messagesbox();
    Custom_MessageBox* box = nullptr;
    {
        NoCurrentGroup outside;
        // The new toast goes directly above the stack. With two 40 px toasts, stack is 80, so the
        // new one's top is toast_y + 30 - 120.
        box = new Kind(toast_x, toast_y + toast_h - stack - TOAST_HEIGHT, toast_w, TOAST_HEIGHT, nullptr);
    }
    box->addmessage(text);
    if (page != nullptr) page->add(box);
    visibledeque.push_back(box);
    if (disploystat) {
        loggerDebug(historyText);
        update_historybox();
        historybox->show();
    }
    redrawPage();
    Fl::check();
}

void MessageService::showInfoMessage(const char* text) {
    showMessage<Info_MessageBox>(text, "showInfoMessage", "new info into history");
}

void MessageService::showErrorMessage(const char* text) {
    showMessage<Error_MessageBox>(text, "showErrorMessage", "showErrorMessage into history");
}

void MessageService::showWarnMessage(const char* text) {
    showMessage<Warn_MessageBox>(text, "showWarnMessage", "showWarnMessage into history");
}

void MessageService::showSuccessMessage(const char* text) {
    showMessage<Success_MessageBox>(text, "showSuccessMessage", "showSuccessMessage into history");
}

void MessageService::timer() { Fl::add_timeout(RELAYOUT_PERIOD, relayoutTimer, this); }

void MessageService::relayoutTimer(void* service) {
    auto* self = static_cast<MessageService*>(service);
    // A layout by either update function within the last ten seconds sets lastupdate and skips
    // this round. Expiry then waits for a later round.
    if (messageNow() - self->lastupdate >= RELAYOUT_PERIOD) self->Update_MessagePotions();
    Fl::repeat_timeout(RELAYOUT_PERIOD, relayoutTimer, service);
}

void MessageService::Update_MessagePotions() {
    if (disploystat) {
        update_historybox();
    } else {
        update_messagesbox();
    }
    redrawPage();
}

int MessageService::update_messagesbox() {
    const time_t now = messageNow();
    size_t count = visibledeque.size();
    lastupdate = now;
    int stack = 0;
    for (auto it = visibledeque.begin(); it != visibledeque.end();) {
        Custom_MessageBox* box = *it;
        const bool expired = now - box->getcreatetime() >= showtime;
        // Expired non-error toasts are deleted. Expired errors, and the oldest toasts beyond
        // maxshow, go to history.
        if (expired && box->getmessagetype() != MSG_ERROR) {
            destroy(box);
        } else if (expired || count >= static_cast<size_t>(maxshow)) {
            moveToHistory(box);
        } else {
            stack += box->h();
            // The oldest toast is at the bottom: its top is toast_y + 30 - 40, so its bottom is at
            // toast_y + 30.
            box->position(box->x(), toast_y + toast_h - stack);
            ++it;
            continue;
        }
        it = visibledeque.erase(it);
        --count;
    }
    return stack;
}

void MessageService::update_historybox() {
    if (historybox == nullptr) return;
    const time_t now = messageNow();
    lastupdate = now;
    while (!visibledeque.empty()) {
        // The panel takes every shown toast, in order, behind those already in it.
        moveToHistory(visibledeque.front());
        visibledeque.pop_front();
    }
    int stack = 0;
    for (auto it = historydeque.begin(); it != historydeque.end();) {
        Custom_MessageBox* box = *it;
        // Non-error toasts leave the history 120 s after creation (2 x showtime). Error toasts are
        // never dropped here.
        if (now - box->getcreatetime() >= 2 * showtime && box->getmessagetype() != MSG_ERROR) {
            destroy(box);
            it = historydeque.erase(it);
            continue;
        }
        stack += box->h();
        box->update_position(toast_x, toast_y + toast_h - stack, box->w(), box->h());
        ++it;
    }
    // The panel grows upward by the stack. Three 40 px toasts put its top at toast_y - 120 and
    // make it 150 high, with the header on top.
    historybox->resize(toast_x, toast_y - stack, toast_w, toast_h + stack);
    // Fl_Group::resize, called inside the panel's resize, has also moved its children, so each
    // toast's resizeposition runs only after it.
    for (Custom_MessageBox* box : historydeque) box->resizeposition();
    if (historydeque.empty()) {
        historybox->msgshow();
    } else {
        historybox->msghide();
    }
}

// Takes a shown toast off the page into the panel, where it keeps its place
// until the history is laid out; the caller drops it from visibledeque.
void MessageService::moveToHistory(Custom_MessageBox* box) {
    if (page != nullptr) page->remove(box);
    historybox->add(box);
    historydeque.push_back(box);
}

void MessageService::destroy(Custom_MessageBox* box) {
    if (box->parent() != nullptr) box->parent()->remove(box);
    box->hide();
    delete box;
}

void MessageService::delete_from_deque(Custom_MessageBox* box) {
    loggerDebug("delete from deque");
    // History is searched first. The first match is only unlinked, not deleted or taken out of its
    // group, and only that deque is laid out again.
    for (auto* deque : {&historydeque, &visibledeque}) {
        auto found = std::find(deque->begin(), deque->end(), box);
        if (found == deque->end()) continue;
        deque->erase(found);
        if (deque == &historydeque) {
            update_historybox();
        } else {
            update_messagesbox();
        }
        redrawPage();
        return;
    }
    loggerDebug("delete from deque end");
}

void MessageService::Show_News_Callback(Fl_Widget*, void* service) {
    auto* self = static_cast<MessageService*>(service);
    loggerDebug("show news callback");
    if (!self->disploystat) {
        // Laying out before disploystat is set moves the shown toasts in and sizes the panel
        // before it appears.
        self->update_historybox();
        self->disploystat = true;
        self->historybox->show();
    } else {
        self->disploystat = false;
        self->historybox->hide();
    }
    self->redrawPage();
}

void MessageService::redrawtheme() {
    // Widgets hold their own colours, so a theme change reaches them only through this method.
    // Nothing is redrawn here.
    noticebutton->color(CurrentTheme->page_bg);
    noticebutton->set_bgiconpath(notice_bgiconpath, 20, 20);
    noticebutton->seticon();
    noticebutton->setforeg_color(CurrentTheme->notice_button_hover);
    historybox->redrawtheme();
    for (Custom_MessageBox* box : visibledeque) box->redrawtheme();
    for (Custom_MessageBox* box : historydeque) box->redrawtheme();
}

void MessageService::redrawPage() {
    if (page != nullptr) page->redraw();
}

// These functions go through msgserver, which getInstance does not set, and do nothing while it is
// null.
void showInfoMessage(const char* text) {
    if (msgserver != nullptr) msgserver->showInfoMessage(text);
}

void showWarnMessage(const char* text) {
    if (msgserver != nullptr) msgserver->showWarnMessage(text);
}

void showErrorMessage(const char* text) {
    if (msgserver != nullptr) msgserver->showErrorMessage(text);
}

void showSuccessMessage(const char* text) {
    if (msgserver != nullptr) msgserver->showSuccessMessage(text);
}
