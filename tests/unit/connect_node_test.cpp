/*
 * Tests ConnectNode, the record of one connection. The tests cover its start values, how
 * setInstallMethod accepts or ignores a method name, one round of every setter and getter, and
 * reads made without the lock while a writer changes the record under the record's own rwlock. The
 * constructor's third argument goes to the transport, while the port starts at 22.
 */
#include <gtest/gtest.h>

#include <thread>

#include "ConnectNode.h"

TEST(ConnectNode, NewRecordHoldsTheStartValues) {
    ConnectNode node("alice", "10.0.0.5", 8080);
    EXPECT_EQ(node.getUser(), "alice");
    EXPECT_EQ(node.getHostname(), "10.0.0.5");
    // The port starts at 22 whatever the third constructor argument is, since that argument sets
    // the transport.
    EXPECT_EQ(node.getPort(), 22);
    EXPECT_EQ(node.getTransport(), 8080);
    EXPECT_TRUE(node.getBrowserStat());
    EXPECT_TRUE(node.getRSAStat());
    EXPECT_FALSE(node.getCompressStat());
    EXPECT_FALSE(node.getX11Stat());
    for (const std::string& text : {node.getInstallMethod(), node.getDownloadPath(), node.getBrowserPath(),
                                    node.getRSAPath(), node.getOtherParms(), node.getArch(), node.getOS(),
                                    node.getPeerSock()}) {
        EXPECT_EQ(text, "");
    }
}

TEST(ConnectNode, InstallMethodKeepsOnlySourcesAndLocal) {
    struct Step {
        const char* given;
        const char* held;
        int value;
    };
    // Applied in order to one record: each row shows what the record holds afterwards.
    const Step steps[] = {
        {"UNKNOWN", "", 1},  {"SOURCES", "SOURCES", 0}, {"NETWORK", "SOURCES", 0}, {"LOCAL", "LOCAL", 1},
        {"local", "LOCAL", 1}, {"SOURCES\r", "LOCAL", 1}, {"", "LOCAL", 1},
    };
    ConnectNode node("alice", "10.0.0.5", 8080);
    // An unknown name, an empty name, or a name with a trailing carriage return leaves the method
    // as it was. "local" is stored as "LOCAL". The number is 0 for SOURCES and 1 for LOCAL or for
    // no method yet.
    for (const Step& step : steps) {
        node.setInstallMethod(step.given);
        EXPECT_EQ(node.getInstallMethod(), step.held) << "after " << step.given;
        EXPECT_EQ(node.getInstallMethodValue(), step.value) << "after " << step.given;
    }
}

TEST(ConnectNode, EverySetterStoresItsMember) {
    ConnectNode node("bob", "host.example", 8080);
    node.setArch("x86_64");
    node.setOS("Debian");
    node.setDownloadPath("/pkgs");
    node.setBrowserMethod(false);
    node.setBrowserPath("/usr/bin/chromium");
    node.setRSAMethod(false);
    node.setRSAPath("/home/bob/.ssh/id_ed25519");
    node.setPort(2222);
    node.setTransport(40000);
    node.setZip(true);
    node.setX11(true);
    node.setOtherparm("-o ServerAliveInterval=5");
    node.setPeerSock("/home/bob/.vireo-ide-server/data/.x.sock");
    EXPECT_EQ(node.getArch(), "x86_64");
    EXPECT_EQ(node.getOS(), "Debian");
    EXPECT_EQ(node.getDownloadPath(), "/pkgs");
    EXPECT_FALSE(node.getBrowserStat());
    EXPECT_EQ(node.getBrowserPath(), "/usr/bin/chromium");
    EXPECT_FALSE(node.getRSAStat());
    EXPECT_EQ(node.getRSAPath(), "/home/bob/.ssh/id_ed25519");
    EXPECT_EQ(node.getPort(), 2222);
    EXPECT_EQ(node.getTransport(), 40000);
    EXPECT_TRUE(node.getCompressStat());
    EXPECT_TRUE(node.getX11Stat());
    EXPECT_EQ(node.getOtherParms(), "-o ServerAliveInterval=5");
    EXPECT_EQ(node.getPeerSock(), "/home/bob/.vireo-ide-server/data/.x.sock");
}

// The file rewrite and the port scan read records without their lock while a
// form's commit or a worker changes them under the writer lock; under TSan
// this shows whether those reads race.
TEST(ConnectNode, ReadersWithoutTheLockSeeWholeValues) {
    ConnectNode node("alice", "10.0.0.5", 8080);
    const std::string paths[] = {"/first/package/directory/that/is/long", "/second"};
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            // Only the writer takes node.lock, as a writer; the loop below reads without any lock.
            pthread_rwlock_wrlock(&node.lock);
            node.setDownloadPath(paths[i % 2]);
            node.setTransport(30000 + i % 2);
            node.setPeerSock(paths[(i + 1) % 2]);
            pthread_rwlock_unlock(&node.lock);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        std::string path = node.getDownloadPath();
        // A torn read would give text outside these three values: the empty start value or one of
        // the two paths.
        EXPECT_TRUE(path == "" || path == paths[0] || path == paths[1]) << path;
        int transport = node.getTransport();
        // Only the start value 8080 or the two values the writer sets may ever appear.
        EXPECT_TRUE(transport == 8080 || transport == 30000 || transport == 30001);
        std::string sock = node.getPeerSock();
        EXPECT_TRUE(sock == "" || sock == paths[0] || sock == paths[1]) << sock;
    }
    writer.join();
}
