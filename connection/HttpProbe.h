#pragma once
// Asks a web server, through wget, for one path on a port.

#include <string>

// The probe's command line: one short wget try for the address that trusts
// only the given certificate, its report on standard output.
std::string httpProbeCommand(const std::string& address, const std::string& certificate);

// True when the first line wget prints (the status line) holds "200"; over
// TLS only a server with the client's own certificate gets the request.
bool test_http_server(const char* host, int port, const char* path, bool ssl);
