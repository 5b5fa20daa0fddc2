#include "AskpassCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ConfigManager.h"
#include "Logger.h"
#include "PasswordHandoff.h"
#include "ShellQuote.h"

namespace {

FILE* startCommand(const std::string& line) {
    FILE* stream = popen(line.c_str(), "re");
    if (stream == nullptr) loggerError("Error executing ssh tunnel command :", std::strerror(errno));
    return stream;
}

}  // namespace

std::string handoffSocketPath() {
    return "/tmp/webclient-" + std::to_string(ConfigManager::GetRandomSockNum()) + ".sock";
}

bool askpassDirectory(std::string& directory) {
    char buffer[1024];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        int error = errno;
        std::perror("getcwd() error");
        loggerError("getcwd() error:", std::strerror(error));
        return false;
    }
    loggerDebug("当前路径:", buffer);
    directory = buffer;
    return true;
}

std::string askpassEnvironment(const std::string& directory, const std::string& sockpath) {
    return "SSH_ASKPASS=" + shellQuote(directory + "/sshpass") + " DISPLAY=:0 MYSOCKPATH=" + shellQuote(sockpath) +
           " ";
}

AskpassStart startAskpassCommand(const std::string& line, const std::string& sockpath, const std::string& password,
                                 bool handOff) {
    AskpassStart started;
    if (!handOff) {
        started.stream = startCommand(line);
        return started;
    }
    // Listening before the child starts, so that its askpass cannot come too early.
    PasswordHandoff handoff(sockpath.c_str());
    if (!handoff.ready()) {
        loggerError("send passwd error");
        return started;
    }
    FILE* stream = startCommand(line);
    if (stream == nullptr) return started;
    started.handed = handoff.serve(password, fileno(stream), &started.early);
    if (started.handed == PasswordHandoff::Result::Failed) {
        loggerError("send passwd error");
        pclose(stream);
        return started;
    }
    started.stream = stream;
    return started;
}
