// Another local user listens where the client's server is reached: on the
// other loopback address of its port, or on the local row's port itself,
// with her own certificate followed by the client's (which every local user
// can read), or with the client's own pair. A real headless chromium given
// the client's options, and the probe, send her no request at all: she sees
// a handshake at most.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Certificate.h"
#include "ConfigManager.h"
#include "HttpProbe.h"
#include "Ipv6Localhost.h"
#include "ManagerHome.h"
#include "RecordingProgram.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using testsupport::RecordingProgram;
using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::Loopback;
using testsupport::ServerCertificate;
using testsupport::TlsTestServer;

using Requests = std::vector<std::string>;

namespace {

const std::string kToken = "5quatted-t0ken";
constexpr uid_t kNobody = 65534;

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

class Squatter : public testing::Test {
protected:
    void SetUp() override {
        // "localhost" names ::1 as well, as on a standard machine.
        ASSERT_EQ(testsupport::localhostIsIpv6Too(), "");
        ASSERT_TRUE(manager->initconfig());
        ensure_certificate_files(manager->keyPath(), manager->certificatePath());
    }

    testsupport::ManagerHome home;
    ConfigManager* manager = home.manager();
};

TEST_F(Squatter, OnTheOtherLoopbackAddressSheGetsNoRequest) {
    TlsTestServer own(200);
    TlsTestServer squatter(200, ServerCertificate::ForeignChainedToClient, own.port(), Loopback::V6);
    EXPECT_TRUE(test_http_server("localhost", own.port(), "version", true));

    RecordingProgram browser("browser", testsupport::kLoadsPageHeadless);
    ASSERT_TRUE(manager->run_browser(kToken, own.port(), false, browser.path()));
    ASSERT_TRUE(browser.waitForCalls(1));
    ASSERT_EQ(browser.loadedPages(1).size(), 1u);

    EXPECT_TRUE(holds(own.requests(), "GET /version HTTP/1.1"));
    EXPECT_TRUE(holds(own.requests(), "GET /?tkn=" + kToken + " HTTP/1.1"));
    EXPECT_EQ(squatter.requests(), Requests{});
}

// The row's port changed while its server ran, or another user took it: the
// running state finds no server of the client's there and opens no browser.
// She may serve a certificate of her own followed by the client's, or, as
// the owner of a host the client started a server on, the client's own
// certificate and key.
TEST_F(Squatter, HoldingTheLocalRowsPortSheGetsNoRequest) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TlsTestServer>()> squatter;
    };
    const std::vector<Case> cases = {
        {"her certificate chained to the client's",
         [] { return std::make_unique<TlsTestServer>(200, ServerCertificate::ForeignChainedToClient); }},
        {"the client's own pair, as another uid", [] { return std::make_unique<TlsTestServer>(200, kNobody, 0); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TlsTestServer> squatter = c.squatter();
        ConnectNode node("tester", "127.0.0.1", squatter->port());
        RecordingProgram browser("browser", testsupport::kLoadsPageHeadless);
        node.setBrowserMethod(false);
        node.setBrowserPath(browser.path());
        EventPipes pipes;

        manager->Server_Stat_Handle("tester", "127.0.0.1", &node, kToken, STAT_RUNNING, "", "", "", "");

        const std::vector<std::string> events = pipes.events();
        // A browser the state did start gets its page load, so that what it sent her counts.
        if (holds(events, "SUCCESS 127.0.0.1打开浏览器") && browser.waitForCalls(1)) browser.loadedPages(1);
        EXPECT_EQ(squatter->requests(), Requests{}) << c.what;
        EXPECT_EQ(events,
                  (std::vector<std::string>{"ERROR 127.0.0.1隧道创建失败", "UPDATESTAT UNCONNECTED tester@127.0.0.1"}))
            << c.what;
        EXPECT_TRUE(browser.calls().empty()) << c.what;
    }
}

// Her port is "not answering" before anything is sent to it: no wget, one
// error line naming the port and her uid.
TEST_F(Squatter, AProbeOfAnotherUsersPortAsksHerNothing) {
    TlsTestServer squatter(200, kNobody, 0);
    LogTail tail;
    EXPECT_FALSE(test_http_server("localhost", squatter.port(), "version", true));
    EXPECT_EQ(squatter.requests(), Requests{});
    const std::string held = "[LOG_LEVEL_ERROR] test_http_server: port " + std::to_string(squatter.port()) +
                             " is held by another user, uid " + std::to_string(kNobody);
    const std::vector<std::string> lines = tail.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.find(held) != std::string::npos; }),
              1);
}
