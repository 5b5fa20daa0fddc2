/*
 * Runs baseline commands through popen and reads what they print: runBare reads to the end and
 * records a zero exit, bareProbe keeps only the first line.
 */
#include "BareCommand.h"

#include <sys/wait.h>

#include <cstdio>

#include "HttpProbe.h"

namespace bench {

BareResult runBare(const std::string& command) {
    BareResult result;
    // The "e" mode marks the stream close-on-exec.
    FILE* stream = popen(command.c_str(), "re");
    if (stream == nullptr) return result;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, stream) != nullptr) result.output += chunk;
    int status = pclose(stream);
    // A failed pclose or a child killed by a signal counts as not exiting zero.
    result.exitedZero = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

std::string bareProbe(int port, const std::string& certificate) {
    std::string command = httpProbeCommand("https://localhost:" + std::to_string(port) + "/version", certificate);
    FILE* stream = popen(command.c_str(), "re");
    if (stream == nullptr) return "";
    char line[256];
    std::string first = std::fgets(line, sizeof line, stream) != nullptr ? line : "";
    pclose(stream);
    return first;
}

}  // namespace bench
