#pragma once
// Fixtures for the tunnel tests: records for the ssh test host, the tunnels'
// ssh processes, and the event lines as they arrive.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ConfigManager.h"
#include "ConnectNode.h"
#include "ManagerHome.h"
#include "TestHost.h"
#include "TestSupport.h"

namespace testsupport {

// A record's reader lock, held as a connection worker or the clear action holds it.
class ReadLock {
public:
    explicit ReadLock(ConnectNode* node);
    ~ReadLock();
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

private:
    ConnectNode* node_;
};

enum class Login { Password, PlainKey, PassphraseKey };

// A new record for the test host on a free local port (never freed, as no
// record is). hostname defaults to the host's address; knownHosts, when
// given, goes into the extra options so that ssh keeps host keys there.
ConnectNode* hostRecord(const TestHost& host, Login login, const std::string& hostname = "",
                        const std::string& knownHosts = "");
// What the user types for the login: password, passphrase or nothing.
std::string typedSecret(const TestHost& host, Login login);

// "127.0.0.1:<transport>:<sock>", the forward word of the record's tunnel.
std::string forwardOf(ConnectNode* node, const std::string& sock);
// Running ssh processes whose arguments hold "-NL" directly followed by forward.
std::vector<int> tunnelProcesses(const std::string& forward);
// Lays an empty directory over /proc/PID until destroyed, so that nothing
// can tell what that process runs, as with a process the kill cannot read.
class HiddenProcess {
public:
    explicit HiddenProcess(int pid);
    ~HiddenProcess();
    HiddenProcess(const HiddenProcess&) = delete;
    HiddenProcess& operator=(const HiddenProcess&) = delete;
    bool hidden() const { return hidden_; }

private:
    std::string path_;
    bool hidden_ = false;
};

// A copy of /bin/sh under the file name "ssh" in dir: a program whose
// executable is named as the tunnel's, to stand for one.
std::string sshNamedShell(const TempDir& dir);
// Kills every ssh of that uid with a "-NL" forward to target (user@host), on any port.
void killTunnelsTo(const std::string& target, uid_t owner);
bool processRuns(int pid);

// Puts a program of this name first on PATH that notes the arguments of each
// call and runs the real one, until destroyed. Make it before other threads
// start commands.
class CommandCalls {
public:
    explicit CommandCalls(const std::string& program);
    ~CommandCalls();
    CommandCalls(const CommandCalls&) = delete;
    CommandCalls& operator=(const CommandCalls&) = delete;
    // The calls' argument lines that hold part.
    std::vector<std::string> callsWith(const std::string& part) const;
    // wget calls that asked the local port for "version".
    int probes(int port) const;

private:
    TempDir dir_;
    std::string savedPath_;
};

// Puts a `ps` first on PATH that prints text and exits with status, until
// destroyed. Make it before other threads start commands.
class StandInPs {
public:
    StandInPs(const std::string& text, int status);
    ~StandInPs();
    StandInPs(const StandInPs&) = delete;
    StandInPs& operator=(const StandInPs&) = delete;

private:
    TempDir dir_;
    std::string savedPath_;
};

// A process list line (pid and arguments) of an ssh -NL to sock for user at host whose process is gone.
std::string vanishedTunnelLine(const std::string& sock, const std::string& user, const std::string& host);

// Offset in the log file of the first line from offset `from` on that holds text; -1 when none.
long logOffsetOf(const std::string& text, long from = 0);
// Log lines from offset `from` on that hold text.
int logLinesWith(const std::string& text, long from = 0);

// Reads both event pipes (EventPipes must be in place) on a thread of its own;
// each line is kept with the size of the log file at its arrival.
class EventRecorder {
public:
    struct Line {
        std::string text;
        bool choice;
        long logSize;
        std::chrono::steady_clock::time_point at;
    };
    EventRecorder();
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;

    std::vector<Line> lines() const;
    // The texts of the lines that hold part, in their order of arrival.
    std::vector<std::string> linesWith(const std::string& part) const;
    // Waits for a line equal to text and gives when it arrived; false when none came in time.
    bool waitFor(const std::string& text, std::chrono::milliseconds limit,
                 std::chrono::steady_clock::time_point* at = nullptr) const;

private:
    void read();

    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
    std::thread thread_;
};

// For tests that make tunnels to the test host: debug logging, a directory
// the test user's sshd can reach, and the manager's own certificate, the one
// the probes trust.
class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    TempDir dir;
    EventPipes pipes;
    ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
};

}  // namespace testsupport
