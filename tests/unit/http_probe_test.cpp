// test_http_server with wget against small TLS servers.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "HttpProbe.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "ScopedVariable.h"
#include "TestSupport.h"
#include "TlsTestServer.h"

using testsupport::LogTail;
using testsupport::ServerCertificate;
using testsupport::SilentListener;
using testsupport::TlsTestServer;

namespace {

int linesWith(const LogTail& tail, const std::string& text) {
    int count = 0;
    for (const std::string& line : tail.lines()) count += line.find(text) != std::string::npos;
    return count;
}

}  // namespace

class HttpProbe : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.manager()->initconfig()); }

    testsupport::ManagerHome home;
};

TEST_F(HttpProbe, TellsA200FromA404AndFromAClosedPort) {
    int savedLevel = logLevel.load();
    logLevel = 1;
    TlsTestServer answering(200), missing(404);
    struct Case {
        int port;
        bool answered;
        int errorLines;
        int debugLines;
    } cases[] = {
        {answering.port(), true, 0, 1},
        {missing.port(), false, 1, 1},
        {testsupport::closedPort(), false, 0, 0},
    };
    for (const Case& c : cases) {
        LogTail tail;
        EXPECT_EQ(test_http_server("localhost", c.port, "version", true), c.answered) << c.port;
        EXPECT_EQ(linesWith(tail, "[LOG_LEVEL_ERROR] test_http_server:"), c.errorLines) << c.port;
        EXPECT_EQ(linesWith(tail, "[LOG_LEVEL_DEBUG] test_http_server:"), c.debugLines) << c.port;
    }
    EXPECT_EQ(answering.requests(), std::vector<std::string>{"GET /version HTTP/1.1"});
    LogTail tail;
    test_http_server("localhost", missing.port(), "version", true);
    EXPECT_EQ(linesWith(tail, "[LOG_LEVEL_ERROR] test_http_server:  HTTP/1.1 404 Not Found"), 1);
    logLevel = savedLevel;
}

// The port may change hands while the probe asks: an answer counts only when
// the user's own socket holds the port once it has come. wget is a stand-in
// that answers 200 whoever listens, as a listener gone since would have.
TEST_F(HttpProbe, AnAnswerCountsOnlyWhileTheUsersOwnSocketHoldsThePort) {
    testsupport::TempDir bin;
    testsupport::writeFile(bin.file("wget"), "#!/bin/sh\necho '  HTTP/1.1 200 OK'\n", 0755);
    testsupport::ScopedVariable path("PATH", bin.path() + ":" + std::getenv("PATH"));
    SilentListener own;
    EXPECT_TRUE(test_http_server("localhost", own.port(), "version", true));
    LogTail tail;
    EXPECT_FALSE(test_http_server("localhost", testsupport::closedPort(), "version", true));
    EXPECT_EQ(linesWith(tail, "answered, but no socket of the user's listens there"), 1);
}

// Another user may listen on the port: a server without the client's own
// certificate never gets the request, whatever it would answer.
TEST_F(HttpProbe, OnlyAServerWithTheClientsCertificateIsAsked) {
    TlsTestServer own(200), foreign(200, ServerCertificate::Foreign);
    EXPECT_TRUE(test_http_server("localhost", own.port(), "version", true));
    EXPECT_FALSE(test_http_server("localhost", foreign.port(), "version", true));
    EXPECT_EQ(own.requests(), std::vector<std::string>{"GET /version HTTP/1.1"});
    EXPECT_EQ(foreign.requests(), std::vector<std::string>{});
}

// wget alone would wait 900 s for each of its 20 tries: the GUI thread and
// the watchers probe.
TEST_F(HttpProbe, APortThatNeverAnswersIsNoServerWithinSeconds) {
    SilentListener silent;
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(test_http_server("localhost", silent.port(), "version", true));
    // Far above the probe's own 4 s time-out on a loaded machine, far below wget's 900 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}
