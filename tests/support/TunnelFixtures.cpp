/*
 * Helpers for tunnel tests. They build connection records for the ssh test host, find and kill ssh
 * tunnel processes by scanning /proc, put wrapper programs first on PATH, search the log file and
 * record event pipe lines. The /proc scans read each numeric entry's NUL-separated cmdline and
 * count a process as ssh when its first word is "ssh" or ends in "/ssh". CommandCalls and
 * StandInPs save PATH when built and put it back when destroyed, so nested instances must be
 * destroyed in reverse order. EventRecorder's thread runs from construction until its destructor
 * writes to the wake pipe.
 */
#include "TunnelFixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "EventPipes.h"
#include "Logger.h"
#include "ShellQuote.h"
#include "TlsTestServer.h"

namespace testsupport {

// Takes the record's rwlock for reading for the object's whole lifetime.
ReadLock::ReadLock(ConnectNode* node) : node_(node) { pthread_rwlock_rdlock(&node_->lock); }
ReadLock::~ReadLock() { pthread_rwlock_unlock(&node_->lock); }

ConnectNode* hostRecord(const TestHost& host, Login login, const std::string& hostname, const std::string& knownHosts) {
    // closedPort() supplies the unused local port; the test host's own port is then set through
    // setPort.
    auto* node = new ConnectNode(host.user(), hostname.empty() ? host.host() : hostname, closedPort());
    node->setPort(host.port());
    // Only a password login sets the RSA method flag; the two key logins then name their key file.
    node->setRSAMethod(login == Login::Password);
    if (login == Login::PlainKey) node->setRSAPath(host.keyPlain());
    if (login == Login::PassphraseKey) node->setRSAPath(host.keyPass());
    // The option is added only when a knownHosts path is given.
    if (!knownHosts.empty()) node->setOtherparm("-o UserKnownHostsFile=" + knownHosts);
    return node;
}

std::string typedSecret(const TestHost& host, Login login) {
    if (login == Login::Password) return host.password();
    // PlainKey has no secret to type, so it yields the empty string.
    return login == Login::PassphraseKey ? host.passphrase() : "";
}

std::string forwardOf(ConnectNode* node, const std::string& sock) {
    return "127.0.0.1:" + std::to_string(node->getTransport()) + ":" + sock;
}

namespace {
bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::vector<std::string> argumentsOf(const std::string& pid) {
    std::vector<std::string> words;
    std::string all = readFile("/proc/" + pid + "/cmdline");
    std::istringstream in(all);
    // cmdline separates arguments with NUL bytes, so getline on '\0' splits them; an empty read
    // gives no words.
    for (std::string word; std::getline(in, word, '\0');) words.push_back(word);
    return words;
}
}  // namespace

bool processRuns(int pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter sits two characters after the last ')', and rfind copes with a command name
    // that itself holds ')'. For "12 (ssh) Z 1" the ')' is at index 7 and index 9 is 'Z', so a
    // zombie counts as not running, as does an empty read.
    return !stat.empty() && stat.substr(stat.rfind(')') + 2, 1) != "Z";
}

std::vector<int> tunnelProcesses(const std::string& forward) {
    std::vector<int> pids;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return pids;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        // Only all-digit entries of /proc are process directories.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::vector<std::string> words = argumentsOf(name);
        // The "/ssh" suffix also matches a copy made by sshNamedShell.
        if (words.empty() || (words[0] != "ssh" && !endsWith(words[0], "/ssh"))) continue;
        for (size_t i = 0; i + 1 < words.size(); ++i) {
            // "-NL" must be directly followed by the forward word. break keeps one pid per process
            // even when the pair repeats.
            if (words[i] == "-NL" && words[i + 1] == forward && processRuns(std::stoi(name))) {
                pids.push_back(std::stoi(name));
                break;
            }
        }
    }
    closedir(proc);
    return pids;
}

HiddenProcess::HiddenProcess(int pid) : path_("/proc/" + std::to_string(pid)) {
    // A small tmpfs over /proc/PID hides that process's entries; this needs the right to mount,
    // and hidden() tells whether the mount succeeded.
    hidden_ = mount("none", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=4k") == 0;
}

HiddenProcess::~HiddenProcess() {
    // MNT_DETACH unmounts even while something still has a file open under the mount.
    if (hidden_) umount2(path_.c_str(), MNT_DETACH);
}

std::string sshNamedShell(const TempDir& dir) {
    std::string program = dir.file("ssh");
    shell("cp /bin/sh " + shellQuote(program));
    return program;
}

void killTunnelsTo(const std::string& target, uid_t owner) {
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return;
    while (dirent* entry = readdir(proc)) {
        std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::vector<std::string> words = argumentsOf(name);
        struct stat process {};
        // The owner of a /proc/PID directory is the process's uid, so only processes of owner are
        // considered.
        if (stat(("/proc/" + name).c_str(), &process) != 0 || process.st_uid != owner) continue;
        if (words.size() < 2 || (words[0] != "ssh" && !endsWith(words[0], "/ssh")) || words.back() != target) continue;
        for (const std::string& word : words)
            if (word == "-NL") kill(std::stoi(name), SIGKILL);
    }
    closedir(proc);
}

CommandCalls::CommandCalls(const std::string& program) : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    // The real program is found before PATH changes, so the wrapper's exec never runs the wrapper
    // itself; only the first output line is kept.
    std::string real = shell("command -v " + shellQuote(program));
    real = real.substr(0, real.find('\n'));
    // The wrapper appends all its arguments as one line to the calls file, then execs the real
    // program with them unchanged.
    writeFile(dir_.file(program),
              "#!/bin/sh\necho \"$*\" >>" + shellQuote(dir_.file("calls")) + "\nexec " + shellQuote(real) + " \"$@\"\n",
              0755);
    // The wrapper directory goes first, so it shadows the real program for every later command of
    // the process.
    setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
}

