// The package copy on this machine: what it copies is the file that was
// checked, and its sweep removes only what a copy left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ConfigManager.h"
#include "PackageCopy.h"
#include "ShellQuote.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

const std::string name = "vireo-ide-server_0.1.5_x86_64.tar.gz";
const std::string copyPrefix = "/tmp/vireo-ide-server-copy.";

bool exists(const std::string& path) {
    struct stat entry {};
    return lstat(path.c_str(), &entry) == 0;
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The user's package in "$p/a/pkgs", found by the lookup; then another user
// replaces a folder on its way with one of hers that holds her own program
// under the same name.
class SwappedFolder : public testing::Test {
protected:
    void prepare() {
        testsupport::shell("rm -rf " + q(parent.path()) + "/*");
        ASSERT_EQ(testsupport::shell("mkdir -p " + q(folder) + " " + q(theirs + "/pkgs") + " && echo checked > " +
                                     q(folder + "/" + name) + " && echo theirs > " + q(theirs + "/pkgs/" + name) +
                                     " && chown -R 65534 " + q(theirs) + " && echo ok"),
                  "ok\n");
        node.setDownloadPath(folder);
        ASSERT_EQ(ConfigManager::GetLocalPackage(&node, "x86_64", "/nonexistent"), name);
    }

    static std::string q(const std::string& text) { return shellQuote(text); }

    // The swaps another user could make once she may write the folder above.
    void swap(const std::string& how) {
        std::string swapped = how == "link"
                                  ? "mv " + q(folder) + " " + q(folder + ".moved") + " && ln -s " + q(theirs + "/pkgs") +
                                        " " + q(folder) + " && chown -h 65534 " + q(folder)
                                  : "mv " + q(parent.file("a")) + " " + q(parent.file("a.moved")) + " && mv " +
                                        q(theirs) + " " + q(parent.file("a"));
        ASSERT_EQ(testsupport::shell(swapped + " && echo ok"), "ok\n");
    }

    TempDir parent;
    const std::string folder = parent.file("a/pkgs");
    const std::string theirs = parent.file("theirs");
    const std::string package = folder + "/" + name;
    ConnectNode node{"dev", "127.0.0.2", 40000};
};

const char* const swaps[] = {"link", "folder"};

}  // namespace

// Swapped between the lookup and the copy, the folder's new content is never
// copied: the walk refuses her folder or link, and nothing is made.
TEST_F(SwappedFolder, TheLocalCopyIsTheCheckedPackageOrNothing) {
    for (const char* how : swaps) {
        SCOPED_TRACE(how);
        prepare();
        swap(how);
        LogTail log;
        LocalPackageCopy copy(package, name);
        const std::string copied = copy.path().empty() ? "nothing" : readFile(copy.path());
        EXPECT_TRUE(copied == "nothing" || copied == "checked\n") << copied;
        EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] package copy refuses " + package + ": "), std::string::npos)
            << log.text();
    }
}

// A remote row's scp sends the private copy made before anything else, never
// the path: a swap while the copy is on its way changes nothing sent, and the
// private copy is gone afterwards whether scp succeeded or not.
TEST_F(SwappedFolder, ScpSendsThePrivateCopyOfTheCheckedPackage) {
    struct Case {
        const char* how;
        bool scpSucceeds;
    };
    const Case cases[] = {{"link", true}, {"folder", true}, {"link", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.scpSucceeds ? ", scp succeeds" : ", scp fails"));
        prepare();
        std::string source;
        std::string sent;
        bool swapped = false;
        HostCommand run = [&](const std::string& program, const std::string& arguments) {
            cmd_out result;
            result.status = true;
            if (program == "ssh" && !swapped) {
                swap(c.how);
                swapped = true;
                result.output = copyPrefix + "AAAAAAAAAA\n";
            } else if (program == "scp") {
                // The source is the first word, quoted whole.
                source = arguments.substr(1, arguments.find('\'', 1) - 1);
                sent = exists(source) ? readFile(source) : "";
                result.status = c.scpSucceeds;
            }
            return result;
        };
        std::string copy = copyToHostPrivateDirectory(run, "dev", "127.0.0.2", package, name);
        EXPECT_EQ(copy.empty(), !c.scpSucceeds);
        EXPECT_EQ(source.rfind(copyPrefix, 0), 0u) << source;
        EXPECT_EQ(source.substr(source.rfind('/') + 1), name);
        EXPECT_EQ(sent, "checked\n");
        EXPECT_FALSE(exists(source.substr(0, source.rfind('/')))) << "the private copy is left behind";
    }
}

// Only a directory as the copy step makes it goes: the user's own, mode
// 0700, holding only its package file, nothing changed for ten minutes. A
// directory of the user's moved there under the name is someone's data: it
// stays, with one line that says which and why.
TEST(PackageCopySweep, RemovesOnlyWhatACopyLeft) {
    struct Case {
        const char* suffix;
        std::string make;  // run with $d the directory
        std::string why;   // empty: removed
    };
    const std::string file = "\"$d\"/" + name;
    const std::string own = "mkdir -m 700 \"$d\" && ";
    // Nothing in it changed for an hour.
    const std::string aged = " && touch -h -d '1 hour ago' " + file + " \"$d\"";
    const Case cases[] = {
        {"asmade", own + "echo part > " + file + aged, ""},
        {"opentoothers", "mkdir -m 755 \"$d\" && echo part > " + file + aged, "its mode is not 0700"},
        {"notes", own + "echo mine > \"$d\"/notes && touch -d '1 hour ago' \"$d\"/notes \"$d\"",
         "it holds other than one package file"},
        {"packageandnotes", own + "echo mine > \"$d\"/notes && echo part > " + file + aged +
                                " \"$d\"/notes", "it holds other than one package file"},
        {"empty", own + "touch -d '1 hour ago' \"$d\"", "it holds other than one package file"},
        {"subfolder", own + "mkdir " + file + aged, "its package is not a regular file"},
        {"link", own + "ln -s /etc/passwd " + file + aged, "its package is not a regular file"},
        {"others", own + "echo part > " + file + " && chown -R 65534 \"$d\"" + aged, "another user owns it"},
        {"fresh", own + "echo part > " + file, "it changed within ten minutes"},
        {"alink", "ln -s /tmp \"$d\" && touch -h -d '1 hour ago' \"$d\"", "not a directory"},
    };
    for (const Case& c : cases) {
        const std::string d = copyPrefix + c.suffix;
        testsupport::shell("rm -rf " + shellQuote(d));
        ASSERT_EQ(testsupport::shell("d=" + shellQuote(d) + "; " + c.make + " && echo ok"), "ok\n") << c.suffix;
    }
    TempDir held;
    writeFile(held.file(name), "package");
    LogTail log;
    {
        LocalPackageCopy copy(held.file(name), name);
        EXPECT_EQ(readFile(copy.path()), "package");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suffix);
        const std::string d = copyPrefix + c.suffix;
        EXPECT_EQ(exists(d), !c.why.empty());
        const std::string line = "[LOG_LEVEL_INFO] package copy sweep leaves " + d + ": ";
        EXPECT_EQ(occurrences(log.text(), line), c.why.empty() ? 0u : 1u) << log.text();
        if (!c.why.empty()) {
            EXPECT_NE(log.text().find(line + c.why + "\n"), std::string::npos) << log.text();
        }
        testsupport::shell("rm -rf " + shellQuote(d));
    }
}
