/*
 * Gives each toast kind its icon, its message type and a close callback that hands the toast
 * itself to closeToast.
 */
#include "MessageBoxKinds.h"

#include "Logger.h"

Success_MessageBox::Success_MessageBox(int x, int y, int w, int h, const char* label)
    : Custom_MessageBox(x, y, w, h, label) {
    seticon("./images/success-msg.png");
    setmessagetype(MSG_SUCCESS);
    // The toast, not the button, is the callback data, so the static callback can reach the
    // toast's closeToast.
    setCloseCallback(closecallback, this);
}

void Success_MessageBox::closecallback(Fl_Widget*, void* toast) {
    loggerDebug("success message box close");
    static_cast<Success_MessageBox*>(toast)->closeToast(nullptr);
}

Info_MessageBox::Info_MessageBox(int x, int y, int w, int h, const char* label)
    : Custom_MessageBox(x, y, w, h, label) {
    seticon("./images/prompt-msg.png");
    setmessagetype(MSG_INFO);
    setCloseCallback(closecallback, this);
}

void Info_MessageBox::closecallback(Fl_Widget*, void* toast) {
    // Only the info toast passes a text to closeToast; the other three pass null.
    static_cast<Info_MessageBox*>(toast)->closeToast("info message box delete from deque");
}

Warn_MessageBox::Warn_MessageBox(int x, int y, int w, int h, const char* label)
    : Custom_MessageBox(x, y, w, h, label) {
    seticon("./images/warn-msg.png");
    setmessagetype(MSG_WARN);
    setCloseCallback(closecallback, this);
}

void Warn_MessageBox::closecallback(Fl_Widget*, void* toast) {
    static_cast<Warn_MessageBox*>(toast)->closeToast(nullptr);
}

Error_MessageBox::Error_MessageBox(int x, int y, int w, int h, const char* label)
    : Custom_MessageBox(x, y, w, h, label) {
    seticon("./images/error-msg.png");
    // MSG_ERROR makes the message service keep this toast in the history panel rather than destroy
    // it once it expires.
    setmessagetype(MSG_ERROR);
    setCloseCallback(closecallback, this);
}

void Error_MessageBox::closecallback(Fl_Widget*, void* toast) {
    static_cast<Error_MessageBox*>(toast)->closeToast(nullptr);
}