CommandCalls::~CommandCalls() { setenv("PATH", savedPath_.c_str(), 1); }

std::vector<std::string> CommandCalls::callsWith(const std::string& part) const {
    std::vector<std::string> calls;
    // Each call is one line, so arguments holding a newline split a call over several lines.
    std::istringstream in(readFile(dir_.file("calls")));
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) calls.push_back(line);
    return calls;
}

int CommandCalls::probes(int port) const {
    // For port 8443 this counts the calls holding "://localhost:8443/version".
    return static_cast<int>(callsWith("://localhost:" + std::to_string(port) + "/version").size());
}

StandInPs::StandInPs(const std::string& text, int status)
    : savedPath_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    writeFile(dir_.file("listing"), text);
    writeFile(dir_.file("ps"),
              "#!/bin/sh\ncat " + shellQuote(dir_.file("listing")) + "\nexit " + std::to_string(status) + "\n", 0755);
    setenv("PATH", (dir_.path() + ":" + savedPath_).c_str(), 1);
}

StandInPs::~StandInPs() { setenv("PATH", savedPath_.c_str(), 1); }

std::string vanishedTunnelLine(const std::string& sock, const std::string& user, const std::string& host) {
    // Far beyond any pid the kernel hands out.
    return "2147483646 ssh -q -NL 40000:" + sock + " -p 22 " + user + "@" + host +
           "\n";
}

long logOffsetOf(const std::string& text, long from) {
    size_t at = readFileFrom(LOG_FILE_PATH, from).find(text);
    // Only text from byte offset from on is searched, so from is added back to give an offset
    // within the whole file.
    return at == std::string::npos ? -1 : from + static_cast<long>(at);
}

int logLinesWith(const std::string& text, long from) {
    std::istringstream in(readFileFrom(LOG_FILE_PATH, from));
    int count = 0;
    // Each matching line adds the bool's value, 1.
    for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos;
    return count;
}

EventRecorder::EventRecorder() {
    // O_CLOEXEC keeps the wake pipe out of the processes the tests start.
    if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    thread_ = std::thread(&EventRecorder::read, this);
}

EventRecorder::~EventRecorder() {
    (void)write(wake_[1], "x", 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
}

void EventRecorder::read() {
    // One buffer per pipe holds a partial line until its newline arrives, across poll rounds.
    std::string pending[2];
    for (;;) {
        pollfd watched[3] = {{event_fd[0], POLLIN, 0}, {event_choicefd[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // A poll error or any event on the wake pipe ends the thread; unfinished pending lines are
        // dropped.
        if (poll(watched, 3, -1) < 0 || watched[2].revents != 0) return;
        for (int pipe = 0; pipe < 2; ++pipe) {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(watched[pipe].fd, buffer, sizeof buffer)) > 0) pending[pipe].append(buffer, size_t(n));
            // Each complete line becomes one entry under the lock, stamped with the log size and
            // the time; pipe index 1 is event_choicefd, so only its lines have choice set.
            for (size_t end; (end = pending[pipe].find('\n')) != std::string::npos;) {
                std::lock_guard<std::mutex> hold(mutex_);
                lines_.push_back(
                    {pending[pipe].substr(0, end), pipe == 1, logFileSize(), std::chrono::steady_clock::now()});
                pending[pipe].erase(0, end + 1);
            }
        }
    }
}

std::vector<EventRecorder::Line> EventRecorder::lines() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
}

std::vector<std::string> EventRecorder::linesWith(const std::string& part) const {
    std::vector<std::string> texts;
    for (const Line& line : lines())
        if (line.text.find(part) != std::string::npos) texts.push_back(line.text);
    return texts;
}

bool EventRecorder::waitFor(const std::string& text, std::chrono::milliseconds limit,
                            std::chrono::steady_clock::time_point* at) const {
    // Checks lines() through waitUntil until one equals text exactly; at receives the arrival time
    // of the first such line.
    return waitUntil(
        [&] {
            for (const Line& line : lines()) {
                if (line.text != text) continue;
                if (at != nullptr) *at = line.at;
                return true;
            }
            return false;
        },
        limit);
}

void TunnelTest::SetUp() {
    logLevel = 1;
    // Mode 0755 lets another user, such as the test user's sshd, reach files in the directory.
    chmod(dir.path().c_str(), 0755);
    // Stops the test at once when the manager cannot set up its configuration.
    ASSERT_TRUE(manager->initconfig());
}

void TunnelTest::TearDown() { logLevel = 2; }

}  // namespace testsupport
