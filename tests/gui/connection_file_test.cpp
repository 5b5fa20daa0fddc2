/*
 * These tests drive ConfigManager against the connection file in a fresh home, through the rows in
 * ItemLists. readconfigdata reads the file block by block into one TableItem row per accepted
 * block, and Update_ConfigFile writes one block per row back out. A start-up adds the local row
 * first and then reads the file, so the file's local block updates that row instead of adding a
 * new one. In these tests readconfigdata returns true where the file held no local block, and
 * false where it held one or could not be read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <thread>

#include "ConfigManager.h"
#include "FieldCheck.h"
#include "FileSizeLimit.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "TableItem.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::ManagerHome;
using testsupport::readFile;
using testsupport::RowArea;
using testsupport::writeFile;

namespace {

class ConnectionFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(manager->initconfig()); }

    // What the connection page does at start-up: the local row first, then the file.
    ConnectNode* addLocalRow(int transport) {
        // The local row uses the home's user at 127.0.0.1. Passing 0 as the transport shows
        // whether the file's Transport value takes over.
        auto* local = new ConnectNode(home.user(), "127.0.0.1", transport);
        local->setInstallMethod("SOURCES");
        manager->Add_Table_Item(home.user() + "@127.0.0.1", local);
        return local;
    }
    // A fresh row list, as a refresh or the next start builds it.
    void dropRows() {
        // Removing each row from the scroll and clearing the list leaves readconfigdata nothing to
        // match, as on a fresh start.
        for (TableItem* item : ItemLists) area.scroll->remove(item);
        ItemLists.clear();
    }
    // at() fails loudly on a row that is not there, instead of reading past the end of the list.
    ConnectNode* node(size_t row) { return ItemLists.at(row)->getNode(); }

    ManagerHome home{"alice"};
    RowArea area;
    ConfigManager* manager = home.manager();
};

// This is the block that addLocalRow(41234) writes. With both flags true and no options, it has no
// DownloadPath, BrowserPath, RSAPath or OtherOptions line.
const char* const kLocalBlock =
    "Host 127.0.0.1\n"
    "  HostName 127.0.0.1\n"
    "  User alice\n"
    "  InstallMethod SOURCES\n"
    "  IsDefaultBrowser true\n"
    "  IsPasswdAut true\n"
    "  Port 22\n"
    "  Transport 41234\n"
    "  Compression false\n"
    "  X11 false\n";

// getline strips the '\n' but keeps any '\r', so hasControlChars still sees a stray carriage
// return.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A flag line agrees with the path line that must follow it exactly when the flag is false.
bool flagAgreesWithPath(const std::vector<std::string>& lines, const std::string& flagKey,
                        const std::string& pathKey) {
    // For example, "  IsDefaultBrowser false" followed by "  BrowserPath /x" agrees. A true flag
    // followed by a path line disagrees, and so does a false flag with no path line after it.
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 is a prefix test. Lines that do not start with the flag key are
        // skipped.
        if (lines[i].rfind("  " + flagKey + " ", 0) != 0) continue;
        bool pathFollows = i + 1 < lines.size() && lines[i + 1].rfind("  " + pathKey + " ", 0) == 0;
        if ((lines[i] == "  " + flagKey + " false") != pathFollows) return false;
    }
    return true;
}

}  // namespace

TEST_F(ConnectionFile, FirstStartWritesTheLocalBlock) {
    addLocalRow(41234);
    // The file is empty after initconfig, so no local block is found and the call returns true.
    ASSERT_TRUE(manager->readconfigdata());
    ASSERT_EQ(ItemLists.size(), 1u);
    manager->Update_ConfigFile();
    EXPECT_EQ(readFile(home.connectionFile()), kLocalBlock);
}

TEST_F(ConnectionFile, LaterStartUpdatesTheLocalRecord) {
    writeFile(home.connectionFile(),
              "Host 127.0.0.1\n  HostName 127.0.0.1\n  User alice\n  InstallMethod LOCAL\n"
              "  DownloadPath /pkgs\n  Transport 45678\n  Compression true\n");
    ConnectNode* local = addLocalRow(0);
    EXPECT_FALSE(manager->readconfigdata());
    ASSERT_EQ(ItemLists.size(), 1u);
    // The file's 45678 replaces the 0 the row was built with. Port, which the block leaves out,
    // keeps its default of 22.
    EXPECT_EQ(local->getTransport(), 45678);
    EXPECT_EQ(local->getInstallMethod(), "LOCAL");
    EXPECT_EQ(local->getDownloadPath(), "/pkgs");
    EXPECT_TRUE(local->getCompressStat());
    EXPECT_EQ(local->getPort(), 22);
}

TEST_F(ConnectionFile, LocalUserElsewhereOrOtherUserLocallyGetRowsOfTheirOwn) {
    writeFile(home.connectionFile(),
              "Host localhost\n  HostName localhost\n  User alice\n"
              "Host 127.0.0.1\n  HostName 127.0.0.1\n  User bob\n  Transport 40001\n");
    ConnectNode* local = addLocalRow(41234);
    // Neither block is the local identity: one has another host name for the same machine, the
    // other another user. So each gets a row, and the local row keeps 41234.
    EXPECT_TRUE(manager->readconfigdata());
    ASSERT_EQ(ItemLists.size(), 3u);
    EXPECT_EQ(ItemLists[1]->getid(), "alice@localhost");
    EXPECT_EQ(ItemLists[2]->getid(), "bob@127.0.0.1");
    EXPECT_EQ(node(2)->getTransport(), 40001);
    EXPECT_EQ(local->getTransport(), 41234);
}

TEST_F(ConnectionFile, EveryFieldSurvivesWriteAndRead) {
    addLocalRow(41234);
    auto* full = new ConnectNode("bob", "dev.example", 8080);
    full->setInstallMethod("LOCAL");
    full->setDownloadPath("/home/alice/my packages");
    full->setBrowserMethod(false);
    full->setBrowserPath("/usr/bin/chromium");
    full->setRSAMethod(false);
    full->setRSAPath("/home/alice/.ssh/id ed25519");
    full->setPort(2222);
    full->setTransport(40000);
    full->setZip(true);
    full->setX11(true);
    full->setOtherparm("-o ServerAliveInterval=5 -v");
    // Arch and the peer socket never reach the file, so after the read below they come back empty.
    full->setArch("x86_64");
    full->setPeerSock("/tmp/s.sock");
    manager->Add_Table_Item("bob@dev.example", full);
    manager->Update_ConfigFile();
    const std::string written = readFile(home.connectionFile());
    EXPECT_EQ(written, std::string(kLocalBlock) +
                           "Host dev.example\n"
                           "  HostName dev.example\n"
                           "  User bob\n"
                           "  InstallMethod LOCAL\n"
                           "  DownloadPath /home/alice/my packages\n"
                           "  IsDefaultBrowser false\n"
                           "  BrowserPath /usr/bin/chromium\n"
                           "  IsPasswdAut false\n"
                           "  RSAPath /home/alice/.ssh/id ed25519\n"
                           "  Port 2222\n"
                           "  Transport 40000\n"
                           "  Compression true\n"
                           "  X11 true\n"
                           "  OtherOptions -o ServerAliveInterval=5 -v\n");

    dropRows();
    addLocalRow(0);
    EXPECT_FALSE(manager->readconfigdata());
    ASSERT_EQ(ItemLists.size(), 2u);
    ConnectNode* back = node(1);
    // The read builds a new record rather than finding the one written, since the rows were
    // dropped.
    EXPECT_NE(back, full);
    EXPECT_EQ(back->getUser(), "bob");
    EXPECT_EQ(back->getHostname(), "dev.example");
    EXPECT_EQ(back->getInstallMethod(), "LOCAL");
    EXPECT_EQ(back->getDownloadPath(), "/home/alice/my packages");
    EXPECT_FALSE(back->getBrowserStat());
    EXPECT_EQ(back->getBrowserPath(), "/usr/bin/chromium");
    EXPECT_FALSE(back->getRSAStat());
    EXPECT_EQ(back->getRSAPath(), "/home/alice/.ssh/id ed25519");
    EXPECT_EQ(back->getPort(), 2222);
    EXPECT_EQ(back->getTransport(), 40000);
    EXPECT_TRUE(back->getCompressStat());
    EXPECT_TRUE(back->getX11Stat());
    EXPECT_EQ(back->getOtherParms(), "-o ServerAliveInterval=5 -v");
    EXPECT_EQ(back->getArch(), "");
    EXPECT_EQ(back->getPeerSock(), "");
    EXPECT_EQ(node(0)->getTransport(), 41234);

    manager->Update_ConfigFile();
    // A second write from the read-back rows gives the same bytes as the first.
    EXPECT_EQ(readFile(home.connectionFile()), written);
}

TEST_F(ConnectionFile, ValuesTheWriterOmitsAreLost) {
    auto* record = new ConnectNode("bob", "dev.example", 8080);
    record->setInstallMethod("SOURCES");
    // Both flags keep their default of true, so the writer leaves out the path lines and the paths
    // are gone after the read.
    record->setDownloadPath("/pkgs");
    record->setBrowserPath("/usr/bin/chromium");
    record->setRSAPath("/k");
    manager->Add_Table_Item("bob@dev.example", record);
    manager->Update_ConfigFile();
    const std::string written = readFile(home.connectionFile());
    for (const char* key : {"DownloadPath", "BrowserPath", "RSAPath", "OtherOptions"})
        EXPECT_EQ(written.find(key), std::string::npos) << key;

    dropRows();
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 1u);
    EXPECT_EQ(node(0)->getDownloadPath(), "");
    EXPECT_EQ(node(0)->getBrowserPath(), "");
    EXPECT_EQ(node(0)->getRSAPath(), "");
}

TEST_F(ConnectionFile, EmptyInstallMethodRoundTrips) {
    manager->Add_Table_Item("bob@dev.example", new ConnectNode("bob", "dev.example", 8080));
    manager->Update_ConfigFile();
    // An empty method is written as the key with a trailing space and nothing after it. It reads
    // back as empty.
    EXPECT_NE(readFile(home.connectionFile()).find("\n  InstallMethod \n  IsDefaultBrowser true\n"),
              std::string::npos);
    dropRows();
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 1u);
    EXPECT_EQ(node(0)->getInstallMethod(), "");
}

TEST_F(ConnectionFile, NetworkIsReadAsSourcesAndStoredSo) {
    writeFile(home.connectionFile(), "Host h\n  HostName h\n  User bob\n  InstallMethod NETWORK\n");
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 1u);
    // NETWORK is read as SOURCES, so the next write stores SOURCES.
    EXPECT_EQ(node(0)->getInstallMethod(), "SOURCES");
    manager->Update_ConfigFile();
    EXPECT_NE(readFile(home.connectionFile()).find("  InstallMethod SOURCES\n"), std::string::npos);
}

// One block per case, read into a record of its own.
TEST_F(ConnectionFile, ReaderLineTable) {
    struct Case {
        const char* lines;
        int port;
        bool browser;
        const char* method;
        const char* other;
    };
    // Columns: the expected port, browser flag, method and options. A tab between key and value is
    // not taken, while two spaces are. "2222abc" gives its leading 2222, and the last of two Port
    // lines wins. A single trailing "\r" is stripped but "\r\r" is not. TRUE is not true, an
    // unknown method reads as empty, and the double space inside OtherOptions is kept.
    const Case cases[] = {
        {"  Port 2222\n", 2222, true, "", ""},
        {"  Port  2222\n", 2222, true, "", ""},
        {"  Port\t2222\n", 22, true, "", ""},
        {"  Port 2222abc\n", 2222, true, "", ""},
        {"  Port -5\n", -5, true, "", ""},
        {"  Port 2222\n  Port 2223\n", 2223, true, "", ""},
        {"#  Port 2222\n  # Port 2223\n", 22, true, "", ""},
        {"\t Port 2222 \t\n", 2222, true, "", ""},
        {"  IsDefaultBrowser false\n", 22, false, "", ""},
        {"  IsDefaultBrowser false\r\n", 22, false, "", ""},
        {"  IsDefaultBrowser true\r\n", 22, true, "", ""},
        {"  IsDefaultBrowser true\r\r\n", 22, false, "", ""},
        {"  IsDefaultBrowser TRUE\n", 22, false, "", ""},
        {"  InstallMethod SOURCES\r\n", 22, true, "SOURCES", ""},
        {"  Port 2222 \r\n", 2222, true, "", ""},
        {"  InstallMethod UNKNOWN\n", 22, true, "", ""},
        {"  InstallMethod LOCAL\n", 22, true, "LOCAL", ""},
        {"  OtherOptions -o A=1  -C\n", 22, true, "", "-o A=1  -C"},
        {"  Colour red\n", 22, true, "", ""},
    };
    for (const Case& c : cases) {
        dropRows();
        writeFile(home.connectionFile(), std::string("Host h\n  HostName h\n  User bob\n") + c.lines);
        manager->readconfigdata();
        ASSERT_EQ(ItemLists.size(), 1u) << c.lines;
        EXPECT_EQ(node(0)->getPort(), c.port) << c.lines;
        EXPECT_EQ(node(0)->getBrowserStat(), c.browser) << c.lines;
        EXPECT_EQ(node(0)->getInstallMethod(), c.method) << c.lines;
        EXPECT_EQ(node(0)->getOtherParms(), c.other) << c.lines;
    }
}

TEST_F(ConnectionFile, BlocksWithoutUserOrHostNameAreDropped) {
    writeFile(home.connectionFile(),
              "  User early\n  HostName before.host\n"
              "Host a\n  HostName a.example\n"
              "Host b\n  User bob\n"
              "Host c\n  HostName c.example\n  User carol\n"
              "Host d\n  HostName d.example\n  User dave");
    // The lines before the first Host line form a block of their own. Blocks a and b lack a User
    // or a HostName and are dropped. The last block is read even without a final newline.
    EXPECT_TRUE(manager->readconfigdata());
    ASSERT_EQ(ItemLists.size(), 3u);
    EXPECT_EQ(ItemLists[0]->getid(), "early@before.host");
    EXPECT_EQ(ItemLists[1]->getid(), "carol@c.example");
    EXPECT_EQ(ItemLists[2]->getid(), "dave@d.example");
}

// ssh, scp and the event lines take user and host as they stand.
TEST_F(ConnectionFile, BlocksWithAnUnsafeUserOrHostAreRefusedWithALogLine) {
    // The NUL host is built with an explicit length of 5, since a plain literal would end at the
    // NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"-oProxyCommand=touch /tmp/x", "h.example"},
        {"a@b", "h.example"},
        {"x/y", "h.example"},
        {"de\rv", "h.example"},
        {"[dev", "h.example"},
        {"dev", std::string("::1\0x", 5)},
        {"dev", "fe80::1%eth0;id"},
        {"de\tv", "h.example"},
        {"dev\xff", "h.example"},
        {"dev", "-oProxyCommand=touch /tmp/x"},
        {"dev", "other@h.example"},
        {"dev", "x/y"},
        {"dev", "h.example:22"},
        {"dev", "h\xff"},
    };
    for (const auto& [user, host] : cases) {
        SCOPED_TRACE(printableField(user) + "@" + printableField(host));
        dropRows();
        writeFile(home.connectionFile(), "Host a\n  HostName a.example\n  User ann\nHost x\n  HostName " + host +
                                             "\n  User " + user + "\n  Port 23\nHost b\n  HostName b.example\n  User bob\n");
        LogTail tail;
        manager->readconfigdata();
        ASSERT_EQ(ItemLists.size(), 2u);
        EXPECT_EQ(ItemLists[0]->getid(), "ann@a.example");
        EXPECT_EQ(ItemLists[1]->getid(), "bob@b.example");
        int refusals = 0;
        for (const std::string& line : tail.lines())
            refusals += line.find("[LOG_LEVEL_ERROR] connection file block refused, unsafe user or host: user:" +
                                  printableField(user) + " host:" + printableField(host)) != std::string::npos;
        // The block is refused with exactly one log line: neither silently nor twice.
        EXPECT_EQ(refusals, 1);
    }
}

TEST_F(ConnectionFile, HostComesFromHostNameNotFromHost) {
    writeFile(home.connectionFile(), "Host alias\n  HostName real.example\n  User bob\n");
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 1u);
    EXPECT_EQ(node(0)->getHostname(), "real.example");
}

TEST_F(ConnectionFile, SameUserAndHostTwiceGiveTwoRows) {
    writeFile(home.connectionFile(),
              "Host h\n  HostName h\n  User bob\n  Port 1\nHost h\n  HostName h\n  User bob\n  Port 2\n");
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 2u);
    // Duplicate ids are not merged. Each block keeps its own row and its own port, 1 and 2.
    EXPECT_EQ(ItemLists[0]->getid(), "bob@h");
    EXPECT_EQ(ItemLists[1]->getid(), "bob@h");
    EXPECT_EQ(node(0)->getPort(), 1);
    EXPECT_EQ(node(1)->getPort(), 2);
}

TEST_F(ConnectionFile, BadNumbersKeepTheValueAndLogOneLineEach) {
    writeFile(home.connectionFile(),
              "Host h\n  HostName h\n  User bob\n  Port many\n  Transport 99999999999\n"
              "Host g\n  HostName g\n  User bob\n  Port -2147483649\n  Transport 2147483647\n");
    LogTail tail;
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 2u);
    EXPECT_EQ(node(0)->getPort(), 22);
    // 99999999999 does not fit an int, so the record keeps 8080.
    EXPECT_EQ(node(0)->getTransport(), 8080);
    EXPECT_EQ(node(1)->getPort(), 22);
    // -2147483649 is one below the int range, so Port stays 22, while 2147483647 is the largest
    // int and is taken as it stands. The three bad values give three log lines.
    EXPECT_EQ(node(1)->getTransport(), 2147483647);
    int errors = 0;
    for (const std::string& line : tail.lines()) {
        if (line.find("[LOG_LEVEL_ERROR] create connectnode ") != std::string::npos) ++errors;
    }
    EXPECT_EQ(errors, 3);
}

TEST_F(ConnectionFile, AFailedLoadAddsNothing) {
    addLocalRow(41234);
    // Drops the trailing slash to put a plain file where the config directory stood, so the read
    // cannot open the connection file.
    ASSERT_EQ(testsupport::shell("rm -rf '" + home.configDir() + "' && touch '" + home.configDir().substr(0, home.configDir().size() - 1) + "' && echo done"), "done\n");
    EXPECT_FALSE(manager->readconfigdata());
    // The failed read adds no row beside the local one.
    EXPECT_EQ(ItemLists.size(), 1u);
}

TEST_F(ConnectionFile, ARewriteThatRunsOutOfSpaceKeepsTheOldFileByteForByte) {
    std::string old;
    for (const char* host : {"a.example", "b.example", "c.example"})
        old += std::string("Host ") + host + "\n  HostName " + host + "\n  User bob\n  Port 2222\n";
    writeFile(home.connectionFile(), old);
    manager->readconfigdata();
    ASSERT_EQ(ItemLists.size(), 3u);
    node(1)->setOtherparm("-C");
    // The old file is 3 blocks of 15 + 21 + 11 + 12 = 59 bytes, which is 177 in all. Any rewrite
    // passes the 100-byte limit and fails partway.
    ASSERT_TRUE(testsupport::runUnderFileSizeLimit(100, [this] { manager->Update_ConfigFile(); }));
    EXPECT_EQ(readFile(home.connectionFile()), old);
    // Only these two names remain, so the failed write left no partial or extra file beside the
    // old one.
    EXPECT_EQ(testsupport::namesIn(home.configDir()), (std::vector<std::string>{".config", "remote-config"}));
}

// Each text field in turn holds a value that would forge a block of its own.
TEST_F(ConnectionFile, AValueWithALineBreakWritesNoLineOfItsOwn) {
    // This value holds a newline that would start a Host block of its own, and ends in a carriage
    // return.
    const std::string forged = "-v\nHost evil\n  HostName evil.example\n  User mallory\r";
    struct Case {
        const char* key;
        std::function<ConnectNode*()> make;
        // Null for user and host: whether such a row loads at all is the reader's call.
        std::function<std::string(ConnectNode*)> readBack;
    };
    auto record = [](std::function<void(ConnectNode*)> set) {
        return [set] {
            auto* made = new ConnectNode("bob", "dev.example", 8080);
            made->setInstallMethod("LOCAL");
            // Both flags are false, so the path lines are written and a forged path can reach the
            // file.
            made->setBrowserMethod(false);
            made->setRSAMethod(false);
            set(made);
            return made;
        };
    };
    const Case cases[] = {
        {"OtherOptions", record([&](ConnectNode* n) { n->setOtherparm(forged); }),
         [](ConnectNode* n) { return n->getOtherParms(); }},
        {"DownloadPath", record([&](ConnectNode* n) { n->setDownloadPath(forged); }),
         [](ConnectNode* n) { return n->getDownloadPath(); }},
        {"BrowserPath", record([&](ConnectNode* n) { n->setBrowserPath(forged); }),
         [](ConnectNode* n) { return n->getBrowserPath(); }},
        {"RSAPath", record([&](ConnectNode* n) { n->setRSAPath(forged); }),
         [](ConnectNode* n) { return n->getRSAPath(); }},
        {"User", [&] { return new ConnectNode("bob" + forged, "dev.example", 8080); }, nullptr},
        {"HostName", [&] { return new ConnectNode("bob", "dev.example" + forged, 8080); }, nullptr},
    };
    for (const Case& c : cases) {
        dropRows();
        // A fresh start: the case before left a refused block to keep.
        ASSERT_TRUE(manager->initconfig());
        ConnectNode* made = c.make();
        manager->Add_Table_Item(made->getUser() + "@" + made->getHostname(), made);
        LogTail tail;
        manager->Update_ConfigFile();
        const std::vector<std::string> lines = linesOf(readFile(home.connectionFile()));
        auto isHead = [](const std::string& line) { return line.rfind("Host ", 0) == 0; };
        // Exactly one Host line shows that the newline did not turn into a second block.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), isHead), 1) << c.key;
        for (const std::string& line : lines) EXPECT_FALSE(hasControlChars(line)) << c.key;
        // Each dropped field is named in the log by its key.
        EXPECT_NE(tail.text().find("control characters dropped from " + std::string(c.key)), std::string::npos)
            << c.key;

        dropRows();
        manager->readconfigdata();
        for (TableItem* item : ItemLists) EXPECT_NE(item->getNode()->getHostname(), "evil.example") << c.key;
        if (c.readBack) {
            ASSERT_EQ(ItemLists.size(), 1u) << c.key;
            // The value comes back with its control characters removed, and nothing else changed.
            EXPECT_EQ(c.readBack(node(0)), dropControlChars(forged)) << c.key;
        }
    }
}

// The writer stores values without control characters: a block that differs
// from the local identity only by them is the local block from its first
// rewrite on, a user or host of nothing else is no row, and an option of
// nothing else no line. The load must read them so from the start, or the
// next start reads another file than the one written.
TEST_F(ConnectionFile, AFileWithControlCharactersReadsAsItsRewrite) {
    const std::string cases[] = {
        "Host 127.0.0.1\n  HostName 127.0.0.1\n  User ali\x01" "ce\n  Transport 40001\n",
        "Host 127.0.0.1\n  HostName 127.0.0.1\r\n  User alice\n  Transport 40002\n",
        "Host 127.0.0.1\n  HostName 127.0\x7f.0.1\n  User alice\x1b\n  Transport 40003\n",
        "Host 127.0.0.1\n  HostName 127.0.0.1 \x01\n  User alice  \x02\n  Transport 40004\n",
        "Host x\n  HostName \x01\n  User bob\n",
        "Host x\n  HostName x.example\n  User  \x02\n",
        "Host 127.0.0.1\n  HostName 127.0.0.1\n  User alice\n  OtherOptions \x03 \x04\n",
    };
    for (const std::string& block : cases) {
        // Each case follows the local block, so one load, rewrite and load again sees how it
        // settles against the local row.
        writeFile(home.connectionFile(), kLocalBlock + block);
        std::string rewrites[2];
        for (std::string& rewrite : rewrites) {
            dropRows();
            addLocalRow(0);
            manager->readconfigdata();
            manager->Update_ConfigFile();
            rewrite = readFile(home.connectionFile());
        }
        // The second rewrite must equal the first. A file that changes on each start means the
        // load read something the writer does not store.
        EXPECT_EQ(rewrites[1], rewrites[0]) << block;
        // Every case ends with the local row alone: it either merges into the local block or is
        // dropped.
        EXPECT_EQ(ItemLists.size(), 1u) << block;
    }
}

// A form may change a record while another thread rewrites the file: each
// block must still show one state of the record, never the flag of one and
// the path line of another.
TEST_F(ConnectionFile, EachBlockShowsOneStateOfItsRecord) {
    auto* record = new ConnectNode("bob", "dev.example", 8080);
    record->setBrowserPath("/usr/bin/chromium");
    record->setRSAPath("/k");
    manager->Add_Table_Item("bob@dev.example", record);
    std::atomic<bool> stop{false};
    // Flips both flags as fast as it can, so some rewrites run in the middle of a change.
    std::thread flipper([&] {
        for (bool value = false; !stop.load(); value = !value) {
            record->setBrowserMethod(value);
            record->setRSAMethod(value);
        }
    });
    int mixed = 0;
    for (int round = 0; round < 200; ++round) {
        manager->Update_ConfigFile();
        const std::vector<std::string> lines = linesOf(readFile(home.connectionFile()));
        if (!flagAgreesWithPath(lines, "IsDefaultBrowser", "BrowserPath") ||
            !flagAgreesWithPath(lines, "IsPasswdAut", "RSAPath"))
            ++mixed;
    }
    stop = true;
    flipper.join();
    EXPECT_EQ(mixed, 0);
}

// A file saved on another system ends each line with "\r\n".
TEST_F(ConnectionFile, ACrlfFileReadsAsItsBlocksAndARewriteKeepsThemAll) {
    const std::string lf = std::string(kLocalBlock) +
                           "Host dev.example\n  HostName dev.example\n  User bob\n  InstallMethod LOCAL\n"
                           "  DownloadPath /srv/pkgs\n  IsDefaultBrowser false\n  BrowserPath /usr/bin/chromium\n"
                           "  IsPasswdAut false\n  RSAPath /k\n  Port 2222\n  Transport 40001\n  Compression true\n"
                           "  X11 true\n  OtherOptions -C\n"
                           "Host 10.0.0.7\n  HostName 10.0.0.7\n  User carol\n  InstallMethod SOURCES\n"
                           "  IsDefaultBrowser true\n  IsPasswdAut true\n  Port 22\n  Transport 40002\n"
                           "  Compression false\n  X11 false\n";
    std::string crlf;
    // Turns each '\n' into "\r\n", so each line, the last one included, ends with a carriage
    // return.
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    writeFile(home.connectionFile(), crlf);
    addLocalRow(0);
    // The local block is recognised despite the "\r", so the row keeps its 41234 and the call
    // returns false.
    EXPECT_FALSE(manager->readconfigdata()) << "the local block was found";
    ASSERT_EQ(ItemLists.size(), 3u);
    EXPECT_EQ(node(0)->getTransport(), 41234);
    EXPECT_EQ(ItemLists[1]->getid(), "bob@dev.example");
    EXPECT_EQ(node(1)->getInstallMethod(), "LOCAL");
    EXPECT_EQ(node(1)->getBrowserPath(), "/usr/bin/chromium");
    EXPECT_FALSE(node(1)->getRSAStat());
    EXPECT_TRUE(node(1)->getX11Stat());
    EXPECT_EQ(node(1)->getOtherParms(), "-C");
    EXPECT_EQ(ItemLists[2]->getid(), "carol@10.0.0.7");
    manager->Update_ConfigFile();
    // The rewrite uses plain '\n' and matches the LF text byte for byte.
    EXPECT_EQ(readFile(home.connectionFile()), lf);
}

TEST_F(ConnectionFile, NamesSshAndScpTakeAreRowsThatRewritesKeep) {
    const std::string blocks =
        "Host dev.example.\n  HostName dev.example.\n  User bob\n"
        "Host fe80::1%eth0\n  HostName fe80::1%eth0\n  User carol\n";
    writeFile(home.connectionFile(), blocks);
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        dropRows();
        manager->readconfigdata();
        ASSERT_EQ(ItemLists.size(), 2u);
        EXPECT_EQ(ItemLists[0]->getid(), "bob@dev.example.");
        EXPECT_EQ(ItemLists[1]->getid(), "carol@fe80::1%eth0");
        manager->Update_ConfigFile();
    }
}

// A block the reader refuses is the user's connection all the same: no
// rewrite may erase it, whatever the other rows go through.
TEST_F(ConnectionFile, ARefusedBlockOutlivesEveryRewrite) {
    const std::string refusedBlocks[] = {
        "Host x\n  HostName h.example\n  User [dev\n  Port 23\n",
        std::string("Host x\n  HostName ::1") + '\0' + "x\n  User dev\n",
        "Host x\n  HostName h.example\n  User de\rv\n  # the user's own note\n\n  Port 23\n",
        // Before the first "Host" line: it must stay at the head.
        "  User -oProxyCommand=x\n  HostName h.example\n",
    };
    const std::string annBlock = "Host a.example\n  HostName a.example\n  User ann\n";
    for (const std::string& refused : refusedBlocks) {
        SCOPED_TRACE(printableField(refused));
        dropRows();
        writeFile(home.connectionFile(), refused + annBlock);
        auto keeps = [&](const char* step) {
            // The refused block must stay byte for byte at the head of the file, even with its
            // comment line and blank line.
            EXPECT_EQ(readFile(home.connectionFile()).substr(0, refused.size()), refused) << step;
        };
        // Start-up: no local block, so the file is rewritten at once.
        addLocalRow(41234);
        // The file holds no local block, so the call returns true and the start-up rewrite
        // follows.
        ASSERT_TRUE(manager->readconfigdata());
        manager->Update_ConfigFile();
        keeps("start-up");
        // Two rows: the local one and the good block after the refused one.
        ASSERT_EQ(ItemLists.size(), 2u);

        manager->Add_Table_Item("dan@d.example", new ConnectNode("dan", "d.example", 40001));
        manager->Update_ConfigFile();
        keeps("add");
        node(1)->setPort(2200);
        manager->Update_ConfigFile();
        keeps("edit");
        // After the add, the rows are the local one, the good block and the newly added one. This
        // deletes the good block's row, the one just edited.
        ItemLists[1]->delete_item();
        manager->Update_ConfigFile();
        keeps("delete");

        // The next start, or a refresh, reads the same file again.
        dropRows();
        addLocalRow(41234);
        EXPECT_FALSE(manager->readconfigdata());
        manager->Update_ConfigFile();
        keeps("next start");
        ASSERT_EQ(ItemLists.size(), 2u);
        // The second start reads back the added row in second place, after the local row.
        EXPECT_EQ(ItemLists[1]->getid(), "dan@d.example");
    }
}
