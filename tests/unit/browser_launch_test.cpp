// ConfigManager::run_browser and open_browser with a recording stand-in browser.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "Certificate.h"
#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "RunningClient.h"
#include "ScopedVariable.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using testsupport::RecordingProgram;
using testsupport::OpenedPage;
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
        ensure_certificate_files(manager->keyPath(), manager->certificatePath());
    }
    void TearDown() override {
        EXPECT_EQ(tail.text().find(kToken), std::string::npos) << "the token reached the log";
        logLevel = savedLevel_;
    }

    // The browser's words: its profile, the pin of the client's certificate
    // as OpenSSL computes it, and an owner-only page under HOME that sends it
    // on to address. The page is gone once the browser has read it.
    void expectLaunch(const RecordingProgram& browser, size_t call, const std::string& profile,
                      const std::string& address) const {
        std::vector<std::string> words = browser.calls().at(call);
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[0], "--user-data-dir=" + home.home() + "/.config/" + profile);
        EXPECT_EQ(words[1], "--ignore-certificate-errors-spki-list=" + opensslPin());
        EXPECT_EQ(words[2], "--disable-extensions");
        const std::string page = "--app=file://" + home.configDir() + "open-";
        ASSERT_EQ(words[3].rfind(page, 0), 0u) << words[3];
        EXPECT_EQ(words[3].substr(words[3].size() - 5), ".html");
        const OpenedPage opened = browser.openedPages().at(call);
        EXPECT_EQ(opened.mode, 0600);
        EXPECT_EQ(opened.address(), address) << opened.text;
        const std::string path = words[3].substr(13);
        EXPECT_TRUE(testsupport::waitUntil([&] { return access(path.c_str(), F_OK) != 0; }, testsupport::Seconds(30))) << path;
    }

    std::string opensslPin() const {
        std::string pin = testsupport::shell("openssl x509 -in " + manager->certificatePath() +
                                             " -pubkey -noout | openssl pkey -pubin -outform der"
                                             " | openssl dgst -sha256 -binary | base64");
        return pin.substr(0, pin.find('\n'));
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
    RecordingProgram browser;
    DefaultBrowserEntry entry(home.home(), "Exec=" + browser.path() + " %u\n");
    // Otherwise the machine's own browser would start.
    ASSERT_EQ(testsupport::shell("xdg-settings get default-web-browser"), entry.name() + "\n");
    // useDefault false with an empty path also means the default browser.
    for (bool useDefault : {true, false}) {
        ASSERT_TRUE(manager->run_browser(kToken, 43210, useDefault, ""));
    }
    ASSERT_TRUE(browser.waitForCalls(2));
    for (size_t call : {0, 1})
        expectLaunch(browser, call, entry.stem() + "-web-client", "https://127.0.0.1:43210/?tkn=" + kToken);
    EXPECT_NE(tail.text().find("run browser url:https://127.0.0.1:43210/?tkn=\n"), std::string::npos);
}

TEST_F(BrowserLaunch, ADefaultEntryWithoutExecStartsNothing) {
    DefaultBrowserEntry entry(home.home(), "");
    std::string name = entry.name();
    std::string address = "https://127.0.0.1:43210/?tkn=" + kToken;
    EXPECT_FALSE(manager->open_browser(name, address, true));
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] 浏览器获取为空"), std::string::npos);
}

TEST_F(BrowserLaunch, AChosenExecutableRunsWithAProfileNamedAfterIt) {
    // Blanks, quotes and $() in the path reach the shell as one word.
    for (const std::string& name : {std::string("browser-beta"), std::string("odd 'b' $(touch pwned);x")}) {
        RecordingProgram browser(name);
        ASSERT_TRUE(manager->run_browser(kToken, 40001, false, browser.path()));
        ASSERT_TRUE(browser.waitForCalls(1)) << name;
        expectLaunch(browser, 0, name + "-web-client", "https://127.0.0.1:40001/?tkn=" + kToken);
    }
    struct stat info {};
    EXPECT_NE(stat("pwned", &info), 0);
    EXPECT_TRUE(pipes.events().empty());
}

TEST_F(BrowserLaunch, AMissingPathIsLookedUpByItsLastComponent) {
    std::string name = uniqueName("vireo-browser-");
    RecordingProgram browser(name);
    ScopedVariable path("PATH", browser.path().substr(0, browser.path().rfind('/')) + ":" + std::getenv("PATH"));
    ASSERT_TRUE(manager->run_browser(kToken, 40002, false, "/no/such/place/" + name));
    ASSERT_TRUE(browser.waitForCalls(1));
    expectLaunch(browser, 0, name + "-web-client", "https://127.0.0.1:40002/?tkn=" + kToken);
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
    RecordingProgram browser;
    ASSERT_TRUE(manager->run_browser(kToken + "\n", 40004, false, browser.path()));
    ASSERT_TRUE(browser.waitForCalls(1));
    expectLaunch(browser, 0, "browser-web-client", "https://127.0.0.1:40004/?tkn=" + kToken);
}

// The path's last component is found by scanning, however long the path.
TEST_F(BrowserLaunch, AVeryLongMissingPathIsRefused) {
    for (size_t length : {size_t{26} << 10, size_t{1} << 20}) {
        std::string missing = "/no/such/place/" + std::string(length, 'b');
        EXPECT_FALSE(manager->run_browser(kToken, 40005, false, missing)) << length;
    }
}

