#include "ServerInfo.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "ConfigManager.h"
#include "DecimalText.h"
#include "Logger.h"

const std::vector<std::string> archs = {"aarch64", "arm64",       "x86_64",   "x64",   "sw_64",
                                        "loongarch64", "loong64", "mips64el", "mips64"};

namespace {

bool isTokenKey(const std::string& field) {
    size_t start = field.find_first_not_of("{ \t");
    return start != std::string::npos && field.compare(start, 6, "token:") == 0;
}

// The parser drops the output's first character whatever it is, so the first
// field is also read without it.
bool mayBeToken(const std::string& field, bool first) {
    return isTokenKey(field) || (first && field.size() > 1 && isTokenKey(field.substr(1)));
}

void storeField(ServerInfo& info, const std::string& field) {
    size_t colon = field.find(':');
    std::string key = field.substr(0, colon);
    if (!key.empty() && key.front() == '{') key.erase(0, 1);
    std::string value;
    if (colon != std::string::npos) {
        value = field.substr(colon + 1);
        auto firstText = std::find_if_not(value.begin(), value.end(),
                                          [](unsigned char c) { return std::isspace(c); });
        value.erase(value.begin(), firstText);
        if (!value.empty() && value.back() == '}') value.pop_back();
    }

    if (key == "arch") info.arch = value;
    else if (key == "os") info.os = value;
    else if (key == "version") info.version = value;
    else if (key == "SourceVerson") info.SourceVerson = value;
    else if (key == "token") info.token = value;
    else if (key == "home") info.home = reportedHome(value);
    else if (key == "ssl") info.ssl = !value.empty() && leadingDecimal(value) == 1;
    else if (value.empty()) return;
    else if (key == "isrunning") info.isrunning = leadingDecimal(value);
    else if (key == "otherusing") info.otherusing = leadingDecimal(value);
    else if (key == "ready") info.ready = leadingDecimal(value);
}

ServerInfo parseStatusLine(const std::string& output) {
    ServerInfo info;
    // Drops the "{" and the final line feed; a "}" left at the end goes with its value.
    std::string body = output.size() < 2 ? std::string() : output.substr(1, output.size() - 2);
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, ',');) storeField(info, field);
    }
    return info;
}

// Every field that looks like a token field, with any "{" or blank before
// the key, loses its value.
std::string withoutTokenFields(const std::string& statusLine) {
    std::string masked;
    size_t start = 0;
    while (start <= statusLine.size()) {
        size_t end = statusLine.find_first_of(",\n", start);
        if (end == std::string::npos) end = statusLine.size();
        std::string field = statusLine.substr(start, end - start);
        if (mayBeToken(field, start == 0)) {
            bool closes = field.back() == '}';
            field.erase(field.find("token:") + 6);
            if (closes) field += '}';
        }
        masked += field;
        if (end < statusLine.size()) masked += statusLine[end];
        start = end + 1;
    }
    return masked;
}

// The text with every occurrence of secret left out, also those that the
// leaving out joins together. Linear: a KMP match length is kept per kept byte.
std::string withoutEvery(const std::string& text, const std::string& secret) {
    const size_t length = secret.size();
    if (length == 0) return text;
    std::vector<size_t> fallback(length, 0);
    for (size_t i = 1, k = 0; i < length; ++i) {
        while (k > 0 && secret[i] != secret[k]) k = fallback[k - 1];
        if (secret[i] == secret[k]) ++k;
        fallback[i] = k;
    }
    std::string kept;
    std::vector<size_t> matched;
    for (char c : text) {
        size_t k = matched.empty() ? 0 : matched.back();
        while (k > 0 && c != secret[k]) k = fallback[k - 1];
        if (c == secret[k]) ++k;
        kept += c;
        matched.push_back(k);
        if (k == length) {
            kept.resize(kept.size() - length);
            matched.resize(matched.size() - length);
        }
    }
    return kept;
}

}  // namespace

std::string reportedHome(const std::string& encoded) {
    static const std::string digits = "0123456789ABCDEF";
    std::string home;
    for (size_t i = 0; i < encoded.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(encoded[i]);
        if (byte == '%') {
            if (i + 2 >= encoded.size()) return "";
            size_t high = digits.find(encoded[i + 1]), low = digits.find(encoded[i + 2]);
            if (high == std::string::npos || low == std::string::npos) return "";
            byte = static_cast<unsigned char>(high * 16 + low);
            i += 2;
        }
        if (byte < 0x20 || byte == 0x7f) return "";
        home += static_cast<char>(byte);
    }
    return !home.empty() && home.front() == '/' ? home : "";
}

// Masks by the value the parser reads as the token, wherever the host put
// it, and more widely than the parser by any field that looks like one.
std::string withoutTokenValue(const std::string& statusLine) {
    return withoutEvery(withoutTokenFields(statusLine), parseStatusLine(statusLine).token);
}

std::string withoutStartToken(const std::string& startOutput) {
    size_t equal = startOutput.find('=');
    return equal == std::string::npos ? startOutput : startOutput.substr(0, equal + 1);
}

std::string withoutSecrets(const std::string& output, const std::string& secret) {
    return withoutEvery(withoutTokenValue(withoutStartToken(output)), secret);
}

ServerInfo ConfigManager::Convert_ServerInfo(std::string& output) {
    loggerInfo("Covert_server_info :", withoutTokenValue(output));
    return parseStatusLine(output);
}

bool ConfigManager::isArchSupported(const std::string& arch) {
    return std::find(archs.begin(), archs.end(), arch) != archs.end();
}
