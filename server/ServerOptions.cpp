/*
 * Reads the command line as option/value pairs into ServerOptions. It then checks that exactly one
 * of --socket and --port is set, that the port is 1 to 65535, and that the four file options are
 * present.
 */
#include "ServerOptions.h"

#include <cstdlib>
#include <map>

static bool parsePort(const std::string& text, int& port) {
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // strtol skips leading blanks, so " 80" passes; "80x" leaves end on "x" and fails.
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) return false;
    port = static_cast<int>(value);
    return true;
}

bool parseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error) {
    std::map<std::string, std::string*> texts = {
        {"--socket", &options.socketPath}, {"--cert", &options.certFile},
        {"--key", &options.keyFile},       {"--token-file", &options.tokenFile},
        {"--pid-file", &options.pidFile},
    };
    std::string portText;
    // --port goes to a local text that is parsed into options.port after the loop; a repeated
    // option keeps its last value.
    texts["--port"] = &portText;
    for (int i = 1; i < argc; i += 2) {
        auto found = texts.find(argv[i]);
        if (found == texts.end() || i + 1 >= argc) {
            error = std::string("unknown or incomplete option ") + argv[i];
            return false;
        }
        *found->second = argv[i + 1];
    }
    // Equal emptiness means both or neither was given.
    if (options.socketPath.empty() == portText.empty()) {
        error = "give either --socket or --port";
        return false;
    }
    if (!portText.empty() && !parsePort(portText, options.port)) {
        error = "bad port " + portText;
        return false;
    }
    if (options.certFile.empty() || options.keyFile.empty() || options.tokenFile.empty() ||
        options.pidFile.empty()) {
        error = "--cert, --key, --token-file and --pid-file are required";
        return false;
    }
    return true;
}
