// A request as the stand-in server receives it from whoever reaches its
// socket. Every answer must be well formed, say its true length, never echo
// the token, and serve the page only to a request that carried the token.

#include <string>

#include "FuzzCheck.h"
#include "HttpResponder.h"

namespace {

const std::string kToken = "0123456789abcdef0123456789abcdef";

std::string headerValue(const std::string& headers, const std::string& name) {
    size_t start = headers.find("\r\n" + name + ": ");
    if (start == std::string::npos) return "";
    start += name.size() + 4;
    return headers.substr(start, headers.find("\r\n", start) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string request = fuzzcheck::text(data, size);
    std::string answer = respond(request, kToken);

    fuzzcheck::require(answer.compare(0, 9, "HTTP/1.1 ") == 0, "no status line: " + answer);
    size_t bodyStart = answer.find("\r\n\r\n");
    fuzzcheck::require(bodyStart != std::string::npos, "no end of headers: " + answer);
    std::string headers = answer.substr(0, bodyStart);
    std::string body = answer.substr(bodyStart + 4);
    fuzzcheck::require(headerValue(headers, "Content-Length") == std::to_string(body.size()),
                       "Content-Length is not the body's length: " + answer);
    fuzzcheck::require(answer.find(kToken) == std::string::npos, "the answer holds the token");

    bool page = headerValue(headers, "Content-Type").compare(0, 9, "text/html") == 0;
    std::string firstLine = request.substr(0, request.find("\r\n"));
    fuzzcheck::require(!page || firstLine.find("tkn=" + kToken) != std::string::npos,
                       "the page went to a request without the token: " + firstLine);
    return 0;
}
