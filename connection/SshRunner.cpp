// ConfigManager: the ssh runner. Starts ssh or scp without a terminal so that
// it asks the askpass program, hands the password over, reads the output and
// the command's exit status, within the bounds of the command's kind.

#include <openssl/rand.h>

#include <chrono>
#include <utility>

#include "AskpassCommand.h"
#include "ConfigManager.h"
#include "EventPipes.h"
#include "HandoffBlock.h"
#include "KeyPassphrase.h"
#include "Logger.h"
#include "ServerInfo.h"
#include "SshTarget.h"

namespace {

const std::string kBackground = " 2>&1 &";
// Above it the shell reports a death by a signal (128 + its number) or, at
// 255, ssh's own failure; a remote command's status comes back as it is.
constexpr int kShellSignalBase = 128;
constexpr int kSshFailed = 255;

// ssh or scp as the runner starts it, in the session of its own that the
// runner gives the whole command: no terminal, and one kill ends it all.
std::string invocation(const std::string& program, const std::string& arguments, ConnectNode* node) {
    std::string portOption = program == "ssh" ? "-p" : "-P";
    // "--": what follows is the destination (and the source), never an option.
    // A host that stops answering after the login ends the command within
    // about 20 s: the clear runs it on the GUI thread.
    return program + " -q" + sshLoginOptions(node, false) +
           " -o ConnectTimeout=8 -o ServerAliveInterval=5 -o ServerAliveCountMax=3 " + portOption + " " +
           std::to_string(node->getPort()) + " -- " + arguments;
}

// A word the host cannot know, so it cannot print the line that carries the
// exit status itself.
std::string statusMarker() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
    static const char digits[] = "0123456789abcdef";
    std::string marker = "vireo-exit-";
    for (unsigned char byte : bytes) {
        marker += digits[byte >> 4];
        marker += digits[byte & 0xf];
    }
    return marker;
}

// The program in a background group that, once it has ended, adds a line of
// its own: a line feed, the marker and the exit status. Its output and ssh's
// own words come on the one stream; the shell ends at once.
std::string commandLine(const std::string& program, const std::string& marker) {
    return "{ " + program + "; printf '\\n%s %d\\n' " + marker + " \"$?\"; }" + kBackground;
}

struct Ended {
    bool known = false;
    int status = 0;
    std::string output;
};

// Only the very end of the stream counts: whatever the host printed came
// before the line the client wrote after the program had ended.
Ended splitStatusLine(const std::string& stream, const std::string& marker) {
    size_t line = stream.rfind("\n" + marker + " ");
    if (line == std::string::npos || stream.back() != '\n') return {false, 0, stream};
    std::string code = stream.substr(line + marker.size() + 2);
    code.pop_back();
    if (code.empty() || code.size() > 3 || code.find_first_not_of("0123456789") != std::string::npos)
        return {false, 0, stream};
    return {true, std::stoi(code), stream.substr(0, line)};
}

bool failed(const std::string& program, const Ended& ended) {
    if (!ended.known) return true;
    return program == "ssh" ? ended.status > kShellSignalBase : ended.status != 0;
}

// The line holds what was printed (fit for the log): ssh's and scp's own
// words are all that tells the user or an administrator why.
void logFailure(const std::string& program, const Ended& ended, const std::string& logged) {
    if (!ended.known)
        loggerError(program, " ended without its exit status:", logged);
    else if (ended.status > kShellSignalBase && ended.status != kSshFailed)
        loggerError(program, " killed by signal ", ended.status - kShellSignalBase, ":", logged);
    else
        loggerError(program, " failed, exit status ", ended.status, ":", logged);
}

// The askpass program's words when ssh asked again: the answer it had was refused.
bool refusedAnswer(const std::string& output) { return output.find(kNoAnswerLine) != std::string::npos; }

// The remote command's own exit status goes to the caller, which judges
// what a status below the shell's signal range means for its command.
cmd_out judge(const std::string& program, const Ended& ended, const std::string& logged) {
    int exitStatus = ended.known ? ended.status : -1;
    if (!failed(program, ended)) return {true, ended.output, exitStatus};
    logFailure(program, ended, logged);
    if (!refusedAnswer(ended.output)) return {false, "", exitStatus};
    SendEvent("ERROR Permission denied");
    return {false, "Permission denied", exitStatus};
}

}  // namespace

// A live host on a slow link ends each well within its deadline: a package
// of 100 MB at 200 KB/s takes some 500 s to copy, apt may take minutes.
std::chrono::seconds ConfigManager::deadlineOf(RemoteCommand kind) {
    using std::chrono::minutes;
    switch (kind) {
        case RemoteCommand::Status: return minutes(1);
        case RemoteCommand::Start: return minutes(2);
        case RemoteCommand::Clear: return kGuiWaitDeadline;
        case RemoteCommand::Deploy: break;
    }
    return minutes(60);
}

cmd_out ConfigManager::sshpass_cmd(const std::string& program, const std::string& arguments,
                                   const std::string& password, ConnectNode* node, RemoteCommand kind) {
    auto deadline = std::chrono::steady_clock::now() + deadlineOf(kind);
    if (!acceptsTarget(node->getUser(), node->getHostname())) return {false, ""};
    std::string sockpath = handoffSocketPath();
    std::string directory;
    if (!askpassDirectory(directory)) return {false, ""};
    std::string environment = askpassEnvironment(directory, sockpath);
    loggerDebug("channel cmd:", program);

    // The limit is the plain command line's; the status group comes on top.
    std::string run = invocation(program, arguments, node);
    if (run.size() + kBackground.size() > kMaxCommandLine) {
        loggerError("ssh command too long, not run: ", run.size() + kBackground.size(), " bytes");
        return {false, ""};
    }
    std::string marker = statusMarker();
    if (marker.empty()) {
        loggerError("no random marker for the exit status, not run");
        return {false, ""};
    }
    bool handOff = node->getRSAStat() || keyNeedsPassphrase(node->getRSAPath());
    AskpassChild started = startAskpassChild(commandLine(environment + run, marker), sockpath, password, handOff);
    if (started.child.out < 0) return {false, ""};
    Collected collected = collectOutput(started.child, deadline, std::move(started.early));
    if (collected.end != CommandEnd::Ended) {
        logBoundHit(program, collected, deadlineOf(kind));
        return {false, ""};
    }
    Ended ended = splitStatusLine(collected.output, marker);
    std::string logged = withoutSecrets(ended.output, password);
    loggerDebug(program, " output:", logged);
    return judge(program, ended, logged);
}

cmd_out ConfigManager::runOnHost(const std::string& user, const std::string& host, const std::string& script,
                                 const std::string& password, ConnectNode* node, RemoteCommand kind) {
    if (!isLocalConnection(host))
        return sshpass_cmd("ssh", sshDestination(user, host) + " 'bash -s' < " + script, password, node, kind);
    if (kind == RemoteCommand::Clear) return executeBounded(("exec 2>&1; " + script).c_str(), deadlineOf(kind));
    return executeJoined(script);
}
