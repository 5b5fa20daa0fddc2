// Records whose user or host could reach ssh or scp as an option, another
// login, a local path or a forged event line: every operation that would
// build a command for them refuses, says so, and runs nothing.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConfigManager.h"
#include "FieldCheck.h"
#include "ManagerHome.h"
#include "ScopedVariable.h"
#include "TestSupport.h"

using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::readFile;
using testsupport::ScopedVariable;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Every refused operation must send this event first, before any event its caller adds.
const std::string kRefusedEvent = "ERROR 用户名或主机名含有不允许的字符，已拒绝执行";

// Counts lines holding part anywhere; used to demand exactly one refusal line.
int linesWith(const std::vector<std::string>& lines, const std::string& part) {
    int count = 0;
    for (const std::string& line : lines) count += line.find(part) != std::string::npos;
    return count;
}

// Counts only lines that begin with start: the refusal line quotes the field, so "INFO forged" may
// appear inside it but must never open a line.
int linesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
    int count = 0;
    for (const std::string& line : lines) count += line.compare(0, start.size(), start) == 0;
    return count;
}

class UnsafeTarget : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        // Every program a remote command could start notes its call in the canary file.
        for (const char* program : {"ssh", "scp", "ps"})
            writeFile(standIns.file(program), "#!/bin/sh\necho \"$0 $*\" >>" + canary() + "\n", 0755);
        // The package file exists so deploy has something to send.
        writeFile(package, "not a real package");
    }

    std::string canary() const { return standIns.file("canary"); }

    // The vector owns each record, so the pointer stays valid until the fixture ends, even as
    // later records are added.
    ConnectNode* record(const std::string& user, const std::string& host) {
        records.emplace_back(new ConnectNode(user, host, 40000));
        ConnectNode* node = records.back().get();
        node->setRSAMethod(true);
        node->setArch("x86_64");
        return node;
    }

    testsupport::ManagerHome home;
    TempDir standIns;
    ScopedVariable path{"PATH", standIns.path() + ":" + std::getenv("PATH")};
    std::string package = standIns.file("vireo-ide-server_0.1.5_x86_64.tar.gz");
    std::vector<std::unique_ptr<ConnectNode>> records;
};

}  // namespace

TEST_F(UnsafeTarget, NoCommandIsBuiltForAHostileUserOrHost) {
    // A field starting with a dash would reach ssh as an option; this one would make the proxy
    // command touch the canary.
    const std::string proxy = "-oProxyCommand=touch " + canary();
    // Each pair spoils one field with an option, a second login, a path separator, a newline that
    // could forge an event, high bytes, a leading bracket, or an embedded NUL that needs string
    // concatenation because a literal would end there.
    const std::pair<std::string, std::string> targets[] = {
        {proxy, "127.0.0.2"},
        {"dev", proxy},
        {"a@b", "127.0.0.2"},
        {"dev", "other@127.0.0.2"},
        {"x/y", "127.0.0.2"},
        {"dev", "x/y"},
        {"dev\nINFO forged", "127.0.0.2"},
        {"dev", "127.0.0.2\nUPDATESTAT SUCCESS dev@elsewhere"},
        {"dev\xff", "127.0.0.2"},
        {"dev", "h\xc3"},
        // scp would read "[dev@host:path" as a local file and write the key there.
        {"[dev", "127.0.0.2"},
        {"dev", std::string("::1") + '\0' + "x"},
    };
    ConfigManager* manager = home.manager();
    struct Operation {
        const char* name;
        std::function<void(ConnectNode*)> run;
        std::vector<std::string> laterEvents;  // what the caller says of the failure after the refusal
    };
    const Operation operations[] = {
        {"open",
         [&](ConnectNode* node) {
             pthread_rwlock_rdlock(&node->lock);
             manager->Open_Connect_Option(node, "pw");
             pthread_rwlock_unlock(&node->lock);
         },
         {}},
        {"ssh", [&](ConnectNode* node) { manager->sshpass_cmd("ssh", "'t' true", "pw", node); }, {}},
        {"scp", [&](ConnectNode* node) { manager->sshpass_cmd("scp", "/dev/null 't:/tmp/x'", "pw", node); }, {}},
        {"deploy",
         [&](ConnectNode* node) {
             // Deploy and the certificate copy each add their own failure event after the refusal,
             // as listed in laterEvents.
             manager->deploy_pkg(node->getUser(), node->getHostname(), node, "pw", "0.1.5", package);
         },
         {"INFO 部署服务拷贝文件失败"}},
        {"certificates",
         [&](ConnectNode* node) {
             manager->Command_Run_Server(node->getUser(), node->getHostname(), 0, "ab", false, node, "pw");
         },
         {"ERROR 拷贝证书失败"}},
        {"tunnel",
         [&](ConnectNode* node) {
             manager->create_sshtunnel(node->getUser(), node->getHostname(), "/s.sock", node, "pw");
         },
         {}},
        {"kill",
         [&](ConnectNode* node) { ConfigManager::kill_sshtunnel(node->getUser(), node->getHostname(), 40000); },
         {}},
        {"reported kill",
         [&](ConnectNode* node) {
             ConfigManager::killTunnelOrReport(node->getUser(), node->getHostname(), 40000);
         },
         {}},
        {"clear",
         [&](ConnectNode* node) {
             pthread_rwlock_rdlock(&node->lock);
             manager->Clear_Connect(node, "pw");
             pthread_rwlock_unlock(&node->lock);
         },
         {}},
    };
    // Every operation meets every target, with a fresh record, event capture and log tail for each
    // pair.
    for (const Operation& operation : operations) {
        for (const auto& [user, host] : targets) {
            SCOPED_TRACE(std::string(operation.name) + " user:" + printableField(user) + " host:" +
                         printableField(host));
            EventPipes pipes;
            LogTail log;
            operation.run(record(user, host));
            // The refusal event comes first, then only the caller's later events; nothing else may
            // be sent.
            std::vector<std::string> expected = {kRefusedEvent};
            expected.insert(expected.end(), operation.laterEvents.begin(), operation.laterEvents.end());
            EXPECT_EQ(pipes.events(), expected);
            EXPECT_EQ(readFile(canary()), "") << "a command ran";
            std::string refusal = "[LOG_LEVEL_ERROR] unsafe user or host refused, no command run: user:" +
                                  printableField(user) + " host:" + printableField(host);
            std::vector<std::string> lines = log.lines();
            // The refusal line quotes both fields through printableField and must appear exactly
            // once.
            EXPECT_EQ(linesWith(lines, refusal), 1);
            // Neither the log nor an event gets a line of the field's own.
            EXPECT_EQ(linesStartingWith(lines, "INFO forged"), 0);
            EXPECT_EQ(linesStartingWith(lines, "UPDATESTAT SUCCESS"), 0);
        }
    }
}
