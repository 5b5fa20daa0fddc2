// ConfigManager: the ssh runner. Starts ssh or scp without a terminal so that
// it asks the askpass program, hands the password over, reads the output.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "PasswordHandoff.h"
#include "ShellQuote.h"

namespace {

constexpr size_t kMaxCommandLine = 1023;
const char* const kDenied = "Permission denied";

// The child's own environment, as assignments in front of the command: the
// client has threads and never changes its own.
std::string askpassEnvironment(const std::string& directory, const std::string& sockpath) {
    return "SSH_ASKPASS=" + shellQuote(directory + "/sshpass") + " DISPLAY=:0 MYSOCKPATH=" + shellQuote(sockpath) +
           " ";
}

std::string commandLine(const std::string& program, const std::string& arguments, ConnectNode* node) {
    std::string portOption = program == "ssh" ? "-p" : "-P";
    std::string login = node->getRSAStat()
                            ? " -q -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no"
                              " -o PreferredAuthentications=password"
                            : " -q -i " + shellQuote(node->getRSAPath()) +
                                  " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no";
    return "setsid " + program + login + " -o ConnectTimeout=8 " + portOption + " " +
           std::to_string(node->getPort()) + " " + arguments + " 2>&1 &";
}

// ssh asks nobody for a key that has no passphrase: no hand-off then.
bool keyNeedsPassphrase(const std::string& keyPath) {
    std::string probe = "ssh-keygen -y -P '' -f " + shellQuote(keyPath) + " >/dev/null 2>&1";
    return !executeCommand(probe.c_str()).status;
}

FILE* startCommand(const std::string& line) {
    FILE* stream = popen(line.c_str(), "r");
    if (stream == nullptr) loggerError("Error executing ssh tunnel command :", std::strerror(errno));
    return stream;
}

// Reads to the end of the stream; a refused login ends it at once.
cmd_out readOutput(FILE* stream) {
    cmd_out result;
    char piece[512];
    while (std::fgets(piece, sizeof piece, stream) != nullptr) {
        result.output += piece;
        if (result.output.find(kDenied) != std::string::npos) {
            pclose(stream);
            SendEvent(std::string("ERROR ") + kDenied);
            return {false, kDenied};
        }
    }
    pclose(stream);
    result.status = true;
    return result;
}

}  // namespace

cmd_out ConfigManager::sshpass_cmd(const std::string& program, const std::string& arguments,
                                   const std::string& password, ConnectNode* node) {
    std::string sockpath = "/tmp/webclient-" + std::to_string(GetRandomSockNum()) + ".sock";
    char directory[1024];
    if (getcwd(directory, sizeof directory) == nullptr) {
        int error = errno;
        std::perror("getcwd() error");
        loggerError("getcwd() error:", std::strerror(error));
        return {false, ""};
    }
    loggerDebug("当前路径:", directory);
    std::string environment = askpassEnvironment(directory, sockpath);
    loggerDebug("channel cmd:", program);

    std::string command = commandLine(program, arguments, node);
    if (command.size() > kMaxCommandLine) {
        loggerError("ssh command too long, not run: ", command.size(), " bytes");
        return {false, ""};
    }
    if (!node->getRSAStat() && !keyNeedsPassphrase(node->getRSAPath())) {
        FILE* stream = startCommand(environment + command);
        return stream != nullptr ? readOutput(stream) : cmd_out{false, ""};
    }
    // Listening before ssh starts, so that its askpass cannot come too early.
    PasswordHandoff handoff(sockpath.c_str());
    if (!handoff.ready()) {
        loggerError("send passwd error");
        return {false, ""};
    }
    FILE* stream = startCommand(environment + command);
    if (stream == nullptr) return {false, ""};
    if (handoff.serve(password, fileno(stream)) == PasswordHandoff::Result::Failed) {
        loggerError("send passwd error");
        pclose(stream);
        return {false, ""};
    }
    return readOutput(stream);
}
