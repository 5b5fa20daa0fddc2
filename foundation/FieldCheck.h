#pragma once
// Checks of the user-supplied fields that end up on a command line or in the
// connection file. Plain scanning only: the texts come from outside and may be
// of any length.

#include <string>

// True when text holds a byte below 0x20 or the byte 0x7f (line breaks, tabs...).
bool hasControlChars(const std::string& text);
// True when text is well-formed UTF-8 (no overlong forms, no surrogates).
bool isValidUtf8(const std::string& text);
// A login name ssh and scp take as a name: not empty, no "@", "/", ":",
// blank, control byte or invalid UTF-8, and no leading "-" or "[".
bool isSafeUserName(const std::string& text);
// The whole of text is an IPv6 address, with or without a zone ("%eth0").
bool isIPv6Host(const std::string& text);
// A host ssh and scp take as a host: an IPv4 or IPv6 address (zone allowed),
// or a host name of dot-joined labels of letters, digits, "-" and "_" with no
// leading "-", and at most one final dot.
bool isSafeHostName(const std::string& text);
// text with its control bytes removed.
std::string dropControlChars(const std::string& text);
// A refused field as a log line can show it: control bytes, and every byte of
// a text that is not UTF-8, written as \xNN; cut after 200 bytes.
std::string printableField(const std::string& text);
