#pragma once
// Asks a web server, through wget, for one path on a port.

// True when the first line wget prints (the status line) holds "200"; over
// TLS only a server with the client's own certificate gets the request.
bool test_http_server(const char* host, int port, const char* path, bool ssl);
