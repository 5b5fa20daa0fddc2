// Opens of the local row and of a test-host row (key login without a
// passphrase, so that no askpass wait is timed), each from a target without
// the server to the call of a stand-in browser: deploy from the package
// directory, start, and for the remote row the tunnel. Each against the bare
// commands such an open must run, one plain ssh or scp per remote command.
// Then a second open of the test-host row, whose tunnel answers already,
// against its status command and one probe: it must reach the browser after
// a single probe. The probe pauses the design prescribes are left out.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "BareCommand.h"
#include "BenchSetUp.h"
#include "Certificate.h"
#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "OpenSteps.h"
#include "RecordingProgram.h"
#include "ShellQuote.h"
#include "TestHost.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

namespace {

using bench::Breakdown;

const std::string kPackage = SERVER_PACKAGE;
const std::string kPackageName = SERVER_PACKAGE_NAME;
const std::string kCopyDirectory = "/tmp/vireo-ide-server-copy.";
const std::string kLocalHost = "127.0.0.1";
constexpr double kTarget = 1.3;

struct Figures {
    std::vector<Breakdown> localOpen, localBare, remoteOpen, remoteBare, againOpen, againBare;
    std::vector<int> againProbes, againLoggedAnswers, againLoggedFailures;
};

std::runtime_error failure(const std::string& what) { return std::runtime_error(what); }

// Everything after the first "=" of a start output is the server's token.
std::string withoutToken(const std::string& output) { return output.substr(0, output.find('=')); }

void expectBare(const std::string& command, const std::string& mark = "") {
    bench::BareResult result = bench::runBare(command);
    if (!result.exitedZero || result.output.find(mark) == std::string::npos)
        throw failure("bare command failed: " + command + "\n" + withoutToken(result.output));
}

void expectAnswer(int port) {
    std::string line = bench::bareProbe(port, ConfigManager::getInstance(false)->certificatePath());
    if (line.find("200") == std::string::npos)
        throw failure("bare probe of port " + std::to_string(port) + ": " + line);
}

class OpenBench {
public:
    OpenBench() {
        if (!home_.manager()->initconfig()) throw failure("the manager's files could not be made");
        logLevel = 1;  // the probes' results are debug lines
        giveAptCacheStandIn();
        expectBare("cp -- " + shellQuote(kPackage) + " " + shellQuote(packages_.path()));
        // Made once for every later start on every host, as the first open would.
        ensure_certificate_files(home_.configDir() + "vireoideteam.key", home_.configDir() + "vireoideteam.pem");
        // The host key goes into known_hosts before anything is timed.
        expectBare(plainSsh("ssh", "-p") + shellQuote(host_.target()) + " true");
    }

    void round(Figures& figures) {
        localRound(figures);
        remoteRound(figures);
    }

private:
    // This machine's apt keeps no package cache, so each real `apt-cache policy`
    // rebuilds it for about 2 s, the same in the open and in its bare commands,
    // hiding the client's share. The stand-in prints what the real one prints
    // here for the server package: nothing. On PATH locally (before any thread
    // starts) and, through its ~/.bashrc, for the test user's `bash -s`.
    void giveAptCacheStandIn() {
        chmod(standIns_.path().c_str(), 0755);
        testsupport::writeFile(standIns_.file("apt-cache"), "#!/bin/sh\nexit 0\n", 0755);
        const char* inherited = std::getenv("PATH");
        std::string path = standIns_.path() + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        std::string bashrc = host_.home() + "/.bashrc";
        testsupport::writeFile(bashrc, "export PATH=" + shellQuote(standIns_.path()) + ":\"$PATH\"\n" +
                                           testsupport::readFile(bashrc));
        expectBare("chown " + shellQuote(host_.user() + ":") + " " + shellQuote(bashrc));
    }

    static ConfigManager* manager() { return ConfigManager::getInstance(false); }

    ConnectNode* configure(ConnectNode* node) {
        node->setInstallMethod("LOCAL");
        node->setDownloadPath(packages_.path());
        node->setBrowserMethod(false);
        node->setBrowserPath(browser_.path());
        return node;
    }

    std::string sessionOf(ConnectNode* node) const {
        return ConfigManager::createHash(home_.user() + ConfigManager::getHostUUID() + node->getUser() +
                                         node->getHostname());
    }

    // As the row's worker runs it, under the record's reader lock, to the stand-in browser's call.
    Breakdown timedOpen(ConnectNode* node) {
        size_t calls = browser_.calls().size();
        bench::Recorded run = bench::runRecorded([node] {
            testsupport::ReadLock reading(node);
            manager()->Open_Connect_Option(node, "");
        });
        std::string events;
        for (const std::string& line : pipes_.events()) events += "\n  " + line;
        if (events.find("SUCCESS " + node->getHostname() + "打开浏览器") == std::string::npos ||
            !browser_.waitForCalls(calls + 1))
            throw failure("the open of " + node->getHostname() + " did not reach the browser; its events:" + events);
        return bench::breakdownOf(run, browser_.callTimes()[calls]);
    }

