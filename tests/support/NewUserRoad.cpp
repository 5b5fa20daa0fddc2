/*
 * Drives the real client through its windows, as a new user would. SetUp copies the server
 * package, and start or startAs launches the client with a chosen HOME and USER.
 * addTestHostConnection fills the add form by coordinates, waiting on the form's height after each
 * choice. The query helpers read the browser wrapper's record, remote-config and the process list.
 * TearDown stops the client and clears the host even when a test failed midway.
 */
#include "NewUserRoad.h"

#include <unistd.h>

#include <cstdlib>
#include <map>

#include "HostCleanup.h"
#include "ShellQuote.h"
#include "TestHost.h"

namespace testsupport {

using namespace layout;

namespace {

// The heights of the package, browser and key rows.
constexpr int kPackageRow = 40, kBrowserRow = 30, kKeyRow = 30;
// The add form's height without optional rows; each chosen row adds its height, and the form
// counts as ready when its height matches the sum.
constexpr int kFormHeight = 420;

}  // namespace

NewUserRoad::NewUserRoad() : browser("browser", kLoadsPageHeadless) {}

void NewUserRoad::SetUp() {
    shell("cp " + shellQuote(SERVER_PACKAGE) + " " + shellQuote(packages.path()));
}

void NewUserRoad::TearDown() {
    stop();
    // localUser_ is the user of the last start, so it is that user's tunnels that get killed.
    clearTestHostConnection(localUser_);
}

void NewUserRoad::start() { startClient(home.path(), localUser_, ""); }

void NewUserRoad::startAs(const DesktopUser& user) {
    // The user's own deployment reads the package from here.
    shell("chmod 0755 " + shellQuote(packages.path()));
    startClient(user.home(), user.name(), user.name());
}

void NewUserRoad::startClient(const std::string& clientHome, const std::string& user, const std::string& asUser) {
    clientHome_ = clientHome;
    localUser_ = user;
    client = std::make_unique<RunningClient>(
        std::map<std::string, std::string>{{"HOME", clientHome}, {"USER", user}, {"FC_LANG", "zh-cn"}}, asUser);
    main = client->waitForMainWindow();
    // A failed ASSERT returns only from this helper; callers carry on unless they check
    // HasFatalFailure().
    ASSERT_FALSE(main.empty()) << "no main window";
}

void NewUserRoad::stop() { client.reset(); }

std::string NewUserRoad::connectionFile() const { return readFile(clientHome_ + "/.vireo-ide-remote/remote-config"); }

void NewUserRoad::addTestHostConnection(const std::string& keyPath, bool chosenBrowser) {
    client->clickAt(kAddX, kAddY);
    std::string form = client->waitForOtherWindow();
    ASSERT_FALSE(form.empty()) << "no add form";
    client->typeIn(form, kFieldX, kHostY, testHost().host());
    client->typeIn(form, kFieldX, kUserY, testHost().user());
    client->clickIn(form, kFieldX, kInstallY);
    ASSERT_TRUE(client->waitForMenu()) << "the install choice shows no menu";
    // The entry is picked by keyboard; the height wait below confirms that the chosen entry added
    // the package row.
    client->key("Down Return");
    int rows = kPackageRow;
    // rows keeps the extra height: with both browser and key chosen, the form must reach 420 + 40
    // + 30 + 30 = 520.
    ASSERT_TRUE(waitUntil([&] { return client->geometry(form).h == kFormHeight + rows; }, Seconds(30))) << "no package row";
    client->replaceIn(form, kFieldX, kPackageY, packages.path());
    if (chosenBrowser) {
        client->clickIn(form, kChosenBrowserX, kBrowserRadioY);
        rows += kBrowserRow;
        ASSERT_TRUE(waitUntil([&] { return client->geometry(form).h == kFormHeight + rows; }, Seconds(30))) << "no browser row";
        client->typeIn(form, kFieldX, kBrowserY, browser.path());
    }
    if (!keyPath.empty()) {
        client->clickIn(form, kKeyRadioX, kKeyRadioY);
        rows += kKeyRow;
        ASSERT_TRUE(waitUntil([&] { return client->geometry(form).h == kFormHeight + rows; }, Seconds(30))) << "no key row";
        client->replaceIn(form, kFieldX, kKeyY, keyPath);
    }
    client->shoot(keyPath.empty() ? "new_user_add_form" : "new_user_add_form_key");
    client->clickIn(form, kAdvancedTabX, kTabY);
    client->setSpinner(form, kSpinnerX, kPortY, testHost().port());
    // The OK button moves down with the added rows, so its y is computed from rows.
    client->clickIn(form, kOkX, formOkY(rows));
    // The add counts as done only when remote-config holds the host's Host line; on a timeout the
    // file's text is printed.
    ASSERT_TRUE(waitUntil([&] { return connectionFile().find("Host " + testHost().host()) != std::string::npos; }, Seconds(30)))
        << connectionFile();
}

void NewUserRoad::open(const std::string& typed) {
    client->clickRowButton(1, kOpenX);
    ASSERT_TRUE(client->answerPassword(typed)) << "no password dialog";
}

bool NewUserRoad::statusBecomes(const std::string& icon, double seconds) {
    return client->rowShows(1, icon, seconds);
}

void NewUserRoad::expectPageLoaded(const LogTail& log, size_t count) {
    ASSERT_TRUE(browser.waitForCalls(count, 180000)) << "no browser call " << count << "; errors logged:\n"
                                                     << log.errors() << "sshd logged last:\n"
                                                     << testHost().logTail();
    EXPECT_TRUE(statusBecomes("connected.png", 60)) << "the row never showed 连接成功";
    std::vector<std::string> loaded = pages(count);
    ASSERT_EQ(loaded.size(), count);
    for (const std::string& page : loaded) EXPECT_NE(page.find("<h1>Vireo-IDE</h1>"), std::string::npos) << page;
}

void NewUserRoad::expectNoSecretLeft(const LogTail& log, std::initializer_list<std::string> secrets) const {
    for (const std::string& secret : secrets) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << "the log holds a secret";
        EXPECT_EQ(homeFilesHolding(secret), "") << "files under HOME hold a secret";
    }
}

std::vector<std::string> NewUserRoad::pages(size_t count) const { return browser.loadedPages(count); }

int NewUserRoad::transport() const {
    const std::string text = connectionFile();
    size_t block = text.find("Host " + testHost().host());
    size_t at = block == std::string::npos ? block : text.find("  Transport ", block);
    // Reads the number after "  Transport " found after the host's line, 12 being that prefix's
    // length; "Host h\n  Transport 8022" gives 8022, and a missing host or key gives 0.
    return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + 12);
}

pid_t NewUserRoad::tunnelPid(int port) const {
    return std::atoi(commandOutput("ps -eo pid=,args= | grep -F -- " +
                                   shellQuote("-NL 127.0.0.1:" + std::to_string(port) + ":") +
                                   " | grep -v grep | awk '{print $1}' | head -n 1")
                         .c_str());
}

std::string NewUserRoad::token() const {
    const auto pages = browser.openedPages();
    if (pages.empty()) return "";
    const std::string address = pages.back().address();
    size_t at = address.find("tkn=");
    // The token is everything after "tkn=" to the end of the last opened page's address.
    return at == std::string::npos ? "" : address.substr(at + 4);
}

std::string NewUserRoad::homeFilesHolding(const std::string& text) const {
    // -F matches the text literally and -l prints only the names of the files.
    return commandOutput("grep -rlF -- " + shellQuote(text) + " " + shellQuote(home.path()));
}

}  // namespace testsupport
