/*
 * Starts the client as a child process and drives it from outside. The constructor forks; the
 * child may switch to another user, adjusts its environment and execs the client binary from the
 * working directory. All the later steps call xdotool, xprop and ImageMagick's import through the
 * shell. Windows are found by title or from the window manager's client list, and clicks and keys
 * are sent at the coordinates in layout. waitForMainWindow has to come first: the main_ it stores
 * is the target of moveTo, clickAt and pixel, and waitForOtherWindow leaves it out.
 */
#include "RunningClient.h"

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "Screenshots.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace testsupport {

namespace {
// The title is anchored with ^ and $ in the search, so a window whose title only contains it is
// not taken.
constexpr const char* kTitle = "Vireo-IDE Web Client";
}  // namespace

std::string commandOutput(const std::string& command) {
    std::string text = shell(command);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

namespace {
bool becomeUser(const std::string& user) {
    const passwd* entry = getpwnam(user.c_str());
    // Supplementary groups and the group id are set before the user id, because giving up root
    // with setuid would forbid the group changes; any failure makes the child exit with 126.
    return entry != nullptr && initgroups(user.c_str(), entry->pw_gid) == 0 && setgid(entry->pw_gid) == 0 &&
           setuid(entry->pw_uid) == 0;
}
}  // namespace

RunningClient::RunningClient(const std::map<std::string, std::string>& variables, const std::string& user) {
    pid_ = fork();
    // The parent, and a failed fork with -1, return here; the destructor then skips a pid_ of -1.
    if (pid_ != 0) return;
    if (!user.empty() && !becomeUser(user)) _exit(126);
    for (const auto& [name, value] : variables) {
        // An empty value means unset, so a variable cannot be given an empty value this way.
        if (value.empty()) {
            unsetenv(name.c_str());
        } else {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    // The path is relative, so it resolves against the working directory of the test; a failed
    // exec exits with 127.
    execl("./vireoide-webclient", "vireoide-webclient", static_cast<char*>(nullptr));
    _exit(127);
}

RunningClient::~RunningClient() {
    if (pid_ <= 0) return;
    int status;
    // WNOHANG returns 0 while the program runs; only then is it killed, and it is always reaped.
    if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
}

std::string RunningClient::waitForMainWindow(double seconds) {
    waitUntil([&] {
        // head keeps the first of several matching windows; on timeout main_ stays "".
        main_ = commandOutput(std::string("xdotool search --onlyvisible --name '^") + kTitle + "$' 2>/dev/null | head -n 1");
        return !main_.empty();
    }, Seconds(seconds));
    return main_;
}

// The window manager lists the windows it manages; the newest comes last.
std::string RunningClient::waitForOtherWindow(double seconds, const std::string& besides) {
    std::string other;
    waitUntil([&] {
        std::string list = shell("xprop -root _NET_CLIENT_LIST 2>/dev/null");
        // xprop prints ids after a '#', as in "# 0x1a00003, 0x1c00007".
        size_t hash = list.find('#');
        other.clear();
        if (hash == std::string::npos) return false;
        std::istringstream ids(list.substr(hash + 1));
        for (std::string id; std::getline(ids, id, ',');) {
            // strtoul with base 16 skips the leading space and accepts the 0x prefix: "0x1c00007"
            // gives 29360135, in the decimal form that xdotool gives main_.
            unsigned long number = std::strtoul(id.c_str(), nullptr, 16);
            const std::string window = std::to_string(number);
            // Later ids overwrite earlier ones, so the last id in the list that qualifies wins.
            if (number != 0 && window != main_ && window != besides) other = window;
        }
        return !other.empty();
    }, Seconds(seconds));
    if (!other.empty()) waitUntilPlaced(other);
    return other;
}

// The window manager lists a window once it is mapped and may place it just
// after: a click aimed at it before then lands beside it.
void RunningClient::waitUntilPlaced(const std::string& window) const {
    const std::string where = "xdotool getwindowgeometry --shell " + window + " 2>/dev/null";
    std::string last = shell(where);
    waitUntil([&] {
        usleep(100000);
        std::string now = shell(where);
        // Two geometry reports 100 ms apart that match mark the window as placed; after 5 s the
        // function returns anyway.
        bool still = now == last && !now.empty();
        last = now;
        return still;
    }, Seconds(5));
}

bool RunningClient::waitForExit(int& status, double seconds) {
    bool ended = waitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, Seconds(seconds));
    // Once the program is reaped, pid_ is cleared so the destructor does not signal a pid that may
    // have been reused.
    if (ended) pid_ = -1;
    return ended;
}

void RunningClient::moveTo(int x, int y) {
    shell("xdotool mousemove --window " + main_ + " " + std::to_string(x) + " " + std::to_string(y));
}

void RunningClient::clickAt(int x, int y, int button) {
    shell("xdotool mousemove --window " + main_ + " " + std::to_string(x) + " " + std::to_string(y) + " click " +
          std::to_string(button));
}

void RunningClient::clickIn(const std::string& window, int x, int y) {
    shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

void RunningClient::key(const std::string& keys) { shell("xdotool key " + keys); }

void RunningClient::typeIn(const std::string& window, int x, int y, const std::string& text) {
    clickIn(window, x, y);
    // --sync waits for the focus before typing; the quoting passes spaces and quotes to the field
    // as typed.
    shell("xdotool windowfocus --sync " + window + " type " + shellQuote(text));
}

void RunningClient::replaceIn(const std::string& window, int x, int y, const std::string& text) {
    clickIn(window, x, y);
    // ctrl+a selects the whole field and BackSpace removes it before the text is typed.
    shell("xdotool windowfocus --sync " + window + " key ctrl+a BackSpace type " + shellQuote(text));
}

void RunningClient::setSpinner(const std::string& window, int x, int y, int value) {
    clickIn(window, x, y);
    // End and five BackSpaces clear up to five characters of the current number.
    shell("xdotool windowfocus --sync " + window + " key End BackSpace BackSpace BackSpace BackSpace BackSpace");
    // No window is named here: the keys go to the window focused by the command before.
    shell("xdotool type " + std::to_string(value) + " && xdotool key Return");
}

// A popup menu is a window of its own that the window manager does not
// manage; keys sent before it is mapped go to the window below.
bool RunningClient::waitForMenu(double seconds) {
    return waitUntil([] {
        // An empty name matches every visible window; each is checked for the menu window type.
        std::istringstream ids(shell("xdotool search --onlyvisible --name '' 2>/dev/null"));
        for (std::string id; std::getline(ids, id);)
            if (shell("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("_NET_WM_WINDOW_TYPE_MENU") !=
                std::string::npos)
                return true;
        return false;
    }, Seconds(seconds));
}

void RunningClient::chooseFromRowMenu(int row, int item) {
    clickAt(layout::kRowMiddleX, layout::rowY(row), 3);
    waitForMenu();
    std::string keys;
    // Item 2 sends "Down Down Return".
    for (int i = 0; i < item; ++i) keys += "Down ";
    key(keys + "Return");
}

bool RunningClient::rowShows(int row, const std::string& icon, double seconds) {
    // The icon's colour is taken at (9, 9) of its image and compared with the status column of the
    // row.
    const std::string want = pixelAt("./images/" + icon, 9, 9);
    return waitUntil([&] { return pixel(layout::kStatusX, layout::rowY(row)) == want; }, Seconds(seconds));
}

bool RunningClient::clickRowButton(int row, int x) {
    const int y = layout::rowY(row);
    // The pointer is first put on row 12 (y 452), so the row is not hovered when its unhovered
    // colour is taken.
    moveTo(layout::kRowMiddleX, layout::rowY(12));
    const std::string unhovered = pixel(x, y);
    moveTo(layout::kRowMiddleX, y);
    // A change of the colour at x shows that hovering has drawn the button.
    const bool shown = waitUntil([&] { return pixel(x, y) != unhovered; }, Seconds(10));
    clickAt(x, y);
    return shown;
}

bool RunningClient::answerPassword(const std::string& password) {
    // A sanitizer build on a loaded machine may take many seconds to map it.
    std::string dialog = waitForOtherWindow(30);
    if (dialog.empty()) return false;
    clickIn(dialog, layout::kPasswordInputX, layout::kPasswordInputY);
    shell("xdotool windowfocus --sync " + dialog + " type " + shellQuote(password));
    clickIn(dialog, layout::kPasswordOkX, layout::kPasswordOkY);
    return true;
}

WindowGeometry RunningClient::geometry(const std::string& window) const {
    WindowGeometry g;
    std::istringstream in(shell("xdotool getwindowgeometry --shell " + window));
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Lines look like "X=100"; keys that are missing leave their field at 0.
        int value = std::atoi(line.c_str() + eq + 1);
        std::string name = line.substr(0, eq);
        if (name == "X") g.x = value;
        if (name == "Y") g.y = value;
        if (name == "WIDTH") g.w = value;
        if (name == "HEIGHT") g.h = value;
    }
    return g;
}

std::string RunningClient::shoot(const std::string& name) const {
    std::string path = artefactPath(name, "png");
    // -window root takes the whole screen, so the pixel offsets below are screen coordinates.
    shell("import -window root " + shellQuote(path));
    return path;
}

std::string RunningClient::pixel(int x, int y) const {
    WindowGeometry g = geometry(main_);
    // Window coordinates become screen coordinates: a window at (200, 150) and x = 80 give 280.
    // Each call overwrites the same client-pixel screenshot.
    return pixelAt(shoot("client-pixel"), g.x + x, g.y + y);
}

}  // namespace testsupport
