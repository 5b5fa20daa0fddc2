#pragma once
// Places, expires and trims the toasts at the lower right of the connection
// page, and keeps error toasts and trimmed toasts in the history panel.

#include <FL/Fl_Group.H>

#include <ctime>
#include <deque>

#include "Custom_Button.h"
#include "Custom_MessageBox.h"
#include "HistoryManageBox.h"

class MessageService {
public:
    // Creates the service on the first call; later calls ignore their arguments.
    // h is not used; page holds the toasts, the notice button and the panel.
    static MessageService* getInstance(int x, int y, int w, int h, Fl_Group* page);
    static MessageService* getInstance() { return _msgserver; }

    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    void showInfoMessage(const char* text);
    void showErrorMessage(const char* text);
    void showWarnMessage(const char* text);
    void showSuccessMessage(const char* text);

    void timer();
    void Update_MessagePotions();
    int update_messagesbox();
    void update_historybox();
    void delete_from_deque(Custom_MessageBox* box);
    void changedisploystat(bool shown) { disploystat = shown; }
    void redrawtheme();

    static void Show_News_Callback(Fl_Widget* button, void* service);
    // The relayout timer's expiry.
    static void relayoutTimer(void* service);

private:
    MessageService(int x, int y, int w, Fl_Group* page);
    // Shows box directly above the stack; the two texts go to the debug log.
    template <typename Kind>
    void showMessage(const char* text, const char* showText, const char* historyText);
    void moveToHistory(Custom_MessageBox* box);
    void destroy(Custom_MessageBox* box);
    void redrawPage();

    static MessageService* _msgserver;

    Fl_Group* page;
    std::deque<Custom_MessageBox*> visibledeque;
    std::deque<Custom_MessageBox*> historydeque;
    Custom_Button* noticebutton;
    HistoryManageBox* historybox;
    int maxshow = 5;
    int showtime = 60;
    int toast_x, toast_y, toast_w, toast_h;
    bool disploystat = false;
    time_t lastupdate = 0;
};

// The service once the main window has created it; null before.
extern MessageService* msgserver;

// A toast of that kind; nothing while there is no service. The text is copied.
void showInfoMessage(const char* text);
void showWarnMessage(const char* text);
void showErrorMessage(const char* text);
void showSuccessMessage(const char* text);
