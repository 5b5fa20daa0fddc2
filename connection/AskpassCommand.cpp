/*
 * Starts ssh or scp command lines whose password is fetched by an askpass program over a socket
 * made for one command, and builds the option and environment text those lines use.
 * startAskpassCommand (popen) and startAskpassChild (startShell) each wrap their start in a lambda
 * and pass it to startHandingOver. That function either just runs the lambda or lets
 * ConfigManager::send_pwd start it and serve the password. When the hand-off fails, a command that
 * did start is ended, so it cannot log in later.
 */
#include "AskpassCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "ConfigManager.h"
#include "Logger.h"
#include "OwnProcesses.h"
#include "PasswordHandoff.h"
#include "ShellQuote.h"

namespace {

FILE* startCommand(const std::string& line) {
    // The "e" mode sets close-on-exec on the pipe, so children started later do not inherit it.
    FILE* stream = popen(line.c_str(), "re");
    if (stream == nullptr) loggerError("Error executing ssh tunnel command :", std::strerror(errno));
    return stream;
}

// Starts the command with start, which gives its output descriptor (-1 when
// it did not start). With handOff send_pwd serves password to it. Failed
// when anything of it failed.
PasswordHandoff::Result startHandingOver(const std::function<int()>& start, const std::string& sockpath,
                                         const std::string& password, bool handOff, std::string& early,
                                         size_t earlyCap) {
    // Without a hand-off only the start counts: a negative descriptor means Failed, anything else
    // means Sent.
    if (!handOff) return start() < 0 ? PasswordHandoff::Result::Failed : PasswordHandoff::Result::Sent;
    // A command that did not start has had its own report.
    bool started = true;
    // The start runs inside the hand-off through HandoffCommand, which also gets early and
    // earlyCap for output printed before the hand-off ends.
    HandoffCommand command{[&] {
                               int out = start();
                               started = out >= 0;
                               return out;
                           },
                           &early, earlyCap};
    ConfigManager::send_pwd(password, sockpath.c_str(), &command);
    // Only a failure after a successful start is logged here, because a failed start has already
    // logged its own error.
    if (command.handed == PasswordHandoff::Result::Failed && started) loggerError("send passwd error");
    return command.handed;
}

}  // namespace

std::string handoffSocketPath() {
    return "/tmp/webclient-" + std::to_string(ConfigManager::GetRandomSockNum()) + ".sock";
}

bool askpassDirectory(std::string& directory) {
    char buffer[1024];
    // A working directory longer than the buffer also fails here, with ERANGE.
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        // errno is saved because perror can change it before strerror reads it.
        int error = errno;
        std::perror("getcwd() error");
        loggerError("getcwd() error:", std::strerror(error));
        return false;
    }
    loggerDebug("当前路径:", buffer);
    directory = buffer;
    return true;
}

std::string sshLoginOptions(ConnectNode* node, bool batchKey) {
    const std::string hostKey = " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no";
    // When getRSAStat is set, the login is by password only; otherwise the quoted key file goes
    // after -i, and with batchKey BatchMode=yes comes before the host-key options.
    if (node->getRSAStat()) return hostKey + " -o PreferredAuthentications=password";
    return " -i " + shellQuote(node->getRSAPath()) + (batchKey ? " -o BatchMode=yes" : "") + hostKey;
}

std::string askpassEnvironment(const std::string& directory, const std::string& sockpath) {
    // Both paths are shell-quoted and the text ends in a blank so the command can follow, as in
    // SSH_ASKPASS='/opt/x/sshpass' DISPLAY=:0 MYSOCKPATH='/tmp/webclient-7.sock' ssh.
    return "SSH_ASKPASS=" + shellQuote(directory + "/sshpass") + " DISPLAY=:0 MYSOCKPATH=" + shellQuote(sockpath) +
           " ";
}

AskpassStart startAskpassCommand(const std::string& line, const std::string& sockpath, const std::string& password,
                                 bool handOff) {
    AskpassStart started;
    FILE* stream = nullptr;
    // The lambda stores the stream in this frame, so it can be ended here if the hand-off fails.
    auto start = [&] {
        stream = startCommand(line);
        return stream == nullptr ? -1 : fileno(stream);
    };
    // SIZE_MAX places no bound on early output, unlike the kOutputCap used for a child.
    started.handed = startHandingOver(start, sockpath, password, handOff, started.early, SIZE_MAX);
    // A command given up is ended with what it started: a tunnel's ssh would
    // log in once a stalled link came back, and take its port.
    if (stream != nullptr && started.handed == PasswordHandoff::Result::Failed) {
        endPipeHolders(stream, "command given up, its hand-off failed, ended");
        // Cleared so that the result carries no stream for a command that was given up.
        stream = nullptr;
    }
    started.stream = stream;
    return started;
}

AskpassChild startAskpassChild(const std::string& line, const std::string& sockpath, const std::string& password,
                               bool handOff) {
    AskpassChild started;
    auto start = [&] {
        started.child = startShell(line);
        // errno is read right after startShell fails, before later calls can change it.
        if (started.child.out < 0) loggerError("Error executing ssh tunnel command :", std::strerror(errno));
        return started.child.out;
    };
    started.handed = startHandingOver(start, sockpath, password, handOff, started.early, kOutputCap);
    if (started.child.out >= 0 && started.handed == PasswordHandoff::Result::Failed) {
        // The child is ended and then reset, so the caller neither reads from it nor ends it
        // again.
        endShell(started.child);
        started.child = {};
    }
    return started;
}
