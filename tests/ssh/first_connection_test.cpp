// The road a new user walks with the real client, its own X server and window
// manager and the ssh test host, driven only through the window: a connection
// added through the form, opened with the password typed into the dialog, the
// page loaded by a real browser through the tunnel, the tunnel lost and opened
// again from the question; the same open with key login, for a key with a
// passphrase and one without; no secret left in the log or under HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

#include "BrowserWrapper.h"
#include "HostCleanup.h"
#include "ManagedDisplay.h"
#include "RunningClient.h"
#include "Screenshots.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TestSupport.h"

using namespace testsupport;
using namespace testsupport::layout;

namespace {

auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);
auto* const displayEnvironment = testing::AddGlobalTestEnvironment(new ManagedDisplayEnvironment);

const std::string packageCopy = std::string("/tmp/") + SERVER_PACKAGE_NAME;
const std::string localUser = "tester";

// Main window and the add form, in their own window's coordinates.
constexpr int kAddX = 51 + 829 + 20, kAddY = 37 + 5 + 15;
constexpr int kFieldX = 137 + 180, kHostY = 115 + 14, kUserY = 165 + 14, kInstallY = 215 + 14;
constexpr int kPackageY = 215 + 40 + 14;
constexpr int kChosenBrowserX = 227 + 14, kBrowserRadioY = 265 + 40 + 14, kBrowserY = 265 + 40 + 30 + 14;
constexpr int kAdvancedTabX = 120 + 38, kTabY = 60 + 12;
constexpr int kPortX = 137 + 20, kPortY = 115 + 14;
constexpr int kKeyRadioX = 227 + 14, kKeyRadioY = 315 + 40 + 30 + 14, kKeyY = 345 + 40 + 30 + 14;
constexpr int kOkX = 280 + 34, kOkY = 365 + 40 + 30 + 14, kKeyRowHeight = 30;

// After recording its call, the wrapper loads the address it was given in a
// headless chromium with the options the client passed (its own profile and
// address aside) and keeps the page it got as pages/<pid>.html.
const std::string kLoadPage =
    "pages=\"$(dirname \"$0\")/pages\"; mkdir -p \"$pages\"\n"
    "profile=$(mktemp -d)\n"
    "url=\n"
    "for word do\n"
    "  shift\n"
    "  case $word in --app=*) url=${word#--app=} ;; --user-data-dir=*) ;; *) set -- \"$@\" \"$word\" ;; esac\n"
    "done\n"
    "timeout 60 chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
    " --disable-component-update --disable-sync --disable-quic --user-data-dir=\"$profile\" \"$@\""
    " --dump-dom \"$url\" >\"$pages/.$$\" 2>/dev/null\n"
    "mv \"$pages/.$$\" \"$pages/$$.html\"; rm -rf \"$profile\"\n";

bool within(double seconds, const std::function<bool()>& done) {
    for (double waited = 0; waited < seconds; waited += 0.25) {
        if (done()) return true;
        usleep(250000);
    }
    return done();
}

std::string iconColour(const std::string& icon) { return pixelAt("./images/" + icon, 9, 9); }

class FirstConnection : public ::testing::Test {
protected:
    FirstConnection() : browser("browser", kLoadPage) {}

    void SetUp() override { shell("cp " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(packages.path())); }

    void TearDown() override {
        client.reset();
        clearTestHostConnection(localUser);
        unlink(packageCopy.c_str());
    }

    void start() {
        client = std::make_unique<RunningClient>(
            std::map<std::string, std::string>{{"HOME", home.path()}, {"USER", localUser}, {"FC_LANG", "zh-cn"}});
        main = client->waitForMainWindow();
        ASSERT_FALSE(main.empty()) << "no main window";
    }

    std::string connectionFile() const { return readFile(home.path() + "/.vireo-ide-remote/remote-config"); }

    void typeInto(const std::string& window, int x, int y, const std::string& text) {
        client->clickIn(window, x, y);
        shell("xdotool windowfocus --sync " + window + " type " + shellQuote(text));
    }

    void replaceIn(const std::string& window, int x, int y, const std::string& text) {
        client->clickIn(window, x, y);
        shell("xdotool windowfocus --sync " + window + " key ctrl+a BackSpace type " + shellQuote(text));
    }

