/*
 * Tests of how this machine's local ports and socket numbers are drawn. ConfigManager's random
 * port stays within 30000 to 65000 and outside the kernel's range for outgoing connections.
 * drawPortOutside maps one choice onto what an excluded range leaves of the draw range, and
 * ephemeralPortRange reads the kernel's two numbers. pickFreePort keeps drawing, skipping used and
 * busy ports, and gives up after ten tries. BoundPort holds a real port so isPortAvailable can be
 * seen refusing it, and DebugLevel lowers the threshold so each busy try leaves a debug line.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <set>
#include <thread>

#include "ConfigManager.h"
#include "LocalPorts.h"
#include "Logger.h"
#include "TestSupport.h"

using testsupport::LogTail;

namespace {

// A port held by this test, as another program would hold it.
class BoundPort {
public:
    // Binding port 0 on every address lets the kernel choose a free port, which getsockname reads
    // back. The socket is bound but never listens, yet it still blocks the port.
    BoundPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~BoundPort() { release(); }
    // release may run twice, once from the test and once from the destructor; fd_ set to -1 makes
    // the second call do nothing. port_ keeps its number after release.
    void release() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Threshold 1 lets debug lines through (Logger's table at threshold 1 writes debug); saved puts
// the earlier level back when the test ends.
struct DebugLevel {
    int saved = logLevel.load();
    DebugLevel() { logLevel = 1; }
    ~DebugLevel() { logLevel = saved; }
};

}  // namespace

TEST(LocalPorts, RandomNumbersStayInTheirRangesAndVary) {
    std::set<int> ports, socks;
    for (int i = 0; i < 500; ++i) {
        int port = ConfigManager::GetRandomPort();
        EXPECT_GE(port, 30000);
        EXPECT_LE(port, 65000);
        ports.insert(port);
        int sock = ConfigManager::GetRandomSockNum();
        EXPECT_GE(sock, 1);
        EXPECT_LE(sock, INT_MAX);
        socks.insert(sock);
    }
    // A generator seeded the same way on every call would give one value.
    EXPECT_GT(ports.size(), 400u);
    EXPECT_GT(socks.size(), 490u);
}

// Every outgoing connection (a probe, an ssh login, the browser's) holds a
// port of that range, a minute past its end: a tunnel drawn there failed to
// listen once in a while.
TEST(LocalPorts, NoPortIsDrawnFromTheKernelsRangeForOutgoingConnections) {
    // The default file the kernel offers must be readable here, or the test stops.
    std::optional<PortRange> ephemeral = ephemeralPortRange();
    ASSERT_TRUE(ephemeral.has_value());
    for (int i = 0; i < 2000; ++i) {
        int port = ConfigManager::GetRandomPort();
        // ASSERT stops at the first port that falls inside the kernel's range and prints it.
        ASSERT_TRUE(port < ephemeral->low || port > ephemeral->high) << port;
    }
}

TEST(LocalPorts, TheDrawCoversWhatTheExcludedRangeLeaves) {
    struct Case {
        const char* name;
        std::optional<PortRange> excluded;
        int offered;                                // how many ports the draw chooses from
        std::vector<std::pair<int, int>> portAt;    // the n-th of them, and its port
    };
    // Worked case for Linux's default: excluding 32768..60999 leaves 30000..32767 (2768 ports) and
    // 61000..65000 (4001 ports), 6769 in all. Index 2767 is 32767, the last port below, and index
    // 2768 is 61000, the first port above. An exclusion that covers the whole draw range, or lies
    // wholly outside it, leaves all 35001 ports on offer.
    const Case cases[] = {
        {"nothing excluded", std::nullopt, 35001, {{0, 30000}, {35000, 65000}}},
        {"Linux's default", PortRange{32768, 60999}, 2768 + 4001, {{0, 30000}, {2767, 32767}, {2768, 61000}, {6768, 65000}}},
        {"the upper end", PortRange{40000, 70000}, 10000, {{0, 30000}, {9999, 39999}}},
        {"the lower end", PortRange{20000, 31000}, 34000, {{0, 31001}, {33999, 65000}}},
        {"all of it", PortRange{1024, 65535}, 35001, {{0, 30000}, {35000, 65000}}},
        {"below it", PortRange{1000, 2000}, 35001, {{0, 30000}, {35000, 65000}}},
        {"above it", PortRange{65001, 65535}, 35001, {{0, 30000}, {35000, 65000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto [n, port] : c.portAt) {
            int offered = 0;
            // Instead of choosing at random, the chooser returns the n-th value of the inclusive
            // range it is given, whose width is the number of ports left. drawPortOutside maps
            // that value back onto a port and jumps the excluded part.
            int drawn = drawPortOutside({30000, 65000}, c.excluded, [&](int low, int high) {
                offered = high - low + 1;
                return low + n;
            });
            EXPECT_EQ(offered, c.offered);
            EXPECT_EQ(drawn, port) << "the port at " << n;
        }
    }
}

TEST(LocalPorts, TheKernelsRangeIsReadAsTwoNumbers) {
    testsupport::TempDir dir;
    struct Case {
        const char* text;
        bool read;
        int low, high;
    };
    // Only two whitespace-separated numbers with low not above high are read. Empty text, a
    // reversed pair or words give nothing, and so does a missing file.
    const Case cases[] = {
        {"32768\t60999\n", true, 32768, 60999},
        {"1024 65535", true, 1024, 65535},
        {"", false, 0, 0},
        {"60999 32768\n", false, 0, 0},
        {"any ports\n", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = dir.path() + "/range";
        testsupport::writeFile(path, c.text);
        std::optional<PortRange> range = ephemeralPortRange(path);
        ASSERT_EQ(range.has_value(), c.read);
        if (c.read) {
            EXPECT_EQ(range->low, c.low);
            EXPECT_EQ(range->high, c.high);
        }
    }
    EXPECT_FALSE(ephemeralPortRange(dir.path() + "/missing").has_value());
}

// Eight threads make 200 draws each from both generators at once; every result must stay in its
// range.
TEST(LocalPorts, RandomNumbersFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 200; ++i) {
                int port = ConfigManager::GetRandomPort();
                EXPECT_TRUE(port >= 30000 && port <= 65000);
                EXPECT_GE(ConfigManager::GetRandomSockNum(), 1);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
}

TEST(LocalPorts, ABoundPortIsNotAvailableUntilReleased) {
    BoundPort held;
    // The port is refused while the socket is bound and accepted once it is closed.
    EXPECT_FALSE(ConfigManager::isPortAvailable(held.port()));
    held.release();
    EXPECT_TRUE(ConfigManager::isPortAvailable(held.port()));
}

TEST(LocalPorts, UsedPortsAreSkippedEvenWhenFree) {
    BoundPort spare;
    // Binding port 0 and then releasing it gives a port that is very likely still free.
    int free = spare.port();
    spare.release();
    std::vector<int> used = {free + 1, free + 2};
    // free+1 and free+2 are free but listed as used, so they are skipped, and free+1 is skipped
    // again. free is taken on the fourth draw.
    std::vector<int> draws = {free + 1, free + 2, free + 1, free};
    size_t next = 0;
    int port = pickFreePort(used, [&] { return draws[next++]; }, ConfigManager::isPortAvailable);
    EXPECT_EQ(port, free);
    // All four draws were consumed and no further draw was made.
    EXPECT_EQ(next, 4u);
}

TEST(LocalPorts, TenBusyTriesGiveZero) {
    DebugLevel debug;
    BoundPort held;
    int draws = 0;
    LogTail tail;
    // Every draw returns the held port, so each try is busy. After ten tries pickFreePort gives 0,
    // and each try logs one debug line naming the port.
    int port = pickFreePort({}, [&] { ++draws; return held.port(); }, ConfigManager::isPortAvailable);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(draws, 10);
    int lines = 0;
    for (const std::string& line : tail.lines()) {
        if (line.find("[LOG_LEVEL_DEBUG] get random port:" + std::to_string(held.port())) != std::string::npos) ++lines;
    }
    EXPECT_EQ(lines, 10);
}

TEST(LocalPorts, ValidablePortIsFreeAndInRange) {
    int port = ConfigManager::getInstance(true)->getValidablePort();
    // The offered port must be non-zero, within the draw range and still free when checked.
    ASSERT_NE(port, 0);
    EXPECT_GE(port, 30000);
    EXPECT_LE(port, 65000);
    EXPECT_TRUE(ConfigManager::isPortAvailable(port));
}
