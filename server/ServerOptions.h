#pragma once
// The stand-in server's command line.

#include <string>

struct ServerOptions {
    std::string socketPath;  // unix socket, for a remote host reached through a tunnel
    int port = 0;            // loopback TCP port, for the local connection
    std::string certFile;
    std::string keyFile;
    std::string tokenFile;  // written, owner-only, once the server listens
    std::string pidFile;
};

// Exactly one of --socket and --port, and all four files, must be given.
bool parseServerOptions(int argc, char** argv, ServerOptions& options, std::string& error);
