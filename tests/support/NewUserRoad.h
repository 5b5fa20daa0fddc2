#pragma once
// The road a new user walks with the real client beside the ssh test host: a
// fresh HOME, the stand-in package in a "离线安装" directory, the chosen
// browser a wrapper that loads the page in a headless chromium, and the
// client driven only through its window. Register TestHostEnvironment and
// ManagedDisplayEnvironment in the test program.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "DesktopUser.h"
#include "RecordingProgram.h"
#include "RunningClient.h"
#include "TestSupport.h"

namespace testsupport {

class NewUserRoad : public ::testing::Test {
protected:
    NewUserRoad();
    void SetUp() override;
    // Ends the client, clears what its connection left on the host and the package copy.
    void TearDown() override;

    // Starts the client on this HOME and finds its main window.
    void start();
    // Starts the client as an ordinary user, on its own home.
    void startAs(const DesktopUser& user);
    // Ends the client by its pid.
    void stop();
    std::string connectionFile() const;
    // The add form filled as a new user fills it: host, user, the offline
    // package directory, the wrapper as the chosen browser, key login with
    // keyPath when one is given, the host's port. Without chosenBrowser the
    // form keeps the desktop's default browser.
    void addTestHostConnection(const std::string& keyPath = "", bool chosenBrowser = true);
    // The connection's row opened, typed into the dialog.
    void open(const std::string& typed);
    // Whether the connection's row shows the status icon within seconds.
    bool statusBecomes(const std::string& icon, double seconds);
    // The count-th browser call came, the row shows 连接成功 and every page the
    // browser loaded through the tunnel is the server's.
    void expectPageLoaded(const LogTail& log, size_t count);
    // Neither the log since log was made nor any file under HOME holds a secret.
    void expectNoSecretLeft(const LogTail& log, std::initializer_list<std::string> secrets) const;
    // The pages the wrapper's browser loaded, in the order of its calls;
    // waits for count of them.
    std::vector<std::string> pages(size_t count) const;
    // The connection's local port as "remote-config" holds it.
    int transport() const;
    // The pid of the ssh that forwards the local port; 0 when none runs.
    pid_t tunnelPid(int port) const;
    // The token of the address on the browser's last page.
    std::string token() const;
    // Files under HOME that hold the text, one per line.
    std::string homeFilesHolding(const std::string& text) const;

    TempDir home;
    TempDir packages;
    RecordingProgram browser;
    std::unique_ptr<RunningClient> client;
    std::string main;

private:
    void startClient(const std::string& clientHome, const std::string& user, const std::string& asUser);

    std::string clientHome_;
    std::string localUser_ = "tester";
};

}  // namespace testsupport
