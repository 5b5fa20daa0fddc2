// ConfigManager: starting the browser of a connection's choice in application
// mode on the server's address, with a profile directory of its own.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "Certificate.h"
#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "PathHelpers.h"
#include "RedirectPage.h"
#include "ShellQuote.h"

namespace {

const char* const kNoRight = "当前用户无权限运行指定的浏览器";
const char* const kWrongPath = "指定的浏览器路径错误，请检查";

std::string firstWord(const std::string& text) {
    std::istringstream words(text);
    std::string word;
    words >> word;
    return word;
}

// All a command printed; false when it could not be started or was ended at a bound.
bool allOutputOf(const std::string& command, std::string* output) {
    Collected run = runToEnd(command);
    if (run.end != CommandEnd::Ended) return false;
    *output = std::move(run.output);
    return true;
}

// The first line a command prints, without its line feed.
bool firstLineOf(const std::string& command, std::string* line) {
    if (!allOutputOf(command, line)) return false;
    line->erase(std::min(line->find('\n'), line->size()));
    return true;
}

bool exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool refuse(const char* reason) {
    loggerError(reason);
    SendEvent(std::string("WARN ") + reason);
    return false;
}

bool isRunnableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the shell would start for program: the file itself when it names a
// path, else the first runnable file of that name on PATH.
bool isStartable(const std::string& program) {
    if (program.find('/') != std::string::npos) return isRunnableFile(program);
    const char* path = std::getenv("PATH");
    std::istringstream directories(path != nullptr ? path : "");
    for (std::string directory; std::getline(directories, directory, ':');)
        if (isRunnableFile((directory.empty() ? "." : directory) + "/" + program)) return true;
    return false;
}

// A chosen path relative to the working directory stays one: the shell would
// look a bare name up on PATH, and nohup would take "-x" for an option.
std::string asPathWord(const std::string& path) { return path[0] == '/' ? path : "./" + path; }

// browser.desktop gives browser, /usr/bin/browser-stable gives browser-stable.
std::string profileName(const std::string& browser) {
    std::string name = Get_Suffix_Name(browser);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

bool ConfigManager::run_browser(std::string token, int port, bool useDefault, std::string browserPath) {
    // The address the tunnel and the local server hold: "localhost" would send
    // the browser to ::1 first, which the client does not hold.
    std::string address = "https://127.0.0.1:" + std::to_string(port) + "/?tkn=";
    loggerDebug("run browser url:", address);
    address += token;

    if (useDefault || browserPath.empty()) {
        std::string line;
        if (!firstLineOf("xdg-settings get default-web-browser", &line)) {
            loggerError("获取默认浏览器失败");
            return false;
        }
        loggerDebug("default browser:", line);
        std::string entry = firstWord(line);
        return open_browser(entry, address, true);
    }

    loggerDebug("select browser:", browserPath);
    if (!exists(browserPath)) {
        loggerError("select browser  not exit");
        std::string found;
        if (!allOutputOf("which -- " + shellQuote(Get_Suffix_Name(browserPath)), &found)) return false;
        std::string program = firstWord(found);
        if (!program.empty() && exists(program)) return open_browser(program, address, false);
        return refuse(kWrongPath);
    }
    if (access(browserPath.c_str(), X_OK) != 0) return refuse(kNoRight);
    if (isExecutable(browserPath) || isDesktopShortcut(browserPath) || isSymbolicLink(browserPath)) {
        std::string program = asPathWord(browserPath);
        return open_browser(program, address, false);
    }
    return refuse(kWrongPath);
}

bool ConfigManager::open_browser(std::string& browser, std::string& url, bool isDefault) {
    std::string program = browser;
    if (isDefault) {
        program.clear();
        std::string line;
        if (firstLineOf("grep -Po '(?<=^Exec=).*' " + shellQuote("/usr/share/applications/" + browser), &line)) {
            program = firstWord(line);
            loggerDebug("defult browser:", program);
        }
    }
    std::string profile = profileName(browser);
    // An entry without an Exec line names no program: nothing to start.
    if (profile.empty() || program.empty()) {
        loggerError("浏览器获取为空");
        return false;
    }
    profile += "-web-client";
    loggerInfo("userdir:", profile);
    // Started in the background, a program that is not there would fail unseen.
    if (!isStartable(program)) {
        loggerError("浏览器无法启动:", program);
        return false;
    }

    if (!url.empty() && url.back() == '\n') url.pop_back();
    // The browser trusts the key of the client's own certificate alone.
    std::string pin = certificate_key_pin(certificatePath());
    if (pin.empty()) {
        loggerError("证书公钥读取失败:", certificatePath());
        return false;
    }
    RedirectPage page = write_redirect_page(remote_config_dir, url);
    if (page.path.empty()) return false;
    std::string command = "nohup -- " + shellQuote(program) +
                          " --user-data-dir=" + shellQuote(std::string(userhome) + "/.config/" + profile) +
                          " --ignore-certificate-errors-spki-list=" + pin + " --disable-extensions" +
                          " --app=" + shellQuote(redirect_page_url(page)) + " >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0) {
        loggerError("浏览器启动命令失败:", program);
        discard_redirect_page(page);
        return false;
    }
    remove_redirect_page_when_read(page);
    return true;
}
