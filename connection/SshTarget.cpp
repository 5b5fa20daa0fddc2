/*
 * Checks the user and host before any command is built, and turns them into single shell-quoted
 * words for ssh and scp. A refusal is logged with printable forms of both fields and reported as
 * an "ERROR" event.
 */
#include "SshTarget.h"

#include "EventPipes.h"
#include "FieldCheck.h"
#include "Logger.h"
#include "ShellQuote.h"

bool acceptsTarget(const std::string& user, const std::string& host) {
    if (isSafeUserName(user) && isSafeHostName(host)) return true;
    loggerError("unsafe user or host refused, no command run: user:", printableField(user),
                " host:", printableField(host));
    SendEvent("ERROR 用户名或主机名含有不允许的字符，已拒绝执行");
    return false;
}

std::string sshDestination(const std::string& user, const std::string& host) {
    return shellQuote(user + "@" + host);
}

std::string scpDestination(const std::string& user, const std::string& host) {
    return shellQuote(user + "@" + (isIPv6Host(host) ? "[" + host + "]" : host)) + ":";
}

std::string scpSource(const std::string& path) {
    return shellQuote(path.empty() || path[0] == '/' ? path : "./" + path);
}