    // The add form filled as a new user fills it: host, user, the offline
    // package directory, the wrapper as the chosen browser, key login with
    // keyPath when one is given, the host's port.
    void addTestHostConnection(const std::string& keyPath = "") {
        client->clickAt(kAddX, kAddY);
        std::string form = client->waitForOtherWindow();
        ASSERT_FALSE(form.empty()) << "no add form";
        typeInto(form, kFieldX, kHostY, testHost().host());
        typeInto(form, kFieldX, kUserY, testHost().user());
        client->clickIn(form, kFieldX, kInstallY);
        usleep(300000);
        shell("xdotool key Down Return");
        usleep(300000);
        replaceIn(form, kFieldX, kPackageY, packages.path());
        client->clickIn(form, kChosenBrowserX, kBrowserRadioY);
        typeInto(form, kFieldX, kBrowserY, browser.path());
        if (!keyPath.empty()) {
            client->clickIn(form, kKeyRadioX, kKeyRadioY);
            replaceIn(form, kFieldX, kKeyY, keyPath);
        }
        client->shoot(keyPath.empty() ? "first_connection_form" : "first_connection_key_form");
        client->clickIn(form, kAdvancedTabX, kTabY);
        client->clickIn(form, kPortX, kPortY);
        shell("xdotool windowfocus --sync " + form + " key End BackSpace BackSpace BackSpace BackSpace BackSpace");
        shell("xdotool type " + std::to_string(testHost().port()) + " && xdotool key Return");
        client->clickIn(form, kOkX, kOkY + (keyPath.empty() ? 0 : kKeyRowHeight));
        ASSERT_TRUE(within(5, [&] { return connectionFile().find("Host " + testHost().host()) != std::string::npos; }))
            << connectionFile();
    }

    void open(const std::string& typed) {
        client->moveTo(kRowMiddleX, rowY(1));
        client->clickAt(kOpenX, rowY(1));
        ASSERT_TRUE(client->answerPassword(typed)) << "no password dialog";
    }

    bool statusBecomes(const std::string& icon, double seconds) {
        const std::string want = iconColour(icon);
        return within(seconds, [&] { return client->pixel(kStatusX, rowY(1)) == want; });
    }

    // The count-th browser call came, the row shows 连接成功 and every page the
    // browser loaded through the tunnel is the server's.
    void expectPageLoaded(const LogTail& log, size_t count) {
        ASSERT_TRUE(browser.waitForCalls(count, 120000)) << "no browser call " << count << "; errors logged:\n"
                                                         << errorLines(log);
        EXPECT_TRUE(statusBecomes("connected.png", 10)) << "the row never showed 连接成功";
        std::vector<std::string> loaded = pages(count);
        ASSERT_EQ(loaded.size(), count);
        for (const std::string& page : loaded) EXPECT_NE(page.find("<h1>Vireo-IDE</h1>"), std::string::npos) << page;
    }

    static std::string errorLines(const LogTail& log) {
        std::string errors;
        for (const std::string& line : log.lines())
            if (line.find("[LOG_LEVEL_ERROR]") != std::string::npos) errors += line + "\n";
        return errors;
    }

    // The pages the wrapper's browser loaded, oldest first.
    std::vector<std::string> pages(size_t count) const {
        const std::string dir = browser.path().substr(0, browser.path().rfind('/')) + "/pages";
        std::vector<std::string> texts;
        within(90, [&] {
            std::vector<std::string> names;
            for (const std::string& name : namesIn(dir))
                if (name[0] != '.') names.push_back(name);
            return names.size() >= count;
        });
        for (const std::string& name : namesIn(dir))
            if (name[0] != '.') texts.push_back(readFile(dir + "/" + name));
        return texts;
    }

    int transport() const {
        const std::string text = connectionFile();
        size_t block = text.find("Host " + testHost().host());
        size_t at = text.find("  Transport ", block);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 12);
    }

    // The pid of the ssh that forwards the connection's local port.
    pid_t tunnelPid() const {
        return std::atoi(commandOutput("ps -eo pid=,args= | grep -F -- " + shellQuote("-NL " + std::to_string(transport()) + ":") +
                                       " | grep -v grep | awk '{print $1}' | head -n 1")
                             .c_str());
    }

    std::string token() const {
        const std::string address = browser.calls().front().back();
        size_t at = address.find("tkn=");
        return at == std::string::npos ? "" : address.substr(at + 4);
    }

    // Files under HOME that hold the text, one per line.
    std::string homeFilesHolding(const std::string& text) const {
        return commandOutput("grep -rlF -- " + shellQuote(text) + " " + shellQuote(home.path()));
    }

    void expectNoSecretLeft(const LogTail& log, std::initializer_list<std::string> secrets) const {
        for (const std::string& secret : secrets) {
            EXPECT_EQ(log.text().find(secret), std::string::npos) << "the log holds a secret";
            EXPECT_EQ(homeFilesHolding(secret), "") << "files under HOME hold a secret";
        }
    }

    TempDir home;
    TempDir packages;
    BrowserWrapper browser;
    std::unique_ptr<RunningClient> client;
    std::string main;
};

}  // namespace

