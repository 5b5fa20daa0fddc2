// The host scripts and the stand-in server, run locally with a HOME of their own, as the
// client runs them: directly for the local connection, fed to `bash -s` for a remote host.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>

#include "CommandRunner.h"
#include "ConfigManager.h"
#include "FileSizeLimit.h"
#include "HttpsClient.h"
#include "ShellQuote.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using testsupport::connectUnixSocket;
using testsupport::HttpsAnswer;
using testsupport::httpsGet;
using testsupport::httpsGetOnSocket;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The session id every test here passes to the scripts; its copies of the certificates and its
// data files are all named after it.
const std::string session = "3f786850e387550fdab836ed7e6dc881de23001b";
const std::string packageName = SERVER_PACKAGE_NAME;

// Takes a status line such as "{arch:x86_64,os:X}\n", drops the first character and the last two
// ("}\n"), and splits the rest at every comma and then at the first colon, giving {arch: x86_64,
// os: X}. A field without a colon maps to "", a repeated key keeps its last value, and a value
// holding a comma is cut there.
std::map<std::string, std::string> parseStatusLine(const std::string& line) {
    std::map<std::string, std::string> pairs;
    // The line must be at least three characters long, or the length passed here wraps around.
    std::istringstream fields(line.substr(1, line.size() - 3));
    std::string field;
    while (std::getline(fields, field, ',')) {
        size_t colon = field.find(':');
        pairs[field.substr(0, colon)] = colon == std::string::npos ? "" : field.substr(colon + 1);
    }
    return pairs;
}

// The keys in the order the line gives them, blank-separated.
std::string keysOf(const std::string& line) {
    std::string keys;
    // Only a name right after '{' or ',' and followed by ':' counts as a key, so "{arch:x,os:y}"
    // gives "arch os"; a value holding ",word:" would add a key of its own.
    std::regex key("[{,]([A-Za-z]+):");
    for (auto it = std::sregex_iterator(line.begin(), line.end(), key); it != std::sregex_iterator(); ++it)
        keys += (keys.empty() ? "" : " ") + (*it)[1].str();
    return keys;
}

