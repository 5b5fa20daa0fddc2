/*
 * Builds a complete HTTP/1.1 response from a request's header block. respond checks the request
 * line, then serves /version to anyone and / only when the query's tkn value equals the server
 * token. Every response closes the connection and forbids caching. requestComplete tells the
 * caller when the header block is all there.
 */
#include "HttpResponder.h"

#include <openssl/crypto.h>

#include <sstream>

namespace {

const char* reasonPhrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        default: return "Method Not Allowed";
    }
}

std::string response(int status, const std::string& type, const std::string& body) {
    std::ostringstream text;
    // The page address carries the token: keep it out of caches and referrers.
    text << "HTTP/1.1 " << status << " " << reasonPhrase(status) << "\r\n"
         << "Content-Type: " << type << "\r\n"
         << "Content-Length: " << body.size() << "\r\n"
         << "Cache-Control: no-store\r\n"
         << "Referrer-Policy: no-referrer\r\n"
         << "X-Content-Type-Options: nosniff\r\n";
    if (status == 405) text << "Allow: GET\r\n";
    text << "Connection: close\r\n\r\n" << body;
    return text.str();
}

std::string plain(int status) {
    return response(status, "text/plain; charset=utf-8", std::string(reasonPhrase(status)) + "\n");
}

std::string queryValue(const std::string& query, const std::string& key) {
    std::istringstream pairs(query);
    std::string pair;
    while (std::getline(pairs, pair, '&')) {
        // The first pair whose name is exactly key wins, and its value is taken as is, without
        // percent-decoding: "a=1&tkn=ab" gives "ab", and no such pair gives "".
        if (pair.compare(0, key.size() + 1, key + "=") == 0) return pair.substr(key.size() + 1);
    }
    return "";
}

bool tokenMatches(const std::string& given, const std::string& token) {
    // An empty server token never matches. CRYPTO_memcmp takes the same time wherever the bytes
    // differ, and the length test before it keeps it from reading past given.
    return !token.empty() && given.size() == token.size() &&
           CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}

const char* const pageHtml =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vireo-IDE</title></head>\n"
    "<body><h1>Vireo-IDE</h1><p>Server " SERVER_VERSION "</p></body></html>\n";

}  // namespace

bool requestComplete(const std::string& received) { return received.find("\r\n\r\n") != std::string::npos; }

std::string respond(const std::string& request, const std::string& token) {
    std::istringstream firstLine(request.substr(0, request.find("\r\n")));
    std::string method, target, protocol;
    firstLine >> method >> target >> protocol;
    // A missing word leaves its string empty, so a short request line fails here with 400.
    if (target.empty() || target[0] != '/' || protocol.compare(0, 5, "HTTP/") != 0) return plain(400);
    if (method != "GET") return plain(405);

    size_t question = target.find('?');
    std::string path = target.substr(0, question);
    std::string query = question == std::string::npos ? "" : target.substr(question + 1);
    if (path == "/version") return response(200, "text/plain; charset=utf-8", SERVER_VERSION "\n");
    if (path != "/") return plain(404);
    if (!tokenMatches(queryValue(query, "tkn"), token)) return plain(403);
    return response(200, "text/html; charset=utf-8", pageHtml);
}
