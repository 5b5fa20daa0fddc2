// ConfigManager: the ssh runner. Starts ssh or scp without a terminal so that
// it asks the askpass program, hands the password over, reads the output.

#include <cstdio>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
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
    return "setsid " + program + login + " -o ConnectTimeout=8 " + portOption + " " +
           std::to_string(node->getPort()) + " -- " + arguments + " 2>&1 &";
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
    PasswordHandoff::Result handed = PasswordHandoff::Result::Sent;
    FILE* stream = startAskpassCommand(environment + command, sockpath, password, handOff, &handed);
    if (stream == nullptr) return {false, ""};
    // ssh asks for a password once it reaches the host: ending without a word
    // and unasked, it never got there (unreachable host, wrong port).
    if (node->getRSAStat() && handed == PasswordHandoff::Result::Ended) {
        loggerError("send passwd error");
        pclose(stream);
        return {false, ""};
    }
    return readOutput(stream);
}
