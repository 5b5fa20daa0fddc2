// Who listens where a connection to 127.0.0.1:PORT goes, read from the
// kernel's socket tables: fixture tables as an x86 kernel prints them, and
// the live tables with listeners of this user and of another.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ListenerOwner.h"
#include "ManagerHome.h"
#include "TlsTestServer.h"

using testsupport::TlsTestServer;

namespace {

constexpr uid_t kNobody = 65534;

const std::string kTcpHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
const std::string kTcp6Heading =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n";

// One row; port 8080 is 1F90.
std::string tcpRow(const std::string& local, const std::string& state, int uid,
                   const std::string& remote = "00000000:0000") {
    return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
           std::to_string(uid) + "        0 5244 1 00000000480284bc 100 0 0 10 0\n";
}

const std::string kAny6 = "00000000000000000000000000000000";
const std::string kMapped = "0000000000000000FFFF00000100007F";
const std::string kMappedAny = "0000000000000000FFFF000000000000";
const std::string kLoopback6 = "00000000000000000000000001000000";
const std::string kNoRemote6 = "00000000000000000000000000000000:0000";

}  // namespace

TEST(ListenerOwner, FindsTheSocketsAConnectionTo127001Reaches) {
    struct Case {
        const char* what;
        std::string tcp, tcp6;
        std::vector<uid_t> uids;
    };
    const std::vector<Case> cases = {
        {"nothing listens", "", "", {}},
        {"on 127.0.0.1", tcpRow("0100007F:1F90", "0A", 1000), "", {1000}},
        {"another's on 127.0.0.1", tcpRow("0100007F:1F90", "0A", 1001), "", {1001}},
        {"another's on 0.0.0.0", tcpRow("00000000:1F90", "0A", 1001), "", {1001}},
        {"another's on [::], which takes IPv4 too", "", tcpRow(kAny6 + ":1F90", "0A", 1001, kNoRemote6), {1001}},
        {"another's on ::ffff:127.0.0.1", "", tcpRow(kMapped + ":1F90", "0A", 1001, kNoRemote6), {1001}},
        {"another's on ::ffff:0.0.0.0, which takes IPv4", "", tcpRow(kMappedAny + ":1F90", "0A", 1001, kNoRemote6),
         {1001}},
        {"127.0.0.1 itself before ::ffff:0.0.0.0", tcpRow("0100007F:1F90", "0A", 0),
         tcpRow(kMappedAny + ":1F90", "0A", 1001, kNoRemote6), {0}},
        {"127.0.0.1 itself before a wildcard", tcpRow("00000000:1F90", "0A", 1001) + tcpRow("0100007F:1F90", "0A", 0),
         tcpRow(kAny6 + ":1F90", "0A", 1002, kNoRemote6), {0}},
        {"both of a shared port", tcpRow("0100007F:1F90", "0A", 1000) + tcpRow("0100007F:1F90", "0A", 1001), "",
         {1000, 1001}},
        {"another's on ::1 only", "", tcpRow(kLoopback6 + ":1F90", "0A", 1001, kNoRemote6), {}},
        {"another's on 127.0.0.2", tcpRow("0200007F:1F90", "0A", 1001), "", {}},
        {"another's on the next port", tcpRow("0100007F:1F91", "0A", 1001), "", {}},
        {"a connection, not a listener", tcpRow("0100007F:1F90", "01", 1001, "0100007F:A000"), "", {}},
        {"a connection from elsewhere to the port", tcpRow("0100007F:A000", "0A", 1001, "0100007F:1F90"), "", {}},
        {"a row cut short", "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000\n", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(loopbackListenerUids(kTcpHeading + c.tcp, kTcp6Heading + c.tcp6, 8080), c.uids) << c.what;
    }
}

TEST(ListenerOwner, TellsTheUsersOwnListenerFromAnotherUsers) {
    testsupport::ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    TlsTestServer own(200);
    TlsTestServer hers(200, kNobody, 0);
    long holder = 0;
    EXPECT_FALSE(loopbackPortHeldByOther(own.port(), geteuid(), holder));
    EXPECT_TRUE(loopbackPortHeldByOther(own.port(), geteuid() + 1, holder));
    EXPECT_EQ(holder, static_cast<long>(geteuid()));
    EXPECT_TRUE(loopbackPortHeldByOther(hers.port(), geteuid(), holder));
    EXPECT_EQ(holder, static_cast<long>(kNobody));
    EXPECT_FALSE(loopbackPortHeldByOther(testsupport::closedPort(), geteuid(), holder));
}

// An IPv6 socket of hers on [::ffff:0.0.0.0] that takes IPv4 too (V6ONLY
// off) gets the connections to 127.0.0.1 on its port: it is hers.
TEST(ListenerOwner, AnotherUsersMappedWildcardHoldsThePort) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        int fd = -1;
        if (setgid(kNobody) == 0 && setuid(kNobody) == 0) fd = socket(AF_INET6, SOCK_STREAM, 0);
        int off = 0;
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr.s6_addr[10] = address.sin6_addr.s6_addr[11] = 0xFF;
        socklen_t size = sizeof address;
        if (fd < 0 || setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0 ||
            bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            _exit(1);
        int port = ntohs(address.sin6_port);
        (void)!write(ready[1], &port, sizeof port);
        pause();
        _exit(0);
    }
    close(ready[1]);
    int port = 0;
    ASSERT_EQ(read(ready[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
    close(ready[0]);
    long holder = 0;
    EXPECT_TRUE(loopbackPortHeldByOther(port, geteuid(), holder));
    EXPECT_EQ(holder, static_cast<long>(kNobody));
    EXPECT_FALSE(loopbackPortHeldByOwn(port, geteuid()));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
