// A row deleted while its open runs, against the ssh test host: the open ends
// at its next step, without tunnel, success, browser, watcher or question,
// and a tunnel it already made is killed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "ConfigManager.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "TableItem.h"
#include "TestHost.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

using namespace testsupport;
using namespace std::chrono_literals;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);

namespace {

class DeletedRowOpen : public TunnelTest {
protected:
    // The open's last state, on a worker of its own that holds the record's
    // reader lock, as a row's open reaches it with the server running.
    void startOpen(ConnectNode* node, const std::string& hashkey) {
        worker = std::thread([this, node, hashkey] {
            ReadLock lock(node);
            manager->Server_Stat_Handle(node->getUser(), node->getHostname(), node, "tkn", STAT_RUNNING, hashkey,
                                        "", "", "");
            ended = true;
        });
    }
    void TearDown() override {
        if (worker.joinable()) {
            waitUntil([&] { return ended.load(); }, 120s);
            worker.join();
        }
        TunnelTest::TearDown();
    }

    RowArea area;
    EventRecorder events;
    RecordingProgram browser;
    std::thread worker;
    std::atomic<bool> ended{false};
};

}  // namespace

TEST_F(DeletedRowOpen, EndsAtItsNextStepAndLeavesNoTunnel) {
    const TestHost& host = testHost();
    struct Case {
        const char* name;
        // Deleted once the tunnel's ssh runs, before its server answers; else before the tunnel is made.
        bool afterTunnel;
    } cases[] = {{"deletedbeforetunnel", false}, {"deletedaftertunnel", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ended = false;
        ConnectNode* node = hostRecord(host, Login::PlainKey, "", dir.file("known_hosts"));
        node->setBrowserMethod(false);
        node->setBrowserPath(browser.path());
        const std::string id = node->getUser() + "@" + node->getHostname();
        TableItem* row = manager->Add_Table_Item(id, node);
        ASSERT_NE(row, nullptr);
        const std::string sock = ConfigManager::serverSocketPath(host.user(), c.name);
        std::filesystem::create_directories(sock.substr(0, sock.rfind('/')));
        std::unique_ptr<TlsTestServer> server;
        if (!c.afterTunnel) server = std::make_unique<TlsTestServer>(200, sock);
        const long from = logFileSize();
        startOpen(node, c.name);
        const std::string forward = forwardOf(node, sock);
        if (c.afterTunnel) {
            ASSERT_TRUE(waitUntil([&] { return !tunnelProcesses(forward).empty(); }, 60s));
        } else {
            ASSERT_TRUE(waitUntil([&] { return logLinesWith("start run tunnel threadid:", from) == 1; }, 30s));
        }
        TableItem::delete_item_callback(nullptr, row);
        const size_t linesAtDelete = events.lines().size();
        // Answering now, the server would let an open that went on succeed.
        if (c.afterTunnel) server = std::make_unique<TlsTestServer>(200, sock);
        ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 60s));
        worker.join();
        EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forward).empty(); }, 60s));
        EXPECT_TRUE(browser.calls().empty());
        std::vector<EventRecorder::Line> lines = events.lines();
        for (size_t n = linesAtDelete; n < lines.size(); ++n) {
            EXPECT_FALSE(lines[n].choice) << lines[n].text;
            EXPECT_EQ(lines[n].text.find("隧道连接成功"), std::string::npos) << lines[n].text;
        }
        EXPECT_FALSE(manager->closefd(id));
        ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport());
    }
}
