// The package copy put on the real test host's /tmp through the ssh runner.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "ConfigManager.h"
#include "ManagerHome.h"
#include "PackageCopy.h"
#include "ShellQuote.h"
#include "TestHost.h"

using testsupport::LogTail;
using testsupport::readFile;
using testsupport::testHost;
using testsupport::writeFile;

// Registers the test host environment with gtest, which sets it up once before any test in this
// binary runs.
static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new testsupport::TestHostEnvironment);

namespace {

// Name the copy is stored under; the first test also plants entries at /tmp followed by this name
// to check the copy leaves them alone.
const std::string name = "vireo-ide-server_0.0.1_copytest.tar.gz";
// Every copy directory starts with this; TearDown and usersDirectories find directories by it, and
// the first test expects exactly ten characters after it.
const std::string copyPrefix = "/tmp/vireo-ide-server-copy.";

// Each test gets a fresh manager config, a node aimed at the host's ssh port with key login
// switched on, and a local package holding "package bytes\n".
class PackageCopyOnHost : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(manager->initconfig());
        node->setPort(testHost().port());
        node->setRSAMethod(true);
        writeFile(package, "package bytes\n");
    }
    // Removes the host user's copy directories so one test's leftovers never enter the next test's
    // usersDirectories set.
    void TearDown() override {
        testsupport::shell("find /tmp -maxdepth 1 -name 'vireo-ide-server-copy.*' -user " +
                           shellQuote(testHost().user()) + " -exec rm -rf -- {} +");
    }

    // Runs the copy through sshpass_cmd with the host's password; it yields the remote path, or an
    // empty string when the copy fails.
    std::string copyToHost(const std::string& from) {
        HostCommand run = [&](const std::string& program, const std::string& arguments) {
            return manager->sshpass_cmd(program, arguments, testHost().password(), node.get());
        };
        return copyToHostPrivateDirectory(run, testHost().user(), testHost().host(), from, name);
    }

    // Both the user and the command are shell-quoted, so a command with spaces or quotes reaches
    // sh -c as one argument.
    static std::string asUser(const std::string& command) {
        return "runuser -u " + shellQuote(testHost().user()) + " -- sh -c " + shellQuote(command);
    }

    // The copy directories of the host's user.
    static std::set<std::string> usersDirectories() {
        // find prints one path per line; collecting into a set makes the comparison independent of
        // order.
        std::istringstream lines(testsupport::shell("find /tmp -maxdepth 1 -name 'vireo-ide-server-copy.*' -user " +
                                                    shellQuote(testHost().user())));
        std::set<std::string> directories;
        for (std::string line; std::getline(lines, line);) directories.insert(line);
        return directories;
    }

    testsupport::ManagerHome home;
    ConfigManager* manager = ConfigManager::getInstance(true);
    std::unique_ptr<ConnectNode> node = std::make_unique<ConnectNode>(testHost().user(), testHost().host(), 8080);
    std::string package = home.file("package.tar.gz");
};

}  // namespace

// The copy lies under its package name in a fresh directory that only the
// host's user can enter; whatever anyone holds at that name in /tmp is
// neither read, written nor removed, and stops no copy.
TEST_F(PackageCopyOnHost, LandsInAFreshDirectoryOnlyTheUserCanEnter) {
    const std::string atName = "/tmp/" + name;
    const std::string quoted = shellQuote(atName);
    const std::string victim = testHost().home() + "/victim";
    struct Case {
        const char* what;
        std::string plant;
    };
    const Case cases[] = {
        {"nothing there", "true"},
        {"another user's file", "echo theirs > " + quoted + " && chown 65534 " + quoted},
        {"another user's link to the user's file",
         "ln -s " + shellQuote(victim) + " " + quoted + " && chown -h 65534 " + quoted},
    };
    const uid_t hostUser = getpwnam(testHost().user().c_str())->pw_uid;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the name before each case so a previous case's plant does not carry over.
        unlink(atName.c_str());
        // The victim is written as the host's user so the link case points at a file that copying
        // through the link would change; the trailing "echo ok" proves the whole chain succeeded.
        ASSERT_EQ(testsupport::shell(asUser("echo notes > " + shellQuote(victim)) + " && " + c.plant + " && echo ok"),
                  "ok\n");
        // Records the entry's inode before the copy; when nothing is there lstat fails and the
        // struct stays zeroed.
        struct stat planted {};
        lstat(atName.c_str(), &planted);

        const std::string copy = copyToHost(package);
        ASSERT_EQ(copy.rfind(copyPrefix, 0), 0u) << copy;
        const std::string directory = copy.substr(0, copy.rfind('/'));
        EXPECT_EQ(copy.substr(directory.size()), "/" + name);
        // With the 27-character prefix "/tmp/vireo-ide-server-copy.", the directory path must be
        // 37 characters long.
        EXPECT_EQ(directory.size(), copyPrefix.size() + 10);
        struct stat made {};
        ASSERT_EQ(lstat(directory.c_str(), &made), 0);
        EXPECT_TRUE(S_ISDIR(made.st_mode));
        EXPECT_EQ(made.st_uid, hostUser);
        // Masks off the file-type bits so only permission and special bits are compared.
        EXPECT_EQ(made.st_mode & 07777, 0700u);
        EXPECT_EQ(readFile(copy), "package bytes\n");
        EXPECT_EQ(readFile(victim), "notes\n");
        struct stat after {};
        // In the "nothing there" case both lstat calls fail, so both inodes stay zero and still
        // compare equal.
        EXPECT_EQ(lstat(atName.c_str(), &after) == 0, c.plant != "true");
        EXPECT_EQ(after.st_ino, planted.st_ino) << "the entry at the name was replaced";
        testsupport::shell("rm -rf -- " + shellQuote(directory) + " " + quoted);
    }
}

