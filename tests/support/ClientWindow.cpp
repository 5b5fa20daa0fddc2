/*
 * Builds the client's main window once per program and keeps it, and answers modal dialogs from a
 * repeating toolkit timer. get creates the ClientWindow on its first call through a function-local
 * static pointer that is never deleted. The constructor opens the display and selects the theme
 * before any widget is made. It then registers the event pipes' read ends, so handleEvent and
 * handle_ChoiceEvent run inside the loop's waits. DialogAnswers checks every 0.02 s for a shown
 * question or password window and clicks through it with the next scripted answer.
 */
#include "ClientWindow.h"

#include <FL/Fl.H>

#include "Custom_Choice.h"
#include "DialogDriver.h"
#include "EventPipes.h"
#include "EventReaders.h"
#include "GuiEvents.h"
#include "Passwd_Window.h"
#include "TableItem.h"
#include "Toasts.h"

namespace testsupport {

ClientWindow& ClientWindow::get(const std::string& theme) {
    // Later calls ignore theme. The window keeps whatever theme the first call gave.
    static ClientWindow* client = new ClientWindow(theme);
    return *client;
}

ClientWindow::ClientWindow(const std::string& theme) : home("tester") {
    // The display is opened and the theme selected before MainWindow is built, so the window is
    // created under that theme.
    startGui(theme);
    setdata.Theme = theme;
    home.manager()->initconfig();
    window = new MainWindow(968, 650, 36, 20, "Vireo-IDE Web Client");
    window->setMiniButton();
    window->setIcon("./images/LOGO.png");
    showWindow(window);
    CreateEventPipes();
    // The pipes must exist before their read ends reach Fl::add_fd. From then on, the loop calls
    // each reader whenever an event is written.
    Fl::add_fd(event_fd[0], FL_READ, handleEvent, nullptr);
    Fl::add_fd(event_choicefd[0], FL_READ, handle_ChoiceEvent, nullptr);
}

TableItem* ClientWindow::addRow(const std::string& user, const std::string& host) {
    // Takes itemlist_lock for writing around the addition, and releases it before returning the
    // row.
    pthread_rwlock_wrlock(&itemlist_lock);
    TableItem* row = home.manager()->Add_Table_Item(user + "@" + host, new ConnectNode(user, host, 8080));
    pthread_rwlock_unlock(&itemlist_lock);
    return row;
}

std::vector<std::string> ClientWindow::toasts() const { return toastTextsOn(window->connectpage); }

void ClientWindow::clearToasts() { clearToastsOn(window->connectpage); }

DialogAnswers::DialogAnswers(std::vector<int> questionAnswers, std::vector<std::string> passwords)
    : answers_(std::move(questionAnswers)), passwords_(std::move(passwords)) {
    Fl::add_timeout(0.02, poll, this);
}

DialogAnswers::~DialogAnswers() { Fl::remove_timeout(poll, this); }

void DialogAnswers::poll(void* data) {
    auto* self = static_cast<DialogAnswers*>(data);
    self->answerQuestion();
    self->answerPassword();
    // Rearms itself every 0.02 s until the destructor removes the timeout. This is why the object
    // must not be destroyed while the timer is still registered elsewhere.
    Fl::repeat_timeout(0.02, poll, data);
}

void DialogAnswers::answerQuestion() {
    auto* question = shownWindow<Custom_Choice>();
    // Once every answer has been used, questions are left open and are not recorded.
    if (question == nullptr || nextAnswer_ >= answers_.size()) return;
    std::string message = question->msgbox->label() ? question->msgbox->label() : "";
    std::string joined;
    // Newlines are dropped, not replaced, so "a\nb" is recorded as "ab".
    for (char c : message) {
        if (c != '\n') joined += c;
    }
    questions.push_back(joined);
    Custom_BorderButton* buttons[] = {question->button0, question->button1, question->button2};
    // Each answer must be 0, 1 or 2, and it picks one of the three buttons in that order.
    click(buttons[answers_[nextAnswer_++]]);
}

void DialogAnswers::answerPassword() {
    auto* dialog = shownWindow<Passwd_Window>();
    if (dialog == nullptr) return;
    passwordTitles.push_back(dialog->label() ? dialog->label() : "");
    // After the passwords run out, each further password dialog is still recorded, then cancelled.
    if (nextPassword_ >= passwords_.size()) {
        click(dialog->cancelbutton);
        return;
    }
    Fl::focus(dialog->passwdinput);
    typeText(dialog, passwords_[nextPassword_++]);
    click(dialog->commitbutton);
}

}  // namespace testsupport
