#pragma once
// The client's main window built as start-up builds it, for gui tests of the
// connection page, its rows and the event readers: a fresh HOME and USER,
// the real pipes with their readers registered. One per test program (the
// page is a singleton); it is never destroyed.

#include <string>
#include <vector>

#include "MainWindow.h"
#include "ManagerHome.h"

namespace testsupport {

class ClientWindow {
public:
    // Builds and shows the window on the first call.
    static ClientWindow& get(const std::string& theme = "Dark");

    MainWindow* window;
    ManagerHome home;

    // A row of the page for user at host (a record of its own), added last.
    TableItem* addRow(const std::string& user, const std::string& host);
    // The texts of the toasts on the page, oldest first.
    std::vector<std::string> toasts() const;
    // Removes every toast from the page.
    void clearToasts();

private:
    ClientWindow(const std::string& theme);
};

// Answers the dialogs that the loop shows from now on, each once: questions
// with the next answer (a button index), password dialogs with the next
// password, or cancel once the passwords run out. Records what they showed.
class DialogAnswers {
public:
    DialogAnswers(std::vector<int> questionAnswers, std::vector<std::string> passwords = {});
    ~DialogAnswers();
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // "<title>|<message>" of each question answered, in order.
    std::vector<std::string> questions;
    // The title of each password dialog answered, in order.
    std::vector<std::string> passwordTitles;

private:
    static void poll(void* self);
    void answerQuestion();
    void answerPassword();

    std::vector<int> answers_;
    std::vector<std::string> passwords_;
    size_t nextAnswer_ = 0;
    size_t nextPassword_ = 0;
};

}  // namespace testsupport
