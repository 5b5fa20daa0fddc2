// The tunnel's forward as ssh itself reads it back (`ssh -G` prints the
// forwards it would set up): the server socket of every user name the user
// check lets through reaches ssh as that very path.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConfigManager.h"
#include "FieldCheck.h"
#include "ShellQuote.h"
#include "TestSupport.h"

namespace {

// The path ssh -G shows for the local forward of port, "" when it shows none.
std::string forwardSshReads(int port, const std::string& forward) {
    std::string out = testsupport::shell("ssh -G -F none -L " + shellQuote(forward) + " -- u@h 2>&1");
    const std::string head = "localforward [127.0.0.1]:" + std::to_string(port) + " ";
    size_t at = out.find(head);
    if (at == std::string::npos) return "";
    size_t end = out.find('\n', at);
    return out.substr(at + head.size(), end - at - head.size());
}

// Names with each printable ASCII byte the check accepts, in the middle and at
// the end, and the sequences ssh reads in a forward.
std::vector<std::string> acceptedNames() {
    std::vector<std::string> names = {"%u", "%%", "%h%d", "${HOME}", "a${HOME}b", "${", "$\\{x}", "a\\", "\\\\",
                                      "\\%u", "%\\", "a$", "$$", "~", "名字", "a'b\"c", "$(id)", "`id`", "x}{"};
    for (char c = '!'; c <= '~'; ++c) {
        names.push_back(std::string("a") + c + "b");
        names.push_back(std::string("a") + c);
    }
    std::vector<std::string> accepted;
    for (const std::string& name : names)
        if (isSafeUserName(name)) accepted.push_back(name);
    return accepted;
}

}  // namespace

TEST(TunnelForward, SshReadsTheSocketPathOfEveryAcceptedUserNameAsItIs) {
    const int port = 40000;
    std::vector<std::string> names = acceptedNames();
    ASSERT_GT(names.size(), 150u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string sock = "/home/" + name + "/.vireo-ide-server/data/.0123abcd.sock";
        EXPECT_EQ(forwardSshReads(port, ConfigManager::tunnelForward(port, sock)), sock);
    }
}

// A home the host reports may hold what no user name does.
TEST(TunnelForward, SshReadsOtherSocketPathsAsTheyAre) {
    for (const std::string sock : {"/srv/a:b/s.sock", "/srv/it's $HOME (1).sock", "/srv/\\:%:${x}:/s"}) {
        SCOPED_TRACE(sock);
        EXPECT_EQ(forwardSshReads(40001, ConfigManager::tunnelForward(40001, sock)), sock);
    }
}
