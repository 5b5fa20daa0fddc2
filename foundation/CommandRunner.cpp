#include "CommandRunner.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Logger.h"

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
        result.output.clear();
        return result;
    }
    loggerDebug("ExecuteCommand success");
    result.status = true;
    return result;
}
