#include "CommandRunner.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"

namespace {

// A failed command's words are all that tells why it failed: the caller gets
// no output from it. Command lines hold no secrets.
void logFailure(const char* command, int waitStatus, const std::string& output) {
    if (WIFEXITED(waitStatus))
        loggerError("command failed, exit status ", WEXITSTATUS(waitStatus), ": ", command, "\n", output);
    else
        loggerError("command ended by signal ", WTERMSIG(waitStatus), ": ", command, "\n", output);
}

}  // namespace

cmd_out executeCommand(const char* command) {
    cmd_out result;
    FILE* pipe = popen(command, "re");
    if (pipe == nullptr) {
        const char* reason = std::strerror(errno);
        result.output = std::string("Error opening pipe:") + reason;
        loggerError("Error opening pipe:", reason);
        return result;
    }

    char piece[128];
    while (std::fgets(piece, sizeof piece, pipe) != nullptr) result.output += piece;

    int waitStatus = pclose(pipe);
    if (waitStatus == -1) {
        const char* reason = std::strerror(errno);
        result.output = std::string("Error closing pipe: ") + reason;
        loggerError("Error closing pipe:", reason);
        return result;
    }
    if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0) {
        logFailure(command, waitStatus, result.output);
        result.output.clear();
        return result;
    }
    loggerDebug("ExecuteCommand success");
    result.status = true;
    return result;
}

cmd_out executeJoined(const std::string& command) { return executeCommand(("exec 2>&1; " + command).c_str()); }
