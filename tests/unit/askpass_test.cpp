// The askpass program against a hand-off socket served here.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "TestSupport.h"

using testsupport::TempDir;

namespace {

// The askpass program under test is the one built into RUN_DIR under the name sshpass.
const std::string kAskpass = std::string(RUN_DIR) + "/sshpass";

int listenAt(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy leaves the last byte of the zero-filled address untouched, so the path stays terminated
    // even when it has to be cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd, 1), 0);
    return fd;
}

// Accepts one peer and sends it the bytes.
void serveOnce(int listenFd, const std::string& bytes) {
    int peer = accept(listenFd, nullptr, nullptr);
    if (peer < 0) return;
    (void)send(peer, bytes.data(), bytes.size(), 0);
    close(peer);
}

struct AskpassRun {
    std::string output;
    std::string error;
    int status;
};

AskpassRun runAskpass(const std::string& environment) {
    TempDir dir;
    // stderr goes to a file, and the appended "exit=$?" lets the status be split off from stdout
    // at the last "exit=".
    std::string command = environment + " '" + kAskpass + "' 2>'" + dir.file("error") + "'; echo \"exit=$?\"";
    std::string text = testsupport::shell(command);
    size_t mark = text.rfind("exit=");
    return {text.substr(0, mark), testsupport::readFile(dir.file("error")), std::stoi(text.substr(mark + 5))};
}

std::string block(const std::string& password) {
    // The block is always 32 bytes: "secret" becomes 6 letters and 26 zero bytes, and a longer
    // password is cut at 32.
    std::string bytes = password.substr(0, 32);
    bytes.resize(32, '\0');
    return bytes;
}

char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t end = line.rfind(')');
    // The state letter is two characters after the last ')'; '?' when the stat line could not be
    // read.
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Stops and continues the peer while it waits for the block, gives it time
// to give up, then sends the block if it is still there.
void serveAfterStopAndContinue(int listenFd, const std::string& bytes) {
    int peer = accept(listenFd, nullptr, nullptr);
    if (peer < 0) return;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // SO_PEERCRED gives the pid of the connected askpass process, so it can be stopped and
    // continued.
    getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size);
    kill(credentials.pid, SIGSTOP);
    while (processState(credentials.pid) != 'T') usleep(1000);
    kill(credentials.pid, SIGCONT);
    pollfd hangUp{peer, POLLIN, 0};
    // If the peer hangs up or writes within 300 ms, poll reports it and nothing is sent; otherwise
    // the peer is still waiting and gets the block.
    if (poll(&hangUp, 1, 300) == 0) (void)send(peer, bytes.data(), bytes.size(), 0);
    close(peer);
}

}  // namespace

TEST(Askpass, PrintsTheBlockUpToItsFirstZero) {
    struct Case {
        std::string sent;
        std::string printed;
    } cases[] = {
        {block("secret"), "secret\n"},
        {block(""), "\n"},
        {block("with blank ' \" $(x)"), "with blank ' \" $(x)\n"},
        {std::string(32, 'p'), std::string(32, 'p') + "\n"},
        {block("cut") + "tail beyond the block", "cut\n"},
    };
    // Printing stops at the first zero; a block with no zero prints all 32 bytes, and bytes past
    // the block are ignored.
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("handoff.sock");
        int listenFd = listenAt(path);
        std::thread server(serveOnce, listenFd, c.sent);
        AskpassRun run = runAskpass("MYSOCKPATH='" + path + "'");
        server.join();
        close(listenFd);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.printed);
        EXPECT_EQ(run.error, "");
    }
}

// A stop and continue (job control, a debugger) must not cost the login its answer.
TEST(Askpass, WaitsOnAfterBeingStoppedAndContinued) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    int listenFd = listenAt(path);
    std::thread server(serveAfterStopAndContinue, listenFd, block("secret"));
    AskpassRun run = runAskpass("MYSOCKPATH='" + path + "'");
    server.join();
    close(listenFd);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(run.output, "secret\n");
}

// ssh runs with -q: the refusal that the client looks for comes from here.
TEST(Askpass, PrintsNothingAndReportsARefusalWithoutAWholeBlock) {
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    int listenFd = listenAt(path);
    std::thread server(serveOnce, listenFd, std::string("short"));
    AskpassRun shortBlock = runAskpass("MYSOCKPATH='" + path + "'");
    server.join();
    close(listenFd);
    EXPECT_NE(shortBlock.status, 0);
    EXPECT_EQ(shortBlock.output, "");
    EXPECT_NE(shortBlock.error.find("Permission denied"), std::string::npos);

    // An unset path, an empty path and a path to no socket must each end as a refusal with nothing
    // printed.
    for (const std::string& environment :
         {std::string("env -u MYSOCKPATH"), std::string("MYSOCKPATH="), "MYSOCKPATH='" + dir.file("none.sock") + "'"}) {
        AskpassRun run = runAskpass(environment);
        EXPECT_NE(run.status, 0) << environment;
        EXPECT_EQ(run.output, "") << environment;
        EXPECT_NE(run.error.find("Permission denied"), std::string::npos) << environment;
    }
}

// A socket that another user put at the path must not feed ssh its answer.
TEST(Askpass, IgnoresASocketServedByAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to serve as another user";
    TempDir dir;
    std::string path = dir.file("handoff.sock");
    // 0777 lets the child, running as another uid, create its socket in the directory.
    chmod(dir.path().c_str(), 0777);
    pid_t child = fork();
    if (child == 0) {
        // The child switches to uid and gid 65534 before it listens; exit status 2 marks a failed
        // switch.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        int listenFd = listenAt(path);
        chmod(path.c_str(), 0666);  // tells the parent the socket listens
        serveOnce(listenFd, block("planted"));
        _exit(0);
    }
    struct stat info {};
    while (stat(path.c_str(), &info) != 0 || (info.st_mode & 0777) != 0666) usleep(10000);
    AskpassRun run = runAskpass("MYSOCKPATH='" + path + "'");
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.output, "");
}