TEST_F(FirstConnection, APasswordConnectionIsAddedOpenedLostAndOpenedAgainLeavingNoSecret) {
    LogTail log;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection());
    EXPECT_NE(connectionFile().find("  InstallMethod LOCAL\n  DownloadPath " + packages.path() + "\n"),
              std::string::npos)
        << connectionFile();
    EXPECT_NE(connectionFile().find("  BrowserPath " + browser.path() + "\n"), std::string::npos) << connectionFile();
    ASSERT_NE(connectionFile().find("  Port " + std::to_string(testHost().port()) + "\n"), std::string::npos)
        << connectionFile();

    ASSERT_NO_FATAL_FAILURE(open(testHost().password()));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 1));
    client->shoot("first_connection_open");
    const std::vector<std::string> call = browser.calls().front();
    for (const std::string option : {"--allow-insecure-localhost", "--ignore-certificate-errors"})
        EXPECT_NE(std::find(call.begin(), call.end(), option), call.end()) << option;
    const std::string address = "--app=https://localhost:" + std::to_string(transport()) + "/?tkn=";
    ASSERT_EQ(call.back().rfind(address, 0), 0u) << call.back();

    const pid_t tunnel = tunnelPid();
    ASSERT_GT(tunnel, 0) << "no tunnel forwards port " << transport();
    ASSERT_EQ(kill(tunnel, SIGKILL), 0);
    EXPECT_TRUE(statusBecomes("connecterror.png", 45)) << "the row never showed 连接异常";
    std::string question = client->waitForOtherWindow(10);
    ASSERT_FALSE(question.empty()) << "no question";
    // The question draws its title itself; the watcher that asked it logged its end.
    EXPECT_NE(log.text().find("in if active checkout errr2 usr:" + testHost().user()), std::string::npos);
    client->shoot("first_connection_lost");
    client->clickIn(question, kQuestionOkX, kDialogButtonY);
    ASSERT_TRUE(client->answerPassword(testHost().password())) << "no password dialog after Yes";
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 2));

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    expectNoSecretLeft(log, {testHost().password(), testHost().passphrase(), serverToken});
}

namespace {

struct KeyLogin {
    const char* name;
    const std::string& (TestHost::*key)() const;
    bool typesPassphrase;
};

void PrintTo(const KeyLogin& login, std::ostream* out) { *out << login.name; }

class KeyConnection : public FirstConnection, public ::testing::WithParamInterface<KeyLogin> {};

}  // namespace

// The open asks once, for the passphrase; a key without one is opened with the
// entry confirmed empty, and no command then waits for an askpass call that
// never comes.
TEST_P(KeyConnection, AKeyConnectionIsAddedAndOpenedWithOneAnswerLeavingNoSecret) {
    const std::string& key = (testHost().*GetParam().key)();
    LogTail log;
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(addTestHostConnection(key));
    ASSERT_NE(connectionFile().find("  IsPasswdAut false\n  RSAPath " + key + "\n"), std::string::npos)
        << connectionFile();

    ASSERT_NO_FATAL_FAILURE(open(GetParam().typesPassphrase ? testHost().passphrase() : ""));
    ASSERT_NO_FATAL_FAILURE(expectPageLoaded(log, 1));
    client->shoot(std::string("first_connection_key_") + GetParam().name);
    EXPECT_EQ(log.text().find("send_passwd accept timeout"), std::string::npos) << "a command waited out the hand-off";

    const std::string serverToken = token();
    ASSERT_GE(serverToken.size(), 16u);
    expectNoSecretLeft(log, {testHost().passphrase(), serverToken});
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyConnection,
                         ::testing::Values(KeyLogin{"WithPassphrase", &TestHost::keyPass, true},
                                           KeyLogin{"WithoutPassphrase", &TestHost::keyPlain, false}),
                         [](const ::testing::TestParamInfo<KeyLogin>& info) { return std::string(info.param.name); });
