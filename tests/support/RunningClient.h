#pragma once
// The real client program started from the run directory with a HOME and
// USER of the test's own, found on the screen and driven with xdotool as a
// person would drive it.

#include <sys/types.h>

#include <map>
#include <string>

namespace testsupport {

// Where things are, in window coordinates of the main window, the forms and the dialogs.
namespace layout {
constexpr int kRowX = 51, kRowWidth = 917, kRowHeight = 30;
constexpr int rowTop(int row) { return 77 + kRowHeight * row; }
constexpr int rowY(int row) { return rowTop(row) + kRowHeight / 2; }
constexpr int kStatusX = kRowX + 20 + 9;
constexpr int kOpenX = 51 + 730 + 9;
constexpr int kEditX = 51 + 760 + 9;
constexpr int kDeleteX = 51 + 790 + 9;
constexpr int kClearX = 51 + 820 + 9;
constexpr int kRowMiddleX = 400;
constexpr int kAddX = 51 + 829 + 20, kAddY = 37 + 5 + 15;
constexpr int kRefreshX = 51 + 875 + 20, kRefreshY = 37 + 5 + 15;
// The add and edit forms; a shown package row moves the rows below it by 40,
// a browser row by 30, and a key row the buttons by 30.
constexpr int kFieldX = 137 + 180, kHostY = 115 + 14, kUserY = 165 + 14, kInstallY = 215 + 14;
constexpr int kPackageY = 215 + 40 + 14;
constexpr int kChosenBrowserX = 227 + 14, kBrowserRadioY = 265 + 40 + 14, kBrowserY = 265 + 40 + 30 + 14;
constexpr int kKeyRadioX = 227 + 14, kKeyRadioY = 315 + 40 + 30 + 14, kKeyY = 345 + 40 + 30 + 14;
constexpr int kAdvancedTabX = 120 + 38, kTabY = 60 + 12;
constexpr int kSpinnerX = 137 + 20, kPortY = 115 + 14, kTransportY = 165 + 14;
constexpr int kOkX = 280 + 34;
constexpr int formOkY(int optionalRowsHeight = 0) { return 365 + optionalRowsHeight + 14; }
constexpr int kQuestionOkX = 310 + 20, kConfirmOkX = 225 + 20, kDialogButtonY = 128 + 15;
constexpr int kPasswordInputX = 144 + 160, kPasswordInputY = 70 + 14;
constexpr int kPasswordOkX = 255 + 20, kPasswordOkY = 140 + 15;
}  // namespace layout

struct WindowGeometry {
    int x = 0, y = 0, w = 0, h = 0;
};

class RunningClient {
public:
    // variables are set (an empty value unsets the variable) for the program
    // only; with a user name given, the program runs as that user.
    explicit RunningClient(const std::map<std::string, std::string>& variables, const std::string& user = "");
    // Ends the program by its pid if it still runs.
    ~RunningClient();
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // The main window's X id ("" when it did not appear within seconds).
    std::string waitForMainWindow(double seconds = 120);
    // The newest window the window manager manages besides the main window
    // (and besides the window besides, one that is open already).
    std::string waitForOtherWindow(double seconds = 60, const std::string& besides = "");
    // Whether the program ended within seconds; its exit status in status.
    bool waitForExit(int& status, double seconds = 60);

    // xdotool on the main window: pointer moves and clicks at window coordinates.
    void moveTo(int x, int y);
    void clickAt(int x, int y, int button = 1);
    void clickIn(const std::string& window, int x, int y);
    void key(const std::string& keys);
    // Clicks the field of window at (x, y) and types text; replaceIn first empties the field.
    void typeIn(const std::string& window, int x, int y, const std::string& text);
    void replaceIn(const std::string& window, int x, int y, const std::string& text);
    // Clicks the spinner of window at (x, y), types value over its number and presses Return.
    void setSpinner(const std::string& window, int x, int y, int value);
    // Waits until a popup menu (a choice's or a row's) is mapped; false after seconds.
    bool waitForMenu(double seconds = 30);
    // Picks item (0 the first) of the row's popup menu with the keyboard.
    void chooseFromRowMenu(int row, int item);
    // Whether the row's status shows the icon of ./images/ within seconds.
    bool rowShows(int row, const std::string& icon, double seconds);
    // Clicks the row's button at x once hovering has drawn it: a click before that
    // would meet nothing. False when the buttons never showed (the click is made anyway).
    bool clickRowButton(int row, int x);
    // Waits for the password dialog, types password into it and presses OK; false without a dialog.
    bool answerPassword(const std::string& password);

    WindowGeometry geometry(const std::string& window) const;
    // Returns once the window has stood still for a tenth of a second (at most 5 s).
    void waitUntilPlaced(const std::string& window) const;
    // A screenshot of the whole screen under artefacts/<name>.png; its path.
    std::string shoot(const std::string& name) const;
    // "srgb(r,g,b)" of the pixel at main-window coordinates, from a fresh screenshot.
    std::string pixel(int x, int y) const;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    std::string main_;
};

// Runs the command and gives its output without the trailing newline.
std::string commandOutput(const std::string& command);

}  // namespace testsupport