    void clearLocal() {
        testsupport::shell("./scripts/clear_connect_server.sh; rm -rf " +
                           shellQuote(home_.home() + "/.vireo-ide-server"));
    }

    void localRound(Figures& figures) {
        ConnectNode* node = configure(new ConnectNode(home_.user(), kLocalHost, testsupport::closedPort()));
        clearLocal();
        figures.localOpen.push_back(timedOpen(node));
        clearLocal();
        std::string session = sessionOf(node);
        int port = node->getTransport();
        figures.localBare.push_back(bench::breakdownOf(bench::runRecorded([&] {
            expectBare("./scripts/command_check_server.sh " + session, "{arch:");
            std::string directory = kCopyDirectory + "XXXXXX";
            if (mkdtemp(directory.data()) == nullptr) throw failure("no private directory for the copy");
            const std::string copy = directory + "/" + kPackageName;
            expectBare("cp -- " + shellQuote(packages_.file(kPackageName)) + " " + shellQuote(copy));
            expectBare("./scripts/dpkg_server.sh " + shellQuote(copy));
            expectBare("cp -- " + shellQuote(home_.configDir() + "vireoideteam.key") +
                       " ~/.vireo-ide-server/.vireoideteam." + session + ".key");
            expectBare("cp -- " + shellQuote(home_.configDir() + "vireoideteam.pem") +
                       " ~/.vireo-ide-server/.vireoideteam." + session + ".pem");
            expectBare(ConfigManager::serverStartCommand(session, port, true, true, home_.user() + "@" + kLocalHost),
                       "Server bound to");
            expectAnswer(port);
        })));
        clearLocal();
    }

    // ssh or scp with the test host's key and nothing the client adds.
    std::string plainSsh(const std::string& program, const std::string& portOption) const {
        return program + " -q -i " + shellQuote(host_.keyPlain()) +
               " -o StrictHostKeyChecking=accept-new -o BatchMode=yes " + portOption + " " +
               std::to_string(host_.port()) + " ";
    }

    std::string remoteScript(const std::string& script) const {
        return plainSsh("ssh", "-p") + shellQuote(host_.target()) + " 'bash -s' < " + script;
    }

    void copyToHost(const std::string& file, const std::string& destination) const {
        expectBare(plainSsh("scp", "-P") + shellQuote(file) + " " + shellQuote(host_.target() + ":") + destination);
    }

    // As the client puts the package copy on a host: scp into a fresh
    // private directory. The copy's path there.
    std::string copyPackageToHost() const {
        bench::BareResult made = bench::runBare(plainSsh("ssh", "-p") + shellQuote(host_.target()) + " " +
                                                shellQuote("mktemp -d " + kCopyDirectory + "XXXXXXXXXX"));
        std::string directory = made.output.substr(0, made.output.find('\n'));
        if (!made.exitedZero || directory.empty()) throw failure("no private directory on the host");
        const std::string copy = directory + "/" + kPackageName;
        copyToHost(packages_.file(kPackageName), shellQuote(copy));
        return copy;
    }

    // Every tunnel of the row's port goes, the client's and the bare one,
    // and the host is left without the server.
    void clearRemote(ConnectNode* node, int port) {
        manager()->closefd(host_.target());
        ConfigManager::kill_sshtunnel(host_.user(), node->getHostname(), port);
        testsupport::shell("runuser -u " + shellQuote(host_.user()) + " -- env HOME=" + shellQuote(host_.home()) +
                           " bash -s < ./scripts/clear_connect_server.sh; rm -rf " +
                           shellQuote(host_.home() + "/.vireo-ide-server"));
    }

    // The watcher reads the port before each probe. Nothing listens on port 1,
    // so its probes fail from now on, whatever another program starts on the
    // round's own port.
    static void endWatcherProbes(ConnectNode* node) {
        pthread_rwlock_wrlock(&node->lock);
        node->setTransport(1);
        pthread_rwlock_unlock(&node->lock);
    }

    // A round's tunnel watcher lets its cleared tunnel go before its next
    // probe: waited for, so that no probe of it falls into the next round.
    void awaitWatcherEnd() {
        if (!watcherRuns_) return;
        const std::string released = "tunnel watch released id:" + host_.target();
        bool ended = testsupport::waitUntil(
            [&] { return testsupport::logLinesWith(released, watchedFrom_) > 0; }, std::chrono::seconds(60));
        if (!ended) throw failure("the tunnel watcher did not end");
        watcherRuns_ = false;
    }

