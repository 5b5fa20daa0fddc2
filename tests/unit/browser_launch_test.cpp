// ConfigManager::run_browser and open_browser with a recording stand-in browser.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "BrowserWrapper.h"
#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "ScopedVariable.h"
#include "TestSupport.h"

using testsupport::BrowserWrapper;
using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::ScopedVariable;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const std::string kToken = "t0ken-53cr3t";
const char* const kWarnNoRight = "WARN 当前用户无权限运行指定的浏览器";
const char* const kWarnWrongPath = "WARN 指定的浏览器路径错误，请检查";

std::string uniqueName(const std::string& prefix) {
    return prefix + std::to_string(std::random_device{}());
}

// A desktop entry of the system's applications, named for this test only,
// made the default web browser of the test's HOME.
class DefaultBrowserEntry {
public:
    DefaultBrowserEntry(const std::string& home, const std::string& execLine)
        : name_(uniqueName("vireo-test-browser-") + ".desktop"),
          path_("/usr/share/applications/" + name_),
          configHome_("XDG_CONFIG_HOME", home + "/.config") {
        writeFile(path_, "[Desktop Entry]\nType=Application\nName=Test browser\n" + execLine +
                             "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        mkdir((home + "/.config").c_str(), 0755);
        writeFile(home + "/.config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=" + name_ +
                                                      "\nx-scheme-handler/https=" + name_ + "\n");
    }
    ~DefaultBrowserEntry() { unlink(path_.c_str()); }
    std::string name() const { return name_; }
    std::string stem() const { return name_.substr(0, name_.size() - 8); }

private:
    std::string name_, path_;
    ScopedVariable configHome_;
};

class BrowserLaunch : public testing::Test {
protected:
    void SetUp() override {
        logLevel = 1;
        ASSERT_TRUE(manager->initconfig());
    }
    void TearDown() override {
        EXPECT_EQ(tail.text().find(kToken), std::string::npos) << "the token reached the log";
        logLevel = savedLevel_;
    }

    std::vector<std::string> expectedCall(const std::string& profile, const std::string& address) const {
        return {"--user-data-dir=" + home.home() + "/.config/" + profile, "--allow-insecure-localhost",
                "--ignore-certificate-errors", "--disable-extensions", "--app=" + address};
    }

    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    EventPipes pipes;
    LogTail tail;

private:
    int savedLevel_ = logLevel.load();
};

}  // namespace

TEST_F(BrowserLaunch, TheDefaultBrowserComesFromItsDesktopEntry) {
    BrowserWrapper browser;
    DefaultBrowserEntry entry(home.home(), "Exec=" + browser.path() + " %u\n");
    // Otherwise the machine's own browser would start.
    ASSERT_EQ(testsupport::shell("xdg-settings get default-web-browser"), entry.name() + "\n");
    // useDefault false with an empty path also means the default browser.
    for (bool useDefault : {true, false}) {
        ASSERT_TRUE(manager->run_browser(kToken, 43210, useDefault, ""));
    }
    ASSERT_TRUE(browser.waitForCalls(2));
    for (const auto& call : browser.calls())
        EXPECT_EQ(call, expectedCall(entry.stem() + "-web-client", "https://localhost:43210/?tkn=" + kToken));
    EXPECT_NE(tail.text().find("run browser url:https://localhost:43210/?tkn=\n"), std::string::npos);
}

TEST_F(BrowserLaunch, ADefaultEntryWithoutExecStartsNothing) {
    DefaultBrowserEntry entry(home.home(), "");
    std::string name = entry.name();
    std::string address = "https://localhost:43210/?tkn=" + kToken;
    EXPECT_FALSE(manager->open_browser(name, address, true));
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] 浏览器获取为空"), std::string::npos);
}

TEST_F(BrowserLaunch, AChosenExecutableRunsWithAProfileNamedAfterIt) {
    // Blanks, quotes and $() in the path reach the shell as one word.
    for (const std::string& name : {std::string("browser-beta"), std::string("odd 'b' $(touch pwned);x")}) {
        BrowserWrapper browser(name);
        ASSERT_TRUE(manager->run_browser(kToken, 40001, false, browser.path()));
        ASSERT_TRUE(browser.waitForCalls(1)) << name;
        EXPECT_EQ(browser.calls()[0], expectedCall(name + "-web-client", "https://localhost:40001/?tkn=" + kToken));
    }
    struct stat info {};
    EXPECT_NE(stat("pwned", &info), 0);
    EXPECT_TRUE(pipes.events().empty());
}

TEST_F(BrowserLaunch, AMissingPathIsLookedUpByItsLastComponent) {
    std::string name = uniqueName("vireo-browser-");
    BrowserWrapper browser(name);
    ScopedVariable path("PATH", browser.path().substr(0, browser.path().rfind('/')) + ":" + std::getenv("PATH"));
    ASSERT_TRUE(manager->run_browser(kToken, 40002, false, "/no/such/place/" + name));
    ASSERT_TRUE(browser.waitForCalls(1));
    EXPECT_EQ(browser.calls()[0], expectedCall(name + "-web-client", "https://localhost:40002/?tkn=" + kToken));
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] select browser  not exit"), std::string::npos);
}

TEST_F(BrowserLaunch, PathsThatCannotBeRunWarnAndStartNothing) {
    TempDir dir;
    writeFile(dir.file("browser"), "#!/bin/sh\n", 0644);
    writeFile(dir.file("browser.desktop"), "[Desktop Entry]\n", 0644);
    struct Case {
        std::string path;
        const char* event;
    } cases[] = {
        {dir.file("browser"), kWarnNoRight},
        {dir.file("browser.desktop"), kWarnNoRight},
        {"/no/such/place/" + uniqueName("vireo-no-browser-"), kWarnWrongPath},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(manager->run_browser(kToken, 40003, false, c.path)) << c.path;
        EXPECT_EQ(pipes.events(), std::vector<std::string>{c.event}) << c.path;
    }
}

TEST_F(BrowserLaunch, ATokenEndingInALineFeedReachesTheBrowserWithoutIt) {
    BrowserWrapper browser;
    ASSERT_TRUE(manager->run_browser(kToken + "\n", 40004, false, browser.path()));
    ASSERT_TRUE(browser.waitForCalls(1));
    EXPECT_EQ(browser.calls()[0].back(), "--app=https://localhost:40004/?tkn=" + kToken);
}

// The path's last component is found by scanning, however long the path.
TEST_F(BrowserLaunch, AVeryLongMissingPathIsRefused) {
    for (size_t length : {size_t{26} << 10, size_t{1} << 20}) {
        std::string missing = "/no/such/place/" + std::string(length, 'b');
        EXPECT_FALSE(manager->run_browser(kToken, 40005, false, missing)) << length;
    }
}
