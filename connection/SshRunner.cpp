// ConfigManager: the ssh runner. Starts ssh or scp without a terminal so that
// it asks the askpass program, hands the password over, reads the output.

#include <cstdio>
#include <utility>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "KeyPassphrase.h"
#include "Logger.h"
#include "ShellQuote.h"
#include "SshTarget.h"

namespace {

constexpr size_t kMaxCommandLine = 1023;
const char* const kDenied = "Permission denied";

std::string commandLine(const std::string& program, const std::string& arguments, ConnectNode* node) {
    std::string portOption = program == "ssh" ? "-p" : "-P";
    std::string login = node->getRSAStat()
                            ? " -q -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no"
                              " -o PreferredAuthentications=password"
                            : " -q -i " + shellQuote(node->getRSAPath()) +
                                  " -o StrictHostKeyChecking=accept-new -o GSSAPIAuthentication=no";
    // "--": what follows is the destination (and the source), never an option.
    // A host that stops answering after the login ends the command within
    // about 20 s: the clear runs it on the GUI thread.
    return "setsid " + program + login + " -o ConnectTimeout=8 -o ServerAliveInterval=5 -o ServerAliveCountMax=3 " +
           portOption + " " +
           std::to_string(node->getPort()) + " -- " + arguments + " 2>&1 &";
}

// Reads to the end of the stream, after what the hand-off read off it; a
// refused login ends it at once.
cmd_out readOutput(FILE* stream, std::string output) {
    char piece[512];
    while (output.find(kDenied) == std::string::npos) {
        if (std::fgets(piece, sizeof piece, stream) == nullptr) {
            pclose(stream);
            return {true, output};
        }
        output += piece;
    }
    pclose(stream);
    SendEvent(std::string("ERROR ") + kDenied);
    return {false, kDenied};
}

}  // namespace

cmd_out ConfigManager::sshpass_cmd(const std::string& program, const std::string& arguments,
                                   const std::string& password, ConnectNode* node) {
    if (!acceptsTarget(node->getUser(), node->getHostname())) return {false, ""};
    std::string sockpath = handoffSocketPath();
    std::string directory;
    if (!askpassDirectory(directory)) return {false, ""};
    std::string environment = askpassEnvironment(directory, sockpath);
    loggerDebug("channel cmd:", program);

    std::string command = commandLine(program, arguments, node);
    if (command.size() > kMaxCommandLine) {
        loggerError("ssh command too long, not run: ", command.size(), " bytes");
        return {false, ""};
    }
    bool handOff = node->getRSAStat() || keyNeedsPassphrase(node->getRSAPath());
    AskpassStart started = startAskpassCommand(environment + command, sockpath, password, handOff);
    if (started.stream == nullptr) return {false, ""};
    // ssh asks for a password once it reaches the host: ending unasked, it
    // never got there (unreachable host, wrong port).
    if (node->getRSAStat() && started.handed == PasswordHandoff::Result::Ended) {
        loggerError("send passwd error");
        pclose(started.stream);
        return {false, ""};
    }
    return readOutput(started.stream, std::move(started.early));
}
