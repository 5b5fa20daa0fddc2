#pragma once
// Answers one HTTP request: "version" for anyone, the page only with the access token.

#include <string>

// True once the request's header block has ended.
bool requestComplete(const std::string& received);

// The whole response, headers and body, to the request's header block.
std::string respond(const std::string& request, const std::string& token);