// A copy cut off by a lost link leaves its directory: the next copy removes
// the user's own that nothing has changed in for a while, still as the copy
// made it, never one still in use, one holding anything else, nor another
// user's; the log says which it left and why.
TEST_F(PackageCopyOnHost, RemovesOnlyTheDirectoriesACutOffCopyLeft) {
    const std::string left = copyPrefix + "leftbehind";
    const std::string inUse = copyPrefix + "stillinuse";
    const std::string notes = copyPrefix + "usersnotes";
    const std::string others = copyPrefix + "othersleft";
    // left holds only the package file, with it and the directory dated an hour back, so it is the
    // one the sweep should remove; inUse is fresh and notes holds an extra file.
    const std::string makeLeft = "mkdir -m 700 " + left + " && echo part > " + left + "/" + name +
                                 " && touch -d '1 hour ago' " + left + "/" + name + " " + left;
    const std::string makeInUse = "mkdir -m 700 " + inUse + " && echo part > " + inUse + "/" + name;
    const std::string makeNotes = "mkdir -m 700 " + notes + " && echo mine > " + notes + "/notes && echo part > " +
                                  notes + "/" + name + " && touch -d '1 hour ago' " + notes + "/* " + notes;
    // others is made by root, then given to uid 65534 and aged an hour, so only its owner should
    // keep it from the sweep.
    ASSERT_EQ(testsupport::shell(asUser(makeLeft + " && " + makeInUse + " && " + makeNotes) + " && mkdir -m 700 " +
                                 others + " && chown 65534 " + others + " && touch -d '1 hour ago' " + others +
                                 " && echo ok"),
              "ok\n");

    LogTail log;
    const std::string copy = copyToHost(package);
    ASSERT_FALSE(copy.empty());
    // left must be gone, while the new copy's directory and the two kept ones remain.
    EXPECT_EQ(usersDirectories(), (std::set<std::string>{copy.substr(0, copy.rfind('/')), inUse, notes}))
        << "the directory left behind is still there, or one in use or holding more is gone";
    EXPECT_EQ(readFile(notes + "/notes"), "mine\n");
    struct stat entry {};
    EXPECT_EQ(lstat(others.c_str(), &entry), 0) << "another user's directory was removed";
    const std::string leaves = "[LOG_LEVEL_INFO] package copy sweep leaves ";
    // Each kept directory needs its own log line giving the reason it was left.
    for (const auto& [directory, why] : {std::pair<std::string, std::string>{notes, "it holds other than one package file"},
                                         {inUse, "it changed within ten minutes"}})
        EXPECT_NE(log.text().find(leaves + directory + ": " + why + "\n"), std::string::npos) << log.text();
    // TearDown only removes the host user's directories, so the other user's empty directory is
    // removed here.
    rmdir(others.c_str());
}

// A copy that scp cannot make leaves no directory behind.
TEST_F(PackageCopyOnHost, AFailedCopyLeavesNoDirectory) {
    // The source file does not exist, so scp fails, the result is empty, and no directory may
    // remain.
    EXPECT_EQ(copyToHost(home.file("absent.tar.gz")), "");
    EXPECT_TRUE(usersDirectories().empty());
}