    void remoteRound(Figures& figures) {
        ConnectNode* node = configure(testsupport::hostRecord(host_, testsupport::Login::PlainKey));
        std::string session = sessionOf(node);
        std::string sock = ConfigManager::serverSocketPath(host_.user(), session);
        int port = node->getTransport();
        awaitWatcherEnd();
        clearRemote(node, port);
        watchedFrom_ = testsupport::logFileSize();
        figures.remoteOpen.push_back(timedOpen(node));
        watcherRuns_ = true;
        againOpen(node, figures);
        clearRemote(node, port);
        endWatcherProbes(node);

        figures.remoteBare.push_back(bench::breakdownOf(bench::runRecorded([&] {
            expectBare(remoteScript("./scripts/command_check_server.sh " + session), "{arch:");
            expectBare(remoteScript("./scripts/dpkg_server.sh " + shellQuote(copyPackageToHost())));
            copyToHost(home_.configDir() + "vireoideteam.key", "~/.vireo-ide-server/.vireoideteam." + session + ".key");
            copyToHost(home_.configDir() + "vireoideteam.pem", "~/.vireo-ide-server/.vireoideteam." + session + ".pem");
            expectBare(remoteScript(ConfigManager::serverStartCommand(session, 0, true, false, host_.target())),
                       "Server bound to");
            // -f: ssh goes to the background once it forwards the port.
            expectBare(plainSsh("ssh", "-p") + "-f -NL " + shellQuote(ConfigManager::tunnelForward(port, sock)) +
                       " -- " + shellQuote(host_.target()) + " >/dev/null 2>&1");
            expectAnswer(port);
        })));
        figures.againBare.push_back(bench::breakdownOf(bench::runRecorded([&] {
            expectBare(remoteScript("./scripts/command_check_server.sh " + session), "isrunning:1");
            expectAnswer(port);
        })));
        clearRemote(node, port);
    }

    // The server runs and the first open's tunnel answers.
    void againOpen(ConnectNode* node, Figures& figures) {
        testsupport::LogTail log;
        figures.againOpen.push_back(timedOpen(node));
        figures.againProbes.push_back(figures.againOpen.back().commands[bench::kProbes]);
        int answers = 0, failures = 0;
        for (const std::string& line : log.lines()) {
            answers += line.find("test http server out:1") != std::string::npos;
            failures += line.find("test http server out:0") != std::string::npos;
        }
        figures.againLoggedAnswers.push_back(answers);
        figures.againLoggedFailures.push_back(failures);
    }

    testsupport::ManagerHome home_{"bench"};
    testsupport::EventPipes pipes_;
    testsupport::RecordingProgram browser_;
    testsupport::TempDir packages_, standIns_;
    testsupport::TestHost host_;
    bool watcherRuns_ = false;
    long watchedFrom_ = 0;
};

std::string listed(const std::vector<int>& values) {
    std::string text;
    for (int value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

void printFigures(const Figures& figures) {
    bench::printComparison("open of the local row: status, deploy, start, browser", figures.localOpen,
                           figures.localBare, kTarget);
    bench::printComparison("open of a test-host row, key without passphrase: status, deploy, start, tunnel, browser",
                           figures.remoteOpen, figures.remoteBare, kTarget);
    bench::printComparison("second open of the test-host row, its tunnel answering: status, probe, browser",
                           figures.againOpen, figures.againBare, 0);
    std::printf("  probes before the browser call, by round: %s (target: 1); the log's \"test http server out:1\": %s, "
                "\"out:0\": %s\n",
                listed(figures.againProbes).c_str(), listed(figures.againLoggedAnswers).c_str(),
                listed(figures.againLoggedFailures).c_str());
}

std::string lastLogLines(size_t count) {
    std::string log = testsupport::readFile(LOG_FILE_PATH);
    size_t start = log.size();
    for (size_t lines = 0; start > 0 && lines <= count; --start) lines += log[start - 1] == '\n';
    return log.substr(start);
}

int run(int rounds) {
    if (chdir(RUN_DIR) != 0) {
        std::perror(RUN_DIR);
        return 1;
    }
    try {
        OpenBench bench;
        Figures figures;
        for (int n = 0; n < rounds; ++n) bench.round(figures);
        printFigures(figures);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\nthe log's last lines:\n%s", error.what(), lastLogLines(20).c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    double argument;
    if (int status = bench::setUpBench(argc, argv, 5, "rounds", argument, true)) return status;
    const int rounds = static_cast<int>(argument);
    int status = run(rounds);
    // A tunnel watcher may still sleep: its thread must not meet the static destructors.
    std::fflush(stdout);
    std::_Exit(status);
}