namespace {

// Runs the test in another working directory and comes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::string& path) {
        if (getcwd(saved_, sizeof saved_) == nullptr || chdir(path.c_str()) != 0) ADD_FAILURE() << "chdir " << path;
    }
    ~WorkingDirectory() { EXPECT_EQ(chdir(saved_), 0); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    char saved_[4096] = "";
};

}  // namespace

// A relative path names the file in the working directory, never an option
// of nohup or which, nor a program found on PATH.
TEST_F(BrowserLaunch, RelativeAndDashedPathsReachTheBrowserAsPaths) {
    struct Case {
        std::string name;
        bool relative;  // else a missing path whose last component is found on PATH
    } cases[] = {
        {uniqueName("-vireo-browser-"), true},
        {uniqueName("vireo-browser-"), true},
        {uniqueName("-vireo-browser-"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingProgram browser(c.name);
        RecordingProgram decoy(c.name);
        std::string directory = browser.path().substr(0, browser.path().rfind('/'));
        std::string decoyDirectory = decoy.path().substr(0, decoy.path().rfind('/'));
        ScopedVariable path("PATH", (c.relative ? decoyDirectory : directory) + ":" + std::getenv("PATH"));
        WorkingDirectory inside(directory);
        std::string chosen = c.relative ? c.name : "/no/such/place/" + c.name;
        ASSERT_TRUE(manager->run_browser(kToken, 40005, false, chosen));
        ASSERT_TRUE(browser.waitForCalls(1));
        expectLaunch(browser, 0, c.name + "-web-client", "https://127.0.0.1:40005/?tkn=" + kToken);
        EXPECT_TRUE(decoy.calls().empty());
    }
}

TEST_F(BrowserLaunch, ABrowserThatCannotStartIsAFailure) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("browser-dir").c_str(), 0755), 0);
    EXPECT_FALSE(manager->run_browser(kToken, 40006, false, dir.file("browser-dir")));
    DefaultBrowserEntry entry(home.home(), "Exec=" + dir.file("gone-browser") + " %u\n");
    std::string name = entry.name();
    std::string address = "https://127.0.0.1:40006/?tkn=" + kToken;
    EXPECT_FALSE(manager->open_browser(name, address, true));
    for (const std::string& program : {dir.file("browser-dir"), dir.file("gone-browser")})
        EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] 浏览器无法启动:" + program), std::string::npos) << program;
    EXPECT_TRUE(pipes.events().empty());
}

// The address stands in an HTML attribute: quotes and markup in it stay text.
TEST_F(BrowserLaunch, ThePageHoldsTheAddressEscaped) {
    RecordingProgram browser;
    ASSERT_TRUE(manager->run_browser("a\"><script>x</script>&'", 40007, false, browser.path()));
    ASSERT_TRUE(browser.waitForCalls(1));
    EXPECT_NE(browser.openedPages()[0].text.find(
                  "content=\"0;url=https://127.0.0.1:40007/?tkn=a&quot;&gt;&lt;script&gt;x&lt;/script&gt;&amp;&#39;\""),
              std::string::npos)
        << browser.openedPages()[0].text;
}

// A page nobody read (an earlier run of the client ended first) goes with
// the next open; one that another running client has just written stays.
TEST_F(BrowserLaunch, TheNextOpenRemovesAPageLeftUnread) {
    const std::string left = home.configDir() + "open-1-0.html", fresh = home.configDir() + "open-2-0.html";
    for (const std::string& page : {left, fresh})
        writeFile(page, "<meta http-equiv=\"refresh\" content=\"0;url=https://127.0.0.1:1/?tkn=old\">", 0600);
    const timespec twoMinutesAgo[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), twoMinutesAgo, 0), 0);
    RecordingProgram browser;
    ASSERT_TRUE(manager->run_browser(kToken, 40008, false, browser.path()));
    EXPECT_NE(access(left.c_str(), F_OK), 0);
    EXPECT_EQ(access(fresh.c_str(), F_OK), 0) << "another client's page removed";
    ASSERT_TRUE(browser.waitForCalls(1));
    expectLaunch(browser, 0, "browser-web-client", "https://127.0.0.1:40008/?tkn=" + kToken);
}

TEST_F(BrowserLaunch, WithoutItsCertificateNoBrowserStarts) {
    ASSERT_EQ(unlink(manager->certificatePath().c_str()), 0);
    RecordingProgram browser;
    EXPECT_FALSE(manager->run_browser(kToken, 40009, false, browser.path()));
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] 证书公钥读取失败:" + manager->certificatePath()), std::string::npos);
    EXPECT_EQ(testsupport::shell("ls " + home.configDir() + " | grep -c '^open-'"), "0\n");
}

// A real chromium with the options the client gives it: the server with the
// client's own certificate gets the page request, one with a certificate of
// its own (another user's, on a port the client took for its own) gets none.
TEST_F(BrowserLaunch, TheBrowserAsksOnlyTheServerWithTheClientsKey) {
    testsupport::TlsTestServer own(200), foreign(200, testsupport::ServerCertificate::Foreign);
    for (testsupport::TlsTestServer* server : {&own, &foreign}) {
        RecordingProgram browser("browser", testsupport::kLoadsPageHeadless);
        ASSERT_TRUE(manager->run_browser(kToken, server->port(), false, browser.path()));
        ASSERT_TRUE(browser.waitForCalls(1));
        ASSERT_EQ(browser.loadedPages(1).size(), 1u);
    }
    ASSERT_FALSE(own.requests().empty());
    EXPECT_EQ(own.requests().front(), "GET /?tkn=" + kToken + " HTTP/1.1");
    EXPECT_EQ(foreign.requests(), std::vector<std::string>{});
}