// A process that has ended, zombie or gone, runs nothing any more.
bool processEnded(const std::string& pid) {
    // A process's command name can hold ')' itself, so its state is found after the last ')' in
    // /proc/<pid>/stat: past ") " comes the one-letter state. An empty read means the process is
    // gone.
    std::string stat = readFile("/proc/" + pid + "/stat");
    return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

std::string sessionOf(const std::string& pid) {
    std::string stat = readFile("/proc/" + pid + "/stat");
    // After the state, /proc/<pid>/stat gives the parent, the process group and the session id, in
    // that order. A process whose session id equals its own pid leads its own session.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state, parent, group, sessionId;
    fields >> state >> parent >> group >> sessionId;
    return sessionId;
}

int modeOf(const std::string& path) {
    struct stat info {};
    // Keeps the permission bits together with set-id and sticky, for example 0600. It follows a
    // symbolic link, and gives -1 when stat fails.
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool exists(const std::string& path) {
    struct stat info {};
    // Uses lstat, so a symbolic link counts as existing even when what it points to does not.
    return lstat(path.c_str(), &info) == 0;
}

// Everything before the last '/'. A path without any '/' is returned whole, because rfind gives
// npos.
std::string directoryOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// As the client makes it: a fresh directory only the user can enter in /tmp.
std::string privateDirectory() {
    std::string directory = "/tmp/vireo-ide-server-copy.XXXXXX";
    // mkdtemp replaces the XXXXXX in place and makes the directory with mode 0700. On failure the
    // result is "".
    return mkdtemp(directory.data()) == nullptr ? "" : directory;
}

// The package copied into a private directory under its package name.
std::string privateCopy(const std::string& package, const std::string& name = packageName) {
    const std::string copy = privateDirectory() + "/" + name;
    // The cp's result is not checked. A failed copy only shows up later, when the install refuses
    // or misses the file.
    executeCommand(("cp -- " + shellQuote(package) + " " + shellQuote(copy)).c_str());
    return copy;
}

// A package named for version, holding the stand-in server (or the given
// script as its program) and a VERSION that says version.
std::string makePackage(const TempDir& where, const std::string& version, const std::string& script = "") {
    // The tree is made with mkdir and every step is joined with &&, so each version can be built
    // only once per TempDir.
    const std::string tree = where.file("tree-" + version);
    // Without a script, only bin/vireo-ide-server is taken out of the real package. A package
    // built this way therefore carries the same program bytes under another VERSION.
    const std::string program = script.empty() ? "tar -xzf " + shellQuote(SERVER_PACKAGE) + " bin/vireo-ide-server"
                                               : "mkdir bin && printf '%s' " + shellQuote(script) +
                                                     " > bin/vireo-ide-server && chmod 755 bin/vireo-ide-server";
    // The name follows the package pattern; version "6.6.6" gives
    // "vireo-ide-server_6.6.6_x86_64.tar.gz" inside where.
    const std::string package = where.file("vireo-ide-server_" + version + "_x86_64.tar.gz");
    executeCommand(("mkdir " + shellQuote(tree) + " && cd " + shellQuote(tree) + " && " + program + " && echo " +
                    version + " > VERSION && tar -czf " + shellQuote(package) + " bin VERSION")
                       .c_str());
    return package;
}

}  // namespace

// Each test gets a fresh HOME and a stub directory placed first on PATH. The suite shares one
// self-signed certificate. TearDown always runs the clear script, so no server started by a test
// outlives it.
class ServerScripts : public ::testing::Test {
protected:
    // The certificate is made once per suite and is valid for two days for localhost, with a
    // matching subjectAltName. The key and the pem both live in one TempDir until
    // TearDownTestSuite deletes it.
    static void SetUpTestSuite() {
        certificates = new TempDir;
        ASSERT_TRUE(executeCommand(("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost"
                                    " -addext subjectAltName=DNS:localhost -keyout " +
                                    shellQuote(certificates->file("key")) + " -out " +
                                    shellQuote(certificates->file("pem")) + " 2>/dev/null")
                                       .c_str())
                        .status);
    }
    static void TearDownTestSuite() { delete certificates; }

    void SetUp() override {
        // The stubs live inside this test's HOME, so they go away with it.
        stubs = home.file("stubs");
        ASSERT_EQ(mkdir(stubs.c_str(), 0755), 0);
        // The apt-cache stub prints the test's "policy" file only for "policy vireo-ide-server"
        // and always exits 0. A missing or empty policy file therefore makes an empty answer.
        writeFile(stubs + "/apt-cache",
                  "#!/bin/sh\n[ \"$1 $2\" = 'policy vireo-ide-server' ] && cat " + shellQuote(stubs + "/policy") +
                      " 2>/dev/null\nexit 0\n",
                  0755);
    }

    // Runs even after a failed assertion, so servers that a test started (through the scripts' own
    // records in this HOME) are ended before the HOME is removed.
    void TearDown() override { run("./scripts/clear_connect_server.sh"); }

    // Runs a command line in the run directory with this test's HOME and stand-ins first on PATH.
    cmd_out run(const std::string& command) {
        // The shell applies these assignments only to the first simple command of the line. A
        // command after && or ; runs with the runner's own HOME and PATH. The scripts are
        // addressed as ./scripts/, so the working directory must hold them.
        std::string line = "HOME=" + shellQuote(home.path()) + " PATH=" + shellQuote(stubs) + ":\"$PATH\" " + command;
        return executeCommand(line.c_str());
    }

    std::string statusLine() { return run("./scripts/command_check_server.sh " + session).output; }

    cmd_out install(const std::string& copy, const std::string& redirect = "") {
        // The redirect is appended to the line unquoted, for example " 2>'/path/said'".
        return run("./scripts/dpkg_server.sh " + shellQuote(copy) + redirect);
    }

    // As the client does: the package copied to a private directory, then installed from there.
    void deploy(const std::string& package = SERVER_PACKAGE, const std::string& name = packageName) {
        // An install counts here only when it succeeds, prints nothing on standard output and
        // removes the private directory it was given.
        const std::string copy = privateCopy(package, name);
        cmd_out installed = install(copy);
        ASSERT_TRUE(installed.status);
        ASSERT_EQ(installed.output, "");
        EXPECT_FALSE(exists(directoryOf(copy))) << "the private directory is left in /tmp";
    }

    std::string serverDir() const { return home.path() + "/.vireo-ide-server"; }

    // As the client puts them on a host: the session's own copies.
    void copyCertificates() {
        // Both copies are needed before command_run_server.sh can start.
        // StartFailsWithoutBindingWhenItCannotServe omits them on purpose in its first case.
        ASSERT_TRUE(run("cp " + shellQuote(certificates->file("key")) + " " + shellQuote(certificateCopy(".key")) +
                        " && cp " + shellQuote(certificates->file("pem")) + " " + shellQuote(certificateCopy(".pem")))
                        .status);
    }

    std::string certificateCopy(const std::string& suffix) const {
        // For example ~/.vireo-ide-server/.vireoideteam.<session>.key.
        return home.path() + "/.vireo-ide-server/.vireoideteam." + session + suffix;
    }

    std::string dataFile(const std::string& suffix) {
        // The server's records for the session, for example data/.<session>.pid, .token, .sock and
        // .lock-link.
        return home.path() + "/.vireo-ide-server/data/." + session + suffix;
    }

    std::string pem() { return certificates->file("pem"); }

    static TempDir* certificates;
    TempDir home;
    std::string stubs;
};

// The suite's certificate directory: set in SetUpTestSuite and shared by every test through pem()
// and copyCertificates().
TempDir* ServerScripts::certificates = nullptr;

TEST_F(ServerScripts, StatusLineReportsHostAndInstalledServer) {
    std::string arch = testsupport::shell("uname -m");
    // The shell output ends in a newline, which the status line does not carry.
    arch.pop_back();
    std::string os = testsupport::shell("sed -n 's/^PRETTY_NAME=//p' /etc/os-release");
    os.pop_back();
    // PRETTY_NAME is quoted in /etc/os-release, and the status line is expected to carry it with
    // its quotes.
    ASSERT_EQ(os.front(), '"');

    std::string before = statusLine();
    // Exactly one line, ending in "}\n", before parseStatusLine strips it.
    ASSERT_EQ(std::count(before.begin(), before.end(), '\n'), 1) << before;
    ASSERT_EQ(before.substr(before.size() - 2), "}\n");
    auto pairs = parseStatusLine(before);
    EXPECT_EQ(keysOf(before), "arch os version SourceVerson isrunning ready otherusing home");
    EXPECT_EQ(pairs["home"], home.path());
    EXPECT_EQ(pairs["arch"], arch);
    EXPECT_EQ(pairs["os"], os);
    EXPECT_EQ(pairs["version"], "0");
    EXPECT_EQ(pairs["SourceVerson"], "0");
    EXPECT_EQ(pairs["isrunning"], "0");
    EXPECT_EQ(pairs["ready"], "0");
    // This depends on the machine's other servers, not on this test's HOME, so either value is
    // accepted.
    EXPECT_TRUE(pairs["otherusing"] == "0" || pairs["otherusing"] == "1") << before;

    deploy();
    pairs = parseStatusLine(statusLine());
    EXPECT_EQ(pairs["version"], "0.1.5");
    EXPECT_EQ(pairs["ready"], "1");
    EXPECT_EQ(pairs["isrunning"], "0");
}

// In many locales a range like [a-f] takes in letters of other scripts: what
// the scripts are given, and what they read back, is checked alike in every
// locale. Full-width digits and letters stand for such text.
TEST_F(ServerScripts, ChecksHoldInEveryLocale) {
    // A copy of sleep stands where the server program would be. The status script finds a running
    // process under that name and a pid record, but a token that is not valid.
    const std::string serverBin = home.path() + "/.vireo-ide-server/bin/vireo-ide-server";
    ASSERT_TRUE(run("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-server/bin") + " && cp /bin/sleep " +
                    shellQuote(serverBin))
                    .status);
    // Runs as the installed server for the status script; the clear ends it.
    std::string pid = run(shellQuote(serverBin) + " 600 >/dev/null 2>&1 & echo $!").output;
    ASSERT_TRUE(run("mkdir -p " + shellQuote(home.path() + "/.vireo-ide-server/data")).status);
    // The pid is stored with the newline echo printed after it.
    writeFile(dataFile(".pid"), pid);
    // Full-width letters and digits, which a locale-dependent range could take for hex.
    writeFile(dataFile(".token"), "\uff41\uff42\uff11\uff12\n");
    for (const char* locale : {"C", "zh_CN.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::string in = std::string("LC_ALL=") + locale + " ";
        // LC_ALL is added after HOME and PATH, so all three prefix the script.
        auto pairs = parseStatusLine(run(in + "./scripts/command_check_server.sh " + session).output);
        EXPECT_EQ(pairs["isrunning"], "0") << "a server without its token has not answered";
        EXPECT_EQ(pairs.count("token"), 0u);
        const std::pair<std::string, std::string> starts[] = {
            {"\uff41\uff11 0 true false dev@host", "command_run_server: bad session id\n"},
            {session + " \uff18\uff10 true true dev@host", "command_run_server: bad port: \uff18\uff10\n"},
        };
        // The output is taken with 2>&1 and the line ends in "; true", so the message is captured
        // whatever the script's exit status.
        for (const auto& [arguments, said] : starts)
            EXPECT_EQ(run(in + "./scripts/command_run_server.sh " + arguments + " 2>&1; true").output, said);
    }
}

// The home goes to the client whole, whatever bytes it holds.
TEST_F(ServerScripts, StatusLineCarriesAHomeOfAnyBytes) {
    // A space, then the comma, braces, colon and percent that the line's syntax uses, and a byte
    // that is not UTF-8.
    const std::string homes[] = {"/users/u", "/data/my home", "/srv/\u00e9,{x}:%25 \xff"};
    for (const std::string& where : homes) {
        SCOPED_TRACE(where);
        const std::string other = home.path() + where;
        ASSERT_TRUE(run("mkdir -p " + shellQuote(other)).status);
        // As the client runs it on a host: the script read from standard input, with HOME switched
        // for that one command.
        std::string line =
            run("HOME=" + shellQuote(other) + " bash -s " + session + " < ./scripts/command_check_server.sh").output;
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
        // parseStatusLine would cut the third home at its comma, so the line is read back through
        // the client's own parser.
        EXPECT_EQ(ConfigManager::Convert_ServerInfo(line).home, other) << line;
    }
}

TEST_F(ServerScripts, SourceVersionIsThePackageManagersCandidate) {
    // The epoch before ':' and the revision from '-' are dropped, so "2:0.1.7-3+deb12u1" gives
    // "0.1.7". No candidate, or no output at all, gives "0".
    const std::pair<const char*, const char*> cases[] = {
        {"vireo-ide-server:\n  Installed: (none)\n  Candidate: 0.1.6-1\n", "0.1.6"},
        {"  Candidate: 2:0.1.7-3+deb12u1\n", "0.1.7"},
        {"  Candidate: 0.1.8\n", "0.1.8"},
        {"  Candidate: (none)\n", "0"},
        {"", "0"},
    };
    for (const auto& [policy, expected] : cases) {
        writeFile(stubs + "/policy", policy);
        EXPECT_EQ(parseStatusLine(statusLine())["SourceVerson"], expected) << policy;
    }
}

TEST_F(ServerScripts, DeployTakesOnlyAPackageCopyInACopyDirectory) {
    const std::string copy = privateCopy(SERVER_PACKAGE);
    // None of these is the copy itself: a bare name, a path outside the copy directory, a path
    // with ".." in it, an appended shell command, the same relative path moved to /var/tmp, and
    // the right directory with the wrong file name.
    const std::string arguments[] = {"",
                                     packageName,
                                     "/tmp/" + packageName,
                                     "../../etc/passwd",
                                     copy + ";id",
                                     "/var/tmp/" + copy.substr(5),
                                     directoryOf(copy) + "/other_0.1.5_x86_64.tar.gz"};
    for (const std::string& argument : arguments) {
        const std::string said = home.file("said");
        EXPECT_FALSE(install(argument, " 2>" + shellQuote(said)).status) << argument;
        EXPECT_EQ(readFile(said), "dpkg_server: not a server package copy: " + argument + "\n");
    }
    EXPECT_EQ(parseStatusLine(statusLine())["version"], "0");
    // The copy was never an argument, so the script had no reason to touch its directory.
    EXPECT_TRUE(exists(copy)) << "a directory the script did not check was removed";
    executeCommand(("rm -rf -- " + shellQuote(directoryOf(copy))).c_str());
}

// What stands at the copy's path is judged itself, never through a link: a
// package reached any other way than as the user's own file in a directory
// only the user can enter is not installed. The user's own directory goes
// whatever happened; any other is left as it was.
TEST_F(ServerScripts, DeployRefusesWhatIsNotTheUsersOwnCopy) {
    TempDir made;
    // A package whose program only prints, so any install of it shows up as a bin directory in the
    // server dir.
    const std::string evil = makePackage(made, "6.6.6", "#!/bin/sh\necho evil\n");
    const std::string evilBytes = readFile(evil);
    struct Case {
        const char* what;
        std::string plant;  // run with $d the copy's directory and $c the copy
        const char* reason;
        bool judgesDirectory;
    };
    const std::string linkToEvil = "ln -s " + shellQuote(evil) + " \"$c\"";
    const std::string copyOfEvil = "cp " + shellQuote(evil) + " \"$c\"";
    const char* const notOwn = "no package of this user at";
    const char* const notPrivate = "no private directory of this user at";
    // The first six cases plant something wrong at the copy's path, and the script must name the
    // copy. The last three spoil the directory, and it must name the directory. The chown plants
    // need the privilege to give files away, and a failing plant stops the test.
    const Case cases[] = {
        {"the user's own link", linkToEvil, notOwn, false},
        {"another user's link", linkToEvil + " && chown -h 65534:65534 \"$c\"", notOwn, false},
        {"another user's file", copyOfEvil + " && chown 65534:65534 \"$c\"", notOwn, false},
        {"a file others may write", copyOfEvil + " && chmod 666 \"$c\"", notOwn, false},
        {"a directory", "mkdir \"$c\"", notOwn, false},
        {"not a package", "echo 'not a package' > \"$c\"", "cannot unpack", false},
        {"a directory others may enter", copyOfEvil + " && chmod 755 \"$d\"", notPrivate, true},
        {"another user's directory", copyOfEvil + " && chown -R 65534:65534 \"$d\"", notPrivate, true},
        {"a link to a private directory",
         "mv \"$d\" \"$d.real\" && cp " + shellQuote(evil) + " \"$d.real/${c##*/}\" && ln -s \"$d.real\" \"$d\"",
         notPrivate, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string directory = privateDirectory();
        const std::string copy = directory + "/" + packageName;
        ASSERT_TRUE(executeCommand(("d=" + shellQuote(directory) + " c=" + shellQuote(copy) + "; " + c.plant).c_str())
                        .status);
        const std::string said = home.file("said");
        EXPECT_FALSE(install(copy, " 2>" + shellQuote(said)).status);
        const std::string text = readFile(said);
        // Finds the last line: rfind starts before the final newline and returns the '\n' before
        // that line. With only one line it returns npos, and npos + 1 wraps to 0, giving the whole
        // text.
        const std::string lastLine = text.substr(text.rfind('\n', text.size() - 2) + 1);
        const std::string judged = c.judgesDirectory ? directory : copy;
        EXPECT_EQ(lastLine, std::string("dpkg_server: ") + c.reason + " " + judged + "\n")
            << text;
        EXPECT_FALSE(exists(serverDir() + "/bin")) << "installed";
        // Nothing was written through a link into the package it points at.
        EXPECT_EQ(readFile(evil), evilBytes);
        // Only a directory the script accepted as the user's own private one is removed. lstat
        // keeps the planted link itself counted as existing.
        EXPECT_EQ(exists(directory), c.judgesDirectory) << "only the user's own private directory goes";
        // Also removes the ".real" directory that the link case moves the real directory to.
        executeCommand(("rm -rf -- " + shellQuote(directory) + " " + shellQuote(directory + ".real")).c_str());
    }
    EXPECT_EQ(parseStatusLine(statusLine())["version"], "0");
}

// A home that takes no more than a few blocks per file, as a nearly full one:
// the upgrade fails, and the program and "VERSION" before it stay whole, so
// the server still starts and the next open deploys again.
TEST_F(ServerScripts, AnUpgradeThatCannotBeWrittenLeavesTheInstallBeforeIt) {
    deploy();
    const std::string program = serverDir() + "/bin/vireo-ide-server";
    const std::string programBytes = readFile(program);
    // The program is larger than the limit used below, so writing it fails while the small files
    // can still be written.
    ASSERT_GT(programBytes.size(), 64u * 1024);
    TempDir made;
    const std::string newer = makePackage(made, "0.1.6");
    const std::string newerName = "vireo-ide-server_0.1.6_x86_64.tar.gz";
    const std::string copy = privateCopy(newer, newerName);

    // The child's status is 0 only when the install reports success. _exit ends it without running
    // exit handlers. runUnderFileSizeLimit is expected to report that it did not succeed.
    EXPECT_FALSE(testsupport::runUnderFileSizeLimit(64 * 1024, [&] { _exit(install(copy).status ? 0 : 1); }));
    EXPECT_TRUE(readFile(program) == programBytes) << "the program was changed";
    EXPECT_EQ(readFile(serverDir() + "/VERSION"), "0.1.5\n");
    // ls -A in the C locale lists exactly the two old entries, so no staging directory or partly
    // written file is left.
    EXPECT_EQ(testsupport::shell("LC_ALL=C ls -A " + shellQuote(serverDir())), "VERSION\nbin\n")
        << "staging left behind";
    EXPECT_FALSE(exists(directoryOf(copy)));
    auto pairs = parseStatusLine(statusLine());
    EXPECT_EQ(pairs["version"], "0.1.5");
    EXPECT_EQ(pairs["ready"], "1");
    copyCertificates();
    EXPECT_TRUE(run("./scripts/command_run_server.sh " + session + " 0 true false dev@host").status);

    // Without the limit the same package installs. Its program bytes equal the old ones because
    // makePackage takes them from the real package, and only VERSION changes.
    deploy(newer, newerName);
    EXPECT_EQ(parseStatusLine(statusLine())["version"], "0.1.6");
    EXPECT_TRUE(readFile(program) == programBytes);
}

// The Chinese locale the client speaks translates what tools say, "regular
// file" above all; the script judges and speaks alike in every locale.
TEST_F(ServerScripts, DeployWorksAndSaysWhyItFailsInTheChineseLocale) {
    // The locale must exist for LANG to take effect. Otherwise tools speak English and the test
    // proves nothing.
    if (testsupport::shell("locale -a | grep -ix 'zh_CN.utf-\\?8'").empty())
        GTEST_SKIP() << "the zh_CN.UTF-8 locale is missing: localedef -i zh_CN -c -f UTF-8 zh_CN.UTF-8";
    const std::string chinese = "env -u LC_ALL -u LANGUAGE LANG=zh_CN.UTF-8 ";
    // The translated name of a plain file, proving that stat's output really changes in this
    // locale.
    ASSERT_EQ(testsupport::shell(chinese + "stat -c %F " + shellQuote(SERVER_PACKAGE)), "普通文件\n")
        << "the locale does not translate";

    const std::string foreign = privateCopy(SERVER_PACKAGE);
    // Handing the file to another user needs privilege. The script's message stays in English.
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    const std::string said = home.file("said");
    EXPECT_FALSE(run(chinese + "./scripts/dpkg_server.sh " + shellQuote(foreign) + " 2>" + shellQuote(said)).status);
    EXPECT_EQ(readFile(said), "dpkg_server: no package of this user at " + foreign + "\n");

    const std::string copy = privateCopy(SERVER_PACKAGE);
    cmd_out installed = run(chinese + "./scripts/dpkg_server.sh " + shellQuote(copy));
    EXPECT_TRUE(installed.status);
    EXPECT_EQ(installed.output, "");
    EXPECT_FALSE(exists(directoryOf(copy)));
    EXPECT_EQ(parseStatusLine(statusLine())["version"], "0.1.5");
}

TEST_F(ServerScripts, LocalStartServesTheTokenPageOnThePort) {
    deploy();
    copyCertificates();
    // A port expected to be free, so the local start can bind it.
    int port = testsupport::closedPort();
    cmd_out started = run("./scripts/command_run_server.sh  " + shellQuote(session) + " " + std::to_string(port) +
                          " true true " + shellQuote("root@127.0.0.1"));
    ASSERT_TRUE(started.status);
    std::smatch parts;
    // The whole output must be exactly these two lines, with a 64-digit lowercase hex token.
    ASSERT_TRUE(std::regex_match(started.output, parts,
                                 std::regex("Server bound to 127\\.0\\.0\\.1:" + std::to_string(port) +
                                            "\ntoken=([0-9a-f]{64})\n")))
        << started.output;
    std::string token = parts[1];
    EXPECT_EQ(started.output.substr(started.output.find('=') + 1), token + "\n");

    std::string pid = readFile(dataFile(".pid"));
    pid.pop_back();
    EXPECT_EQ(sessionOf(pid), pid) << "the server leads a session of its own";
    EXPECT_EQ(modeOf(dataFile(".token")), 0600);

    // A second client that does not check the certificate also gets the version page.
    std::string probe = testsupport::shell("wget --server-response --no-check-certificate -qO - https://localhost:" +
                                           std::to_string(port) + "/version 2>&1 | head -n 1");
    EXPECT_NE(probe.find("200"), std::string::npos) << probe;
    HttpsAnswer version = httpsGet(port, "/version", pem());
    EXPECT_EQ(version.status, 200);
    EXPECT_EQ(version.body, "0.1.5\n");
    EXPECT_EQ(httpsGet(port, "/?tkn=" + token, pem()).status, 200);
    // A token of the right length but the wrong value, and no token at all, are both refused with
    // 403.
    EXPECT_EQ(httpsGet(port, "/?tkn=" + std::string(64, '0'), pem()).status, 403);
    EXPECT_EQ(httpsGet(port, "/", pem()).status, 403);

    std::string running = statusLine();
    auto pairs = parseStatusLine(running);
    // While the server runs, "token" and "ssl" appear between isrunning and otherusing, and
    // "ready" is not in the line.
    EXPECT_EQ(keysOf(running), "arch os version SourceVerson isrunning token ssl otherusing home");
    EXPECT_EQ(pairs["isrunning"], "1");
    EXPECT_EQ(pairs["token"], token);
    EXPECT_EQ(pairs["ssl"], "1");

    ASSERT_TRUE(run("./scripts/clear_connect_server.sh").status);
    EXPECT_TRUE(processEnded(pid));
    // Another program may hold the freed port by now: what counts is that this server is gone.
    EXPECT_NE(httpsGet(port, "/?tkn=" + token, pem()).status, 200);
    // The clear removes the token and pid records as well.
    EXPECT_NE(access(dataFile(".token").c_str(), F_OK), 0);
    EXPECT_NE(access(dataFile(".pid").c_str(), F_OK), 0);
    EXPECT_EQ(parseStatusLine(statusLine())["isrunning"], "0");
}

// A server deaf to TERM is killed, and the clear returns only once it is gone:
// a start right after it must find the port and the program free.
TEST_F(ServerScripts, ClearEndsAServerThatIgnoresTerm) {
    const std::string server = home.path() + "/.vireo-ide-server/bin/vireo-ide-server";
    // An ignored TERM stays ignored across exec. exec -a "$0" makes sleep run under the server's
    // path, which bash -c takes as $0 from the first argument after the script, although no such
    // file exists.
    std::string pid = testsupport::shell("bash -c 'trap \"\" TERM; exec -a \"$0\" sleep 300' " + shellQuote(server) +
                                         " >/dev/null 2>&1 & echo $!");
    pid.pop_back();
    // /proc/<pid>/cmdline holds the arguments separated by NUL bytes, so the first argument must
    // equal the server path exactly.
    auto runsUnderServerName = [&] { return readFile("/proc/" + pid + "/cmdline").rfind(server + '\0', 0) == 0; };
    // Up to 300 polls at 0.1 s each, that is 30 s, for bash to reach the exec.
    for (int i = 0; i < 300 && !runsUnderServerName(); ++i) usleep(100000);
    ASSERT_TRUE(runsUnderServerName());

    cmd_out cleared = run("./scripts/clear_connect_server.sh");
    EXPECT_TRUE(processEnded(pid));
    EXPECT_TRUE(cleared.status);
    // The clear reports how many servers it ended; here exactly the one that ignores TERM.
    EXPECT_EQ(cleared.output, "cleared 1 server(s)\n");
}

TEST_F(ServerScripts, RemoteStartThroughBashSServesOnTheSessionSocket) {
    deploy();
    copyCertificates();
    // As ssh runs them on a host: the script on standard input, its arguments after `bash -s`.
    cmd_out started = run("bash -s " + shellQuote(session) + " 0 true false " + shellQuote("dev@host") +
                          " < ./scripts/command_run_server.sh");
    ASSERT_TRUE(started.status);
    std::string sock = dataFile(".sock");
    ASSERT_EQ(started.output.substr(0, started.output.find('\n')), "Server bound to " + sock);
    // Everything after '=' is the token plus its newline, which is why 65 characters are expected
    // before pop_back.
    std::string token = started.output.substr(started.output.find('=') + 1);
    ASSERT_EQ(token.size(), 65u) << started.output;
    token.pop_back();

    struct stat info {};
    ASSERT_EQ(lstat(sock.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // No group or other permission bits on the socket.
    EXPECT_EQ(info.st_mode & 077, 0u) << "only the owner may reach the server";
    EXPECT_EQ(httpsGetOnSocket(sock, "/version", pem()).status, 200);
    EXPECT_EQ(httpsGetOnSocket(sock, "/?tkn=" + token, pem()).status, 200);
    // A token one character short is refused.
    EXPECT_EQ(httpsGetOnSocket(sock, "/?tkn=" + token.substr(0, 63), pem()).status, 403);

    cmd_out status = run("bash -s " + session + " < ./scripts/command_check_server.sh");
    auto pairs = parseStatusLine(status.output);
    EXPECT_EQ(pairs["isrunning"], "1");
    EXPECT_EQ(pairs["token"], token);

    std::string pid = readFile(dataFile(".pid"));
    pid.pop_back();
    ASSERT_TRUE(run("bash -s < ./scripts/clear_connect_server.sh").status);
    EXPECT_TRUE(processEnded(pid));
    EXPECT_NE(lstat(sock.c_str(), &info), 0);
    // The socket file is removed, and connecting to its path fails.
    EXPECT_EQ(connectUnixSocket(sock), -1);
}

// Starts of one session wait for each other: the later finds the earlier's
// server answering and reports it, changing nothing, whether they overlap or
// not; with flock, and with the lock link of a busybox userland without it.
TEST_F(ServerScripts, StartsOfOneSessionAtOnceReportTheOneServerThatAnswers) {
    deploy();
    copyCertificates();
    const std::string noFlock = home.file("no-flock");
    // A directory that holds links to only the listed tools. Run as PATH=<dir> /bin/bash, the
    // script finds no flock and must fall back to its lock link.
    ASSERT_TRUE(run("mkdir " + shellQuote(noFlock) + " && for tool in seq sleep setsid chmod mkdir rm tail readlink "
                    "mv ln cat dirname; do ln -s \"$(command -v $tool)\" " + shellQuote(noFlock) + "/; done")
                    .status);
    const std::string start = "bash -s " + session + " 0 true false dev@host < ./scripts/command_run_server.sh";
    const std::string sock = dataFile(".sock");
    for (bool flock : {true, false}) {
        // From starts begun at the same moment to starts 1.5 s apart, where the first has finished
        // before the second begins.
        for (const char* stagger : {"0", "0.05", "0.2", "1.5"}) {
            SCOPED_TRACE(std::string(flock ? "flock" : "lock link") + ", " + stagger + " s apart");
            // An empty prefix keeps the test's PATH, so flock is found if the host has it.
            const std::string path = flock ? "" : "PATH=" + shellQuote(noFlock) + " /bin/";
            // The first start runs in the background and the second in the foreground. "&& wait
            // $!" makes the status the first start's, and only when the second succeeded.
            cmd_out both = run("bash -c " + shellQuote(path + start + " > " + shellQuote(home.file("first")) +
                                                       " 2>&1 & sleep " + stagger + "; " + path + start + " > " +
                                                       shellQuote(home.file("second")) + " 2>&1 && wait $!"));
            std::string first = readFile(home.file("first")), second = readFile(home.file("second"));
            ASSERT_TRUE(both.status) << first << second;
            // Both starts print the same output, so both report the same server and the same
            // token.
            EXPECT_EQ(first, second);
            std::string token = first.substr(first.find('=') + 1, 64);
            EXPECT_EQ(httpsGetOnSocket(sock, "/?tkn=" + token, pem()).status, 200) << first;
            // Exactly one server process runs with a command line that starts with the program
            // path and --socket.
            EXPECT_EQ(testsupport::shell("pgrep -c -f -- " +
                                         shellQuote("^" + serverDir() + "/bin/vireo-ide-server --socket")),
                      "1\n");
            EXPECT_FALSE(exists(dataFile(".lock-link"))) << "the lock outlived its start";
            ASSERT_TRUE(run("./scripts/clear_connect_server.sh").status);
        }
    }
    // A lock link whose holder has ended (a start killed at its deadline) is taken over.
    ASSERT_EQ(symlink("4194304 1", dataFile(".lock-link").c_str()), 0);
    cmd_out started = run("PATH=" + shellQuote(noFlock) + " /bin/" + start);
    EXPECT_TRUE(started.status);
    EXPECT_NE(started.output.find("Server bound to " + sock), std::string::npos) << started.output;
    EXPECT_FALSE(exists(dataFile(".lock-link")));
}

TEST_F(ServerScripts, AnotherSessionSeesTheServerAsOtherUsing) {
    deploy();
    copyCertificates();
    ASSERT_TRUE(run("./scripts/command_run_server.sh " + session + " 0 true false dev@host").status);
    // Another session's id, 40 characters like the one above.
    std::string other = run("./scripts/command_check_server.sh " + std::string(40, 'e')).output;
    auto pairs = parseStatusLine(other);
    EXPECT_EQ(pairs["isrunning"], "0");
    EXPECT_EQ(pairs["otherusing"], "1");
    // Another session's status line never carries this session's token.
    EXPECT_EQ(pairs.count("token"), 0u) << other;
}

// A copy over a key file that is there keeps that file's mode.
TEST_F(ServerScripts, StartMakesAnExistingKeyOwnerOnly) {
    deploy();
    const std::string key = certificateCopy(".key");
    const std::string arguments = " " + session + " 0 true false dev@host";
    const std::string starts[] = {"./scripts/command_run_server.sh" + arguments,
                                  "bash -s" + arguments + " < ./scripts/command_run_server.sh"};
    for (const std::string& start : starts) {
        copyCertificates();
        // The key copy is made readable by all before each start, so the start itself must bring
        // it back to 0600.
        ASSERT_EQ(chmod(key.c_str(), 0644), 0);
        ASSERT_TRUE(run(start).status) << start;
        EXPECT_EQ(modeOf(key), 0600) << start;
    }
}

TEST_F(ServerScripts, StartFailsWithoutBindingWhenItCannotServe) {
    deploy();
    // A listener on a loopback port the kernel picks (port 0). getsockname reads that port back so
    // the second case can ask for it.
    int busy = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(busy, 1), 0);
    socklen_t size = sizeof address;
    getsockname(busy, reinterpret_cast<sockaddr*>(&address), &size);
    std::string busyPort = std::to_string(ntohs(address.sin_port));

    struct Case {
        std::string arguments;
        bool certificates;
    };
    // The failures are: no certificate copies (the first case runs before any copy), the busy
    // port, a false flag the script refuses, a port above 65535, and a session id with a path in
    // it.
    const Case cases[] = {
        {session + " 0 true false dev@host", false},
        {session + " " + busyPort + " true true root@127.0.0.1", true},
        {session + " 0 false false dev@host", true},
        {session + " 70000 true true root@127.0.0.1", true},
        {"../x 0 true false dev@host", true},
    };
    for (const Case& c : cases) {
        if (c.certificates) copyCertificates();
        // Standard error is discarded, and only the exit status and the status line are judged.
        cmd_out result = run("./scripts/command_run_server.sh " + c.arguments + " 2>/dev/null");
        EXPECT_FALSE(result.status) << c.arguments;
        EXPECT_EQ(parseStatusLine(statusLine())["isrunning"], "0") << c.arguments;
    }
    close(busy);
}

namespace {

// Stand-ins for the package manager: "installing" makes the package's files,
// unpacked at root, known to dpkg-query.
void standInPackageManager(const std::string& stubs, const std::string& root) {
    // The package's files are unpacked at root, as if the package manager had installed them
    // there.
    ASSERT_TRUE(executeCommand(("mkdir -p " + shellQuote(root) + " && tar -xzf " + shellQuote(SERVER_PACKAGE) + " -C " +
                                shellQuote(root))
                                   .c_str())
                    .status);
    // The apt-get stub appends its DEBIAN_FRONTEND and arguments to apt-get.calls. It exits 100
    // while the "broken" file exists, and otherwise marks the package as installed.
    writeFile(stubs + "/apt-get",
              "#!/bin/sh\necho \"$DEBIAN_FRONTEND $*\" >> " + shellQuote(stubs + "/apt-get.calls") + "\n[ -e " +
                  shellQuote(stubs + "/broken") + " ] && exit 100\ntouch " + shellQuote(stubs + "/installed") + "\n",
              0755);
    // For "-L vireo-ide-server" after an install, the dpkg-query stub lists the package's paths
    // under root, starting with "/."; in every other case it exits 1.
    writeFile(stubs + "/dpkg-query",
              "#!/bin/sh\n[ \"$1 $2\" = '-L vireo-ide-server' ] && [ -e " + shellQuote(stubs + "/installed") +
                  " ] || exit 1\nprintf '%s\\n' /. " + shellQuote(root) + " " + shellQuote(root + "/bin") + " " +
                  shellQuote(root + "/bin/vireo-ide-server") + " " + shellQuote(root + "/VERSION") + "\n",
              0755);
    // The sudo stub accepts only non-interactive use (-n first) and runs the rest of its arguments
    // as the same user.
    writeFile(stubs + "/sudo", "#!/bin/sh\n[ \"$1\" = -n ] || exit 1\nshift\nexec \"$@\"\n", 0755);
}

}  // namespace

TEST_F(ServerScripts, DownloadInstallsFromThePackageSources) {
    standInPackageManager(stubs, home.file("pkgroot/usr/lib/vireo-ide-server"));

    writeFile(stubs + "/broken", "");
    // apt-get fails here, so nothing may be reported as deployed and the status version stays 0.
    cmd_out failed = run("./scripts/download_serverpackage.sh");
    EXPECT_FALSE(failed.status);
    EXPECT_EQ(failed.output.find("DEPLOYSUCCESS"), std::string::npos);
    EXPECT_EQ(parseStatusLine(statusLine())["version"], "0");

    unlink((stubs + "/broken").c_str());
    cmd_out installed = run("./scripts/download_serverpackage.sh");
    EXPECT_TRUE(installed.status);
    EXPECT_NE(installed.output.find("DEPLOYSUCCESS"), std::string::npos) << installed.output;
    const std::string call =
        "noninteractive install -y -q -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "
        "vireo-ide-server\n";
    // One call from the failed run and one from the successful run, each with identical arguments.
    EXPECT_EQ(readFile(stubs + "/apt-get.calls"), call + call);
    auto pairs = parseStatusLine(statusLine());
    EXPECT_EQ(pairs["version"], "0.1.5");
    EXPECT_EQ(pairs["ready"], "1");

    copyCertificates();
    // The installed server starts once the session's certificates are in place.
    EXPECT_TRUE(run("./scripts/command_run_server.sh " + session + " 0 true false dev@host").status);
}

// The package's files may lie under a path of any bytes: grep in a UTF-8
// locale takes a line that is no UTF-8 for binary and prints none of it.
TEST_F(ServerScripts, DownloadFindsTheServerUnderAPathOfAnyBytesInEveryLocale) {
    // A 0xff byte in the root makes every path that dpkg-query lists invalid UTF-8.
    standInPackageManager(stubs, home.file("pkgroot-\xff/usr/lib/vireo-ide-server"));
    for (const char* locale : {"C", "zh_CN.UTF-8"}) {
        cmd_out installed = run(std::string("LC_ALL=") + locale + " ./scripts/download_serverpackage.sh");
        EXPECT_TRUE(installed.status) << locale;
        EXPECT_NE(installed.output.find("DEPLOYSUCCESS"), std::string::npos) << locale << installed.output;
        EXPECT_EQ(parseStatusLine(statusLine())["version"], "0.1.5") << locale;
        // Removes the installed VERSION, so the next locale's pass starts without it and must put
        // it back for its version check to hold.
        unlink((home.path() + "/.vireo-ide-server/VERSION").c_str());
    }
}
