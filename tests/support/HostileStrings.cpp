/*
 * Builds the hostile inputs; every injection variant runs touch on the canary, so a shell that
 * executes any of them leaves the canary file behind.
 */
#include "HostileStrings.h"

namespace testsupport {

std::vector<std::string> hostileStrings(const std::string& canary) {
    const std::string touch = "touch " + canary;
    // The last entries are very long texts, bytes that are not valid UTF-8, a DEL and a terminal
    // colour escape; one puts the command substitution only after 300 bytes of plain text.
    return {
        "",
        " ",
        "two words",
        "'",
        "\"",
        "it's \"quoted\"",
        "$(" + touch + ")",
        "`" + touch + "`",
        "; " + touch,
        "x;" + touch,
        "| " + touch,
        "x || " + touch,
        "& " + touch,
        "x && " + touch,
        "\n" + touch,
        "x\r\n" + touch,
        "\t" + touch,
        "'; " + touch + "; '",
        "\"; " + touch + "; \"",
        "\"$(" + touch + ")\"",
        "${IFS}" + touch,
        "> " + canary,
        "x >>" + canary,
        "-oProxyCommand=" + touch,
        "-o ProxyCommand=" + touch,
        "-",
        "--",
        "$HOME",
        "~",
        "*",
        ".*",
        "[a-z]+(x|y)?^$\\1{2}",
        "\\",
        "\\'\\\"",
        "#" + touch,
        "%s%n%x",
        "dev@127.0.0.2",
        "a:b/c@d",
        std::string(5000, 'a'),
        std::string(300, 'x') + "$(" + touch + ")",
        "\xff\xfe",
        "dev\xc3",
        "\xc0\xaf",
        "a\x7f" "b",
        "\x1b[31mred",
    };
}

}  // namespace testsupport
