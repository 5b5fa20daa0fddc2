/*
 * Checks respond and requestComplete against raw request strings: which status line each request
 * gets, the headers a served page carries, and when a request counts as complete. The helpers
 * build a GET with a Host header, and split a response at its first CRLF for the status line and
 * at its first blank line for the body.
 */
#include <gtest/gtest.h>

#include "HttpResponder.h"

namespace {

const std::string token = "0123456789abcdef0123456789abcdef";

std::string get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n"; }

std::string statusLine(const std::string& response) { return response.substr(0, response.find("\r\n")); }

std::string body(const std::string& response) { return response.substr(response.find("\r\n\r\n") + 4); }

}  // namespace

TEST(HttpResponder, PageNeedsTheExactTokenAndVersionNeedsNone) {
    // Each pair is a raw request and its expected status line. /version answers 200 whatever token
    // it carries, while "/" answers 200 only when tkn equals the token exactly: a missing
    // character, an extra one or a different key name gives 403.
    const std::pair<std::string, std::string> cases[] = {
        {get("/version"), "HTTP/1.1 200 OK"},
        {get("/version?tkn=wrong"), "HTTP/1.1 200 OK"},
        {get("/?tkn=" + token), "HTTP/1.1 200 OK"},
        {get("/?folder=a&tkn=" + token), "HTTP/1.1 200 OK"},
        {get("/"), "HTTP/1.1 403 Forbidden"},
        {get("/?tkn="), "HTTP/1.1 403 Forbidden"},
        {get("/?tkn=" + token.substr(1)), "HTTP/1.1 403 Forbidden"},
        {get("/?tkn=" + token + "0"), "HTTP/1.1 403 Forbidden"},
        {get("/?xtkn=" + token), "HTTP/1.1 403 Forbidden"},
        {get("/?tkn=" + std::string(token.size(), '0')), "HTTP/1.1 403 Forbidden"},
        {get("/index.html?tkn=" + token), "HTTP/1.1 404 Not Found"},
        {"POST /?tkn=" + token + " HTTP/1.1\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
        {"GET\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET version HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"\x16\x03\x01 garbage\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    // The request is printed on failure, so a failing case can be identified.
    for (const auto& [request, expected] : cases) EXPECT_EQ(statusLine(respond(request, token)), expected) << request;
}

TEST(HttpResponder, AnEmptyTokenOpensNothing) {
    EXPECT_EQ(statusLine(respond(get("/?tkn="), "")), "HTTP/1.1 403 Forbidden");
}

TEST(HttpResponder, AnswersCarryLengthAndKeepTheTokenOutOfCaches) {
    std::string page = respond(get("/?tkn=" + token), token);
    // The declared Content-Length must equal the byte count after the blank line.
    EXPECT_NE(page.find("Content-Length: " + std::to_string(body(page).size()) + "\r\n"), std::string::npos);
    EXPECT_NE(page.find("Cache-Control: no-store\r\n"), std::string::npos);
    EXPECT_NE(page.find("Referrer-Policy: no-referrer\r\n"), std::string::npos);
    // The token must not appear anywhere in the answer, headers included.
    EXPECT_EQ(page.find(token), std::string::npos);
    EXPECT_EQ(body(respond(get("/version"), token)), std::string(SERVER_VERSION) + "\n");
}

TEST(HttpResponder, RequestEndsWithTheBlankLine) {
    // Without the closing blank line the request is still incomplete.
    EXPECT_FALSE(requestComplete("GET / HTTP/1.1\r\nHost: x\r\n"));
    EXPECT_TRUE(requestComplete("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
}
