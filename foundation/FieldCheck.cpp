/*
 * Vets text fields from outside before they reach an ssh or scp command line, and renders refused
 * ones for a log. The user and host checks build on the byte checks hasControlChars and
 * isValidUtf8. A host is tried as an IPv6 address first, else as dot-separated labels.
 * printableField and dropControlChars turn any text into something displayable instead of refusing
 * it.
 */
#include "FieldCheck.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

bool hasControlChars(const std::string& text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t length;
        unsigned int value;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xe0) == 0xc0) {
            length = 2;
            value = lead & 0x1f;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            value = lead & 0x0f;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80) return false;
            value = (value << 6) | (next & 0x3f);
        }
        // Smallest value each length may encode: C0 80 decodes to 0, below 0x80, so that overlong
        // form is refused; the 0x10ffff bound also refuses F4 90 and leads F5 to F7.
        static const unsigned int smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < smallest[length] || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

bool isSafeUserName(const std::string& text) {
    // scp reads a target that begins with "[" as a bracketed host, and
    // without "]:" after it as a local path.
    if (text.empty() || text[0] == '-' || text[0] == '[' || hasControlChars(text) || !isValidUtf8(text))
        return false;
    return text.find_first_of("@/: ") == std::string::npos;
}

static bool isHostLabel(const std::string& label) {
    if (label.empty() || label.size() > 63 || label[0] == '-') return false;
    for (unsigned char c : label)
        if (!std::isalnum(c) && c != '-' && c != '_') return false;
    return true;
}

static bool isZoneName(const std::string& zone) {
    if (zone.empty() || zone.size() > 15) return false;
    for (unsigned char c : zone)
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return false;
    return true;
}

bool isIPv6Host(const std::string& text) {
    // inet_pton reads up to the first zero byte: a value holding one is no address.
    if (text.find('\0') != std::string::npos) return false;
    size_t percent = text.find('%');
    // With no '%', the zone check is skipped and substr(0, npos) keeps the whole text;
    // "fe80::1%eth0" checks zone "eth0" and parses "fe80::1", while a trailing "%" leaves an empty
    // zone and fails.
    if (percent != std::string::npos && !isZoneName(text.substr(percent + 1))) return false;
    unsigned char address[16];
    return inet_pton(AF_INET6, text.substr(0, percent).c_str(), address) == 1;
}

bool isSafeHostName(const std::string& text) {
    if (text.empty() || text.size() > 254 || text[0] == '-') return false;
    if (isIPv6Host(text)) return true;
    // A fully qualified name may end with its root's dot.
    std::string name = text.back() == '.' ? text.substr(0, text.size() - 1) : text;
    if (name.size() > 253) return false;
    size_t start = 0;
    while (true) {
        size_t dot = name.find('.', start);
        // On the last label dot is npos and substr runs to the end; an empty label, as in "a..b"
        // or a second final dot, is refused.
        if (!isHostLabel(name.substr(start, dot - start))) return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

std::string dropControlChars(const std::string& text) {
    std::string kept;
    kept.reserve(text.size());
    for (unsigned char c : text)
        if (c >= 0x20 && c != 0x7f) kept.push_back(static_cast<char>(c));
    return kept;
}

std::string printableField(const std::string& text) {
    bool utf8 = isValidUtf8(text);
    // The cut backs off only in valid UTF-8, where a continuation byte at the cut marks a split
    // character: 199 ASCII bytes then a two-byte character cut at 199. In invalid text every byte
    // from 0x80 is escaped.
    size_t shownBytes = std::min<size_t>(text.size(), 200);
    // Never half a character at the cut.
    while (utf8 && shownBytes < text.size() && (static_cast<unsigned char>(text[shownBytes]) & 0xc0) == 0x80)
        --shownBytes;
    std::string shown;
    for (size_t i = 0; i < shownBytes; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f || (c >= 0x80 && !utf8)) {
            static const char digits[] = "0123456789abcdef";
            shown += "\\x";
            shown += digits[c >> 4];
            shown += digits[c & 0xf];
        } else {
            shown += static_cast<char>(c);
        }
    }
    if (shownBytes < text.size()) shown += "...";
    return shown;
}
