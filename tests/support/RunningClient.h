#pragma once
// The real client program started from the run directory with a HOME and
// USER of the test's own, found on the screen and driven with xdotool as a
// person would drive it.

#include <sys/types.h>

#include <map>
#include <string>

namespace testsupport {

// Where things are, in window coordinates of the main window and the dialogs.
namespace layout {
constexpr int rowY(int row) { return 77 + 30 * row + 15; }
constexpr int kStatusX = 51 + 20 + 9;
constexpr int kOpenX = 51 + 730 + 9;
constexpr int kClearX = 51 + 820 + 9;
constexpr int kRowMiddleX = 400;
constexpr int kRefreshX = 51 + 875 + 20, kRefreshY = 37 + 5 + 15;
constexpr int kQuestionOkX = 310 + 20, kConfirmOkX = 225 + 20, kDialogButtonY = 128 + 15;
constexpr int kPasswordInputX = 144 + 160, kPasswordInputY = 70 + 14;
constexpr int kPasswordOkX = 255 + 20, kPasswordOkY = 140 + 15;
}  // namespace layout

struct WindowGeometry {
    int x = 0, y = 0, w = 0, h = 0;
};

class RunningClient {
public:
    // variables are set (an empty value unsets the variable) for the program only.
    explicit RunningClient(const std::map<std::string, std::string>& variables);
    // Ends the program by its pid if it still runs.
    ~RunningClient();
    RunningClient(const RunningClient&) = delete;
    RunningClient& operator=(const RunningClient&) = delete;

    // The main window's X id ("" when it did not appear within seconds).
    std::string waitForMainWindow(double seconds = 10);
    // The newest window the window manager manages besides the main window.
    std::string waitForOtherWindow(double seconds = 5);
    // Whether the program ended within seconds; its exit status in status.
    bool waitForExit(int& status, double seconds = 10);

    // xdotool on the main window: pointer moves and clicks at window coordinates.
    void moveTo(int x, int y);
    void clickAt(int x, int y, int button = 1);
    void clickIn(const std::string& window, int x, int y);
    void key(const std::string& keys);
    // Waits for the password dialog, types password into it and presses OK; false without a dialog.
    bool answerPassword(const std::string& password);

    WindowGeometry geometry(const std::string& window) const;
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
