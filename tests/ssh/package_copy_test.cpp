// The package copy put on the real test host's /tmp through the ssh runner.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "ConfigManager.h"
#include "ManagerHome.h"
#include "PackageCopy.h"
#include "ShellQuote.h"
#include "TestHost.h"

using testsupport::readFile;
using testsupport::testHost;
using testsupport::writeFile;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);

namespace {

// A name of this program's own: other programs put the real package's copy in /tmp.
const std::string name = "vireo-ide-server_0.0.1_copytest.tar.gz";
const std::string copy = "/tmp/" + name;

class PackageCopyOnHost : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager->initconfig());
        node->setPort(testHost().port());
        node->setRSAMethod(true);
        writeFile(package, "package bytes\n");
        unlink(copy.c_str());
    }
    void TearDown() override { unlink(copy.c_str()); }

    bool copyToHost() {
        HostCommand run = [&](const std::string& program, const std::string& arguments) {
            return manager->sshpass_cmd(program, arguments, testHost().password(), node.get());
        };
        return copyToHostTmp(run, testHost().user(), testHost().host(), package, name);
    }

    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    std::unique_ptr<ConnectNode> node = std::make_unique<ConnectNode>(testHost().user(), testHost().host(), 8080);
    std::string package = home.file("package.tar.gz");
};

}  // namespace

// The user's own stale copy gives way; what anyone else holds at the name
// is neither written through nor removed.
TEST_F(PackageCopyOnHost, IsOnlyEverANewFileOfTheUsersOwn) {
    const std::string victim = testHost().home() + "/victim";
    const std::string asUser = "runuser -u " + shellQuote(testHost().user()) + " -- ";
    const std::string quoted = shellQuote(copy);
    struct Case {
        const char* what;
        std::string plant;
        bool copied;
    };
    const Case cases[] = {
        {"nothing there", "true", true},
        {"the user's stale copy", asUser + "sh -c " + shellQuote("echo stale > " + quoted + " && chmod 666 " + quoted),
         true},
        {"another user's link to the user's file",
         "ln -s " + shellQuote(victim) + " " + quoted + " && chown -h 65534 " + quoted, false},
        {"another user's file", "echo theirs > " + quoted + " && chown 65534 " + quoted, false},
    };
    const uid_t hostUser = getpwnam(testHost().user().c_str())->pw_uid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(copy.c_str());
        ASSERT_EQ(testsupport::shell(asUser + "sh -c " + shellQuote("echo notes > " + shellQuote(victim)) + " && " +
                                     c.plant + " && echo ok"),
                  "ok\n");
        struct stat planted {};
        lstat(copy.c_str(), &planted);

        EXPECT_EQ(copyToHost(), c.copied);
        EXPECT_EQ(readFile(victim), "notes\n");
        struct stat after {};
        ASSERT_EQ(lstat(copy.c_str(), &after), 0);
        if (c.copied) {
            EXPECT_TRUE(S_ISREG(after.st_mode));
            EXPECT_EQ(after.st_uid, hostUser);
            EXPECT_EQ(after.st_mode & 07777, 0600u);
            EXPECT_EQ(readFile(copy), "package bytes\n");
        } else {
            EXPECT_EQ(after.st_ino, planted.st_ino) << "another user's entry was replaced";
        }
        EXPECT_EQ(testsupport::shell("ls -d " + quoted + ".* 2>/dev/null"), "") << "a private directory is left";
    }
}
