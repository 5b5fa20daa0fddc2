// The edit form's offer to clear a tunnel, against a real tunnel to the ssh
// test host: "清理" closes its stream and kills its ssh, "取消" keeps it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "ConfigManager.h"
#include "Custom_Choice.h"
#include "Custom_Spinner.h"
#include "Custom_Window.h"
#include "DialogDriver.h"
#include "EditPage.h"
#include "FormWidgets.h"
#include "GuiEvents.h"
#include "HttpProbe.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "TableItem.h"
#include "TestHost.h"
#include "TlsTestServer.h"
#include "TunnelFixtures.h"

using namespace testsupport;
using namespace std::chrono_literals;

static auto* const hostEnvironment = testing::AddGlobalTestEnvironment(new TestHostEnvironment);

namespace {

class EditFormTunnel : public ::testing::Test {
protected:
    static void SetUpTestSuite() { startGui("Dark"); }
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        chmod(dir.path().c_str(), 0755);  // the test user's sshd must reach the socket here
    }

    // A tunnel of this process to a server that answers, as a connection attempt leaves it.
    ConnectNode* openTunnel(const std::string& sock) {
        ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
        node->setInstallMethod("SOURCES");
        home.manager()->Add_Table_Item(node->getUser() + "@" + node->getHostname(), node);
        EXPECT_TRUE(home.manager()->create_sshtunnel(node->getUser(), node->getHostname(), sock.c_str(), node, ""));
        EXPECT_TRUE(waitUntil([&] { return test_http_server("localhost", node->getTransport(), "version", true); },
                              15s));
        node->setPeerSock(sock);
        return node;
    }
    // A tunnel as a connection attempt leaves it: made, answering, watched, its row connected.
    ConnectNode* openWatchedTunnel(const std::string& sock) {
        ConnectNode* node = hostRecord(testHost(), Login::PlainKey);
        node->setInstallMethod("SOURCES");
        std::string id = node->getUser() + "@" + node->getHostname();
        home.manager()->Add_Table_Item(id, node)->update_statbutton("SUCCESS");
        ReadLock lock(node);
        EXPECT_TRUE(home.manager()->run_tunnel(node->getUser(), node->getHostname(), node, sock.c_str(), true, "")
                        .status);
        return node;
    }
    // The row's edit action, a new SSH port, OK, and the answer to the question.
    void changePort(ConnectNode* node, int answer) {
        EditPage* form = EditPage::getInstance("修改远程连接");
        form->Update_PageInfo(node);
        form->show();
        Custom_Window* window = shownWindow<Custom_Window>("修改远程连接");
        ASSERT_NE(window, nullptr);
        showWindow(window);
        clickLabelled(window, " 高级配置 ");
        typeInto(spinnerBeside(window, "port:"), "2222");
        answerWith = answer;
        Fl::add_timeout(0.02, answerQuestion, this);
        clickLabelled(window, "确定");
        Fl::remove_timeout(answerQuestion, this);
    }
    static void answerQuestion(void* data) {
        auto* self = static_cast<EditFormTunnel*>(data);
        if (auto* question = shownWindow<Custom_Choice>()) {
            self->asked = true;
            click(self->answerWith == 0 ? question->button0 : question->button1);
            return;
        }
        Fl::repeat_timeout(0.02, answerQuestion, data);
    }

    ManagerHome home{"alice"};
    RowArea area;
    EventPipes pipes;
    TempDir dir;
    bool asked = false;
    int answerWith = 1;
};

}  // namespace

TEST_F(EditFormTunnel, ClearingClosesTheStreamAndKillsTheTunnel) {
    const std::string sock = dir.file("server.sock");
    TlsTestServer server(200, sock);
    ConnectNode* node = openTunnel(sock);
    const std::string id = node->getUser() + "@" + node->getHostname();
    ASSERT_EQ(tunnelProcesses(forwardOf(node, sock)).size(), 1u);
    changePort(node, 0);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
    EXPECT_FALSE(home.manager()->closefd(id));
    EXPECT_EQ(pipes.events(), std::vector<std::string>{"INFO " + node->getHostname() + "清理隧道进程"});
    EXPECT_EQ(node->getPort(), 2222);
}

TEST_F(EditFormTunnel, CancellingKeepsTheTunnel) {
    const std::string sock = dir.file("kept.sock");
    TlsTestServer server(200, sock);
    ConnectNode* node = openTunnel(sock);
    const std::string id = node->getUser() + "@" + node->getHostname();
    std::vector<int> before = tunnelProcesses(forwardOf(node, sock));
    ASSERT_EQ(before.size(), 1u);
    changePort(node, 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(node->getPort(), 2222);
    EXPECT_TRUE(pipes.events().empty());
    EXPECT_EQ(tunnelProcesses(forwardOf(node, sock)), before);
    EXPECT_TRUE(test_http_server("localhost", node->getTransport(), "version", true));
    EXPECT_TRUE(home.manager()->closefd(id));
    ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), node->getTransport());
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
}

// The cleared tunnel's row is no longer connected, and its watcher lets it
// go without asking whether to reopen it.
TEST_F(EditFormTunnel, ClearingLeavesTheRowUnconnectedAndItsWatcherAsksNothing) {
    const std::string sock = dir.file("watched.sock");
    TlsTestServer server(200, sock);
    ConnectNode* node = openWatchedTunnel(sock);
    const std::string id = node->getUser() + "@" + node->getHostname();
    long from = logFileSize();
    changePort(node, 0);
    EXPECT_TRUE(asked);
    TableItem* row = home.manager()->Find_Item(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::string(row->child(0)->tooltip()), "未连接");
    EXPECT_TRUE(waitUntil([&] { return tunnelProcesses(forwardOf(node, sock)).empty(); }, 30s));
    // Before its next probe, 10 s on at most, the watcher finds its tunnel gone.
    EXPECT_TRUE(waitUntil([&] { return logLinesWith("tunnel watch released id:" + id, from) == 1; }, 40s));
    EXPECT_TRUE(pipes.choices().empty());
    EXPECT_EQ(pipes.events(), std::vector<std::string>{"INFO " + node->getHostname() + "清理隧道进程"});
}

// A kill that could not end the tunnel (its process cannot be read, and it
// holds the old port) is told, and the row keeps the state it had.
TEST_F(EditFormTunnel, AKillThatFailsIsToldAndLeavesTheRowAsItWas) {
    const std::string sock = dir.file("held.sock");
    TlsTestServer server(200, sock);
    ConnectNode* node = openTunnel(sock);
    const std::string id = node->getUser() + "@" + node->getHostname();
    const int oldPort = node->getTransport();
    TableItem* row = home.manager()->Find_Item(id);
    ASSERT_NE(row, nullptr);
    row->update_statbutton("SUCCESS");
    std::vector<int> tunnel = tunnelProcesses(forwardOf(node, sock));
    ASSERT_EQ(tunnel.size(), 1u);
    {
        HiddenProcess hidden(tunnel[0]);
        ASSERT_TRUE(hidden.hidden());
        changePort(node, 0);
    }
    EXPECT_TRUE(asked);
    EXPECT_EQ(std::string(row->child(0)->tooltip()), "连接成功");
    EXPECT_EQ(pipes.events(), (std::vector<std::string>{"INFO " + node->getHostname() + "清理隧道进程",
                                                       "ERROR " + node->getHostname() + "隧道进程清理失败"}));
    EXPECT_TRUE(processRuns(tunnel[0]));
    EXPECT_TRUE(ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), oldPort));
}
