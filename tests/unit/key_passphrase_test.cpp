// Whether a key needs its passphrase: ssh-keygen is asked once for a key file
// as it is, and anew once the file has changed.

#include <gtest/gtest.h>

#include <string>

#include "KeyPassphrase.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TunnelFixtures.h"

using testsupport::shell;

TEST(KeyPassphrase, AskedOnceForAnUnchangedKeyAndAnewOnceTheKeyChanged) {
    testsupport::TempDir dir;
    const std::string key = dir.file("id_test");
    ASSERT_EQ(shell("ssh-keygen -q -t ed25519 -N '' -C test -f " + shellQuote(key) + " && echo ok"), "ok\n");
    testsupport::CommandCalls keygen("ssh-keygen");
    auto questions = [&] { return keygen.callsWith("-y -P").size(); };

    EXPECT_FALSE(keyNeedsPassphrase(key));
    EXPECT_FALSE(keyNeedsPassphrase(key));
    EXPECT_EQ(questions(), 1u);

    ASSERT_EQ(shell("ssh-keygen -q -p -P '' -N 'a phrase' -f " + shellQuote(key) + " >/dev/null && echo ok"), "ok\n");
    EXPECT_TRUE(keyNeedsPassphrase(key));
    EXPECT_TRUE(keyNeedsPassphrase(key));
    EXPECT_EQ(questions(), 2u);
}
