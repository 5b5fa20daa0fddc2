// The children the client starts (the browser, the commands it reads) must
// inherit none of the client's other streams: a long-lived browser holding a
// tunnel's pipe would keep that tunnel's reader from ever seeing its end.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AskpassCommand.h"
#include "RecordingProgram.h"
#include "CommandRunner.h"
#include "Certificate.h"
#include "ConfigManager.h"
#include "HttpProbe.h"
#include "ManagerHome.h"
#include "PasswordHandoff.h"
#include "ScopedVariable.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::RecordingProgram;
using testsupport::ScopedVariable;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

using Clock = std::chrono::steady_clock;

// What each descriptor in a /proc fd directory refers to: "pipe:[…]", a path…
std::set<std::string> targetsIn(const std::string& fdDirectory) {
    std::set<std::string> targets;
    if (DIR* listing = opendir(fdDirectory.c_str())) {
        while (dirent* entry = readdir(listing)) {
            char target[4096];
            ssize_t n = readlink((fdDirectory + "/" + entry->d_name).c_str(), target, sizeof target);
            if (n > 0) targets.insert(std::string(target, static_cast<size_t>(n)));
        }
        closedir(listing);
    }
    return targets;
}

// A command of that name on PATH that keeps its caller's stream open until
// released: it reads a fifo to its end.
class HeldCommand {
public:
    HeldCommand(const TempDir& bin, const std::string& name) : fifo_(bin.file(name + ".fifo")) {
        mkfifo(fifo_.c_str(), 0600);
        writeFile(bin.file(name), "#!/bin/sh\ncat " + shellQuote(fifo_) + " >/dev/null\n", 0755);
    }
    ~HeldCommand() { release(); }
    // True once the command runs, and so once its caller holds the stream.
    bool waitUntilRunning() {
        auto deadline = Clock::now() + std::chrono::seconds(120);
        while ((writer_ = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void release() {
        if (writer_ >= 0) close(writer_);
        writer_ = -1;
    }

private:
    std::string fifo_;
    int writer_ = -1;
};

// Client calls, each on its own thread, held inside a command until the end.
class HeldReaders {
public:
    explicit HeldReaders(const TempDir& bin) : bin_(bin) {}
    ~HeldReaders() {
        for (auto& command : held_) command->release();
        for (std::thread& thread : threads_) thread.join();
    }
    // Runs read, which starts command; true once command runs.
    bool start(const std::string& command, std::function<void()> read) {
        held_.push_back(std::make_unique<HeldCommand>(bin_, command));
        threads_.emplace_back(std::move(read));
        return held_.back()->waitUntilRunning();
    }

private:
    const TempDir& bin_;
    std::vector<std::unique_ptr<HeldCommand>> held_;
    std::vector<std::thread> threads_;
};

std::string targetOf(int fd) {
    char target[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

std::string readToEnd(FILE* stream) {
    std::string text;
    char piece[256];
    while (stream != nullptr && std::fgets(piece, sizeof piece, stream) != nullptr) text += piece;
    return text;
}

// A child that writes the targets of its own descriptors, one a line, to
// "fds" beside the script once it has them all.
const char* const kListDescriptors =
    "out=\"$(dirname \"$0\")/fds\"\n"
    "for f in /proc/$$/fd/*; do readlink \"$f\"; done >\"$out.part\"\n"
    "mv \"$out.part\" \"$out\"\n";

// The browser's lister runs in the background: on a loaded machine it may
// take long to start.
std::set<std::string> waitForListing(const std::string& path) {
    auto deadline = Clock::now() + std::chrono::minutes(2);
    struct stat info {};
    while (stat(path.c_str(), &info) != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::set<std::string> targets;
    std::istringstream in(testsupport::readFile(path));
    for (std::string line; std::getline(in, line);) targets.insert(line);
    return targets;
}

}  // namespace

TEST(InheritedDescriptors, ChildrenSeeNoneOfTheClientsStreams) {
    testsupport::ManagerHome home;
    ConfigManager* manager = home.manager();
    ASSERT_TRUE(manager->initconfig());
    ensure_certificate_files(manager->keyPath(), manager->certificatePath());  // the browser's pin
    TempDir bin;
    writeFile(bin.file("blkid"), "#!/bin/sh\nexit 0\n", 0755);
    ScopedVariable path("PATH", bin.path() + ":" + std::getenv("PATH"));
    const std::set<std::string> inherited = targetsIn("/proc/self/fd");

    // Streams the client holds while it starts a child elsewhere.
    testsupport::EventPipes pipes;
    PasswordHandoff handoff(handoffSocketPath().c_str());
    ASSERT_TRUE(handoff.ready());
    struct Reader {
        const char* command;
        std::function<void()> read;
    };
    const Reader readers[] = {
        {"held-runner", [] { executeCommand("held-runner"); }},
        {"held-bounded", [] { executeBounded("held-bounded", std::chrono::minutes(2)); }},
        {"held-tunnel", [] {
             FILE* stream = startAskpassCommand("held-tunnel", "", "", false).stream;
             readToEnd(stream);
             if (stream != nullptr) pclose(stream);
         }},
        {"wget", [] { test_http_server("localhost", 1, "version", true); }},
        {"xdg-settings", [manager] { manager->run_browser("t0ken", 40100, true, ""); }},
        {"df", [] { ConfigManager::getHostUUID(); }},
    };
    HeldReaders held(bin);
    for (const Reader& reader : readers) ASSERT_TRUE(held.start(reader.command, reader.read)) << reader.command;
    std::set<std::string> clientStreams;
    for (const std::string& target : targetsIn("/proc/self/fd"))
        if (inherited.count(target) == 0) clientStreams.insert(target);
    // Without close-on-exec a descriptor reaches the child: proof that the listing sees one.
    int leaky[2];
    ASSERT_EQ(pipe(leaky), 0);
    const std::string leakyTarget = targetOf(leaky[0]);

    struct Launch {
        const char* name;
        std::function<void(const std::string& lister)> start;
    };
    const Launch launches[] = {
        {"browser launch", [manager](const std::string& lister) {
             EXPECT_TRUE(manager->run_browser("t0ken", 40101, false, lister));
         }},
        {"command runner", [](const std::string& lister) { executeCommand(shellQuote(lister).c_str()); }},
        {"bounded runner",
         [](const std::string& lister) { executeBounded(shellQuote(lister).c_str(), std::chrono::minutes(10)); }},
    };
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.name);
        RecordingProgram lister("lister", kListDescriptors);
        launch.start(lister.path());
        std::set<std::string> seen = waitForListing(lister.path().substr(0, lister.path().rfind('/')) + "/fds");
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.count(leakyTarget), 1u);
        for (const std::string& target : clientStreams) EXPECT_EQ(seen.count(target), 0u) << target;
    }

    close(leaky[0]);
    close(leaky[1]);
}
