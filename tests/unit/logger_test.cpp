/*
 * Tests of the logger. A level threshold decides which of loggerDebug, loggerInfo and loggerError
 * write. Values follow a date-and-time stamp and a level tag with no separators. A log already
 * past MAX_LOG_SIZE is archived into a stamped tar.gz in /tmp and restarted, and the log and its
 * archives end up 0600. A log that others could read is moved aside, and when another user holds
 * the shared log name the lines go to a file in the user's home. LogPathTest moves the real log
 * away for the tests that own LOG_FILE_PATH, and removes the aside logs they make.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <thread>

#include "Logger.h"
#include "PrivateTmpChild.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::permissionsOf;
using testsupport::readFile;
using testsupport::shell;
using testsupport::TempDir;

namespace {

// The stamp at the start of every line: a four-digit year, month and day, an underscore, then
// hours:minutes:seconds. Tests cut it off by its match length before comparing the rest.
const std::regex kStamp("^\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}");

// Puts logLevel back when the scope ends, so one test's threshold does not reach later tests.
struct LevelGuard {
    int saved = logLevel.load();
    ~LevelGuard() { logLevel = saved; }
};

// Moves the real log aside for a test that has to own the log path.
class LogPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = keep_.file("saved.log");
        // rename fails when there is no log; hadLog_ then keeps TearDown from moving anything
        // back. asideBefore_ lists the aside logs already in /tmp, so only new ones are deleted.
        hadLog_ = std::rename(LOG_FILE_PATH, saved_.c_str()) == 0;
        asideBefore_ = logsAside();
    }
    void TearDown() override {
        // Whatever the test left under the log path is removed before the saved log returns to it.
        shell(std::string("rm -rf ") + LOG_FILE_PATH);
        if (hadLog_) std::rename(saved_.c_str(), LOG_FILE_PATH);
        for (const std::string& name : logsAside())
            if (asideBefore_.count(name) == 0) std::remove(("/tmp/" + name).c_str());
    }
    // The names in /tmp of the log's stamped kin whose end matches the pattern.
    static std::set<std::string> stampedNamesEndingIn(const std::string& pattern) {
        std::set<std::string> names;
        // The grep pattern is anchored at the end, and any stamp may follow the prefix. No match
        // gives an empty set.
        std::istringstream in(shell("ls /tmp/ | grep -E '^vireoide-webclient-.*" + pattern + "$'"));
        for (std::string name; std::getline(in, name);) names.insert(name);
        return names;
    }
    std::set<std::string> archives() { return stampedNamesEndingIn("\\.tar\\.gz"); }
    // Earlier logs moved out of the way, beside the log.
    std::set<std::string> logsAside() { return stampedNamesEndingIn("\\.log"); }
    // A log of the client's own, as big as given.
    void fillLog(off_t size) {
        // O_TRUNC followed by ftruncate gives exactly size zero bytes. fchmod makes the file 0600
        // even if it already existed, because open's mode applies only on creation. A 0600 log is
        // not moved aside (see the mode cases below).
        int file = open(LOG_FILE_PATH, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        EXPECT_EQ(fchmod(file, 0600), 0);
        EXPECT_EQ(ftruncate(file, size), 0);
        close(file);
    }

    TempDir keep_;
    std::string saved_;
    bool hadLog_ = false;
    std::set<std::string> asideBefore_;
};

// One unscoped and one scoped enum: the values 301 and 4 must come out as the numbers in
// enum:3014.
enum SampleStat { SAMPLE_RUNNING = 301 };
enum class SampleCode { Deploy = 4 };

}  // namespace

TEST(Logger, LevelThresholdDecidesWhichCallsWrite) {
    LevelGuard guard;
    struct Row {
        int threshold;
        bool debug, info, error;
    };
    // A call writes when the threshold is at most 1 for debug, at most 2 for info and at most 4
    // for error. So 0 and 1 write all three, 2 drops debug, 3 and 4 keep only error, and 5 writes
    // nothing.
    const Row table[] = {
        {0, true, true, true},   {1, true, true, true},    {2, false, true, true},
        {3, false, false, true}, {4, false, false, true}, {5, false, false, false},
    };
    for (const Row& row : table) {
        logLevel = row.threshold;
        LogTail tail;
        std::string tag = "threshold-" + std::to_string(row.threshold);
        loggerDebug(tag, " debug");
        loggerInfo(tag, " info");
        loggerError(tag, " error");
        std::string text = tail.text();
        EXPECT_EQ(text.find("[LOG_LEVEL_DEBUG] " + tag + " debug") != std::string::npos, row.debug) << tag;
        EXPECT_EQ(text.find("[LOG_LEVEL_INFO] " + tag + " info") != std::string::npos, row.info) << tag;
        EXPECT_EQ(text.find("[LOG_LEVEL_ERROR] " + tag + " error") != std::string::npos, row.error) << tag;
        // Only the three level tags ever appear.
        EXPECT_EQ(text.find("WARNING"), std::string::npos);
    }
}

TEST(Logger, EachValueTypeIsStreamedWithoutSeparators) {
    LevelGuard guard;
    logLevel = 1;
    const char literalArray[] = "array";
    const char* pointer = "pointer";
    char* mutablePointer = const_cast<char*>("mutable");
    struct Case {
        std::function<void()> call;
        std::string expected;
    };
    // Arguments are joined with nothing between them. bool gives 1 or 0, both enums give their
    // numbers and the largest unsigned long stays whole. Empty arguments leave just the tag and a
    // space.
    const Case cases[] = {
        {[&] { loggerInfo("literal", literalArray, pointer, mutablePointer); }, "[LOG_LEVEL_INFO] literalarraypointermutable"},
        {[] { loggerInfo(std::string("std:"), std::string("string")); }, "[LOG_LEVEL_INFO] std:string"},
        {[] { loggerError("int:", -42, ",", 7); }, "[LOG_LEVEL_ERROR] int:-42,7"},
        {[] { loggerDebug("ulong:", 18446744073709551615UL); }, "[LOG_LEVEL_DEBUG] ulong:18446744073709551615"},
        {[] { loggerInfo("bool:", true, false); }, "[LOG_LEVEL_INFO] bool:10"},
        {[] { loggerInfo("enum:", SAMPLE_RUNNING, SampleCode::Deploy); }, "[LOG_LEVEL_INFO] enum:3014"},
        {[] { loggerInfo("", std::string()); }, "[LOG_LEVEL_INFO] "},
    };
    for (const Case& c : cases) {
        LogTail tail;
        c.call();
        std::vector<std::string> lines = tail.lines();
        // One call makes exactly one line. The part after the stamp is compared whole, and the
        // text ends with a newline.
        ASSERT_EQ(lines.size(), 1u) << c.expected;
        std::smatch stamp;
        ASSERT_TRUE(std::regex_search(lines[0], stamp, kStamp)) << lines[0];
        EXPECT_EQ(lines[0].substr(stamp.length()), c.expected);
        EXPECT_EQ(tail.text().back(), '\n');
    }
}

TEST_F(LogPathTest, ArchivesOnlyAboveTheLimit) {
    fillLog(MAX_LOG_SIZE);
    std::set<std::string> before = archives();
    // A log of exactly MAX_LOG_SIZE is not archived. The line is appended, so the file grows past
    // the limit; only a size already above the limit when the line comes starts an archive.
    loggerError("at the limit");
    EXPECT_EQ(archives(), before);
    struct stat info {};
    ASSERT_EQ(stat(LOG_FILE_PATH, &info), 0);
    EXPECT_GT(info.st_size, MAX_LOG_SIZE);

    // One byte over the limit, the old content goes to an archive and the log restarts with the
    // new line alone.
    fillLog(MAX_LOG_SIZE + 1);
    loggerError("past the limit");
    std::string log = readFile(LOG_FILE_PATH);
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(log, stamp, kStamp));
    EXPECT_EQ(log, stamp.str() + "[LOG_LEVEL_ERROR] past the limit\n");

    // The archive is named after the line's stamp with its colons removed.
    std::string compact = std::regex_replace(stamp.str(), std::regex(":"), "");
    std::string archive = "vireoide-webclient-" + compact + ".tar.gz";
    EXPECT_EQ(archives().count(archive), 1u) << archive;
    // The archive has one member, vireoide-webclient.log, holding all MAX_LOG_SIZE+1 bytes.
    EXPECT_EQ(shell("tar -tzf /tmp/" + archive), "vireoide-webclient.log\n");
    EXPECT_EQ(shell("tar -xzOf /tmp/" + archive + " | wc -c"), std::to_string(MAX_LOG_SIZE + 1) + "\n");
    // Removed only if it was made by this test, so an archive already in /tmp under that name
    // stays.
    if (before.count(archive) == 0) std::remove(("/tmp/" + archive).c_str());
}

// Archive names are foreseeable: somebody may have left a name for the
// next seconds' archives, as a link to a file of theirs or a file. The
// rotation goes on under another name; what was left there is not touched.
TEST_F(LogPathTest, ATakenArchiveNameIsNeverWrittenThroughAndTheLogStillRotates) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    const std::vector<std::pair<std::string, std::string>> plants = {
        {"a planted link", "ln -s " + victim},
        {"an existing file", "cp " + victim},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        testsupport::writeFile(victim, "not a log");
        std::set<std::string> planted;
        // Names from one second back to sixty seconds ahead are planted, so the second when the
        // rotation runs is covered. Names that already exist are skipped and left out of planted.
        for (std::time_t second = std::time(nullptr) - 1, last = second + 60; second <= last; ++second) {
            std::tm local{};
            localtime_r(&second, &local);
            char stamp[32];
            // Same form as an archive name: the stamp without colons.
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
            std::string name = std::string("vireoide-webclient-") + stamp + ".tar.gz";
            if (access(("/tmp/" + name).c_str(), F_OK) == 0) continue;
            shell(plant + " /tmp/" + name);
            planted.insert(name);
        }
        std::set<std::string> before = archives();
        fillLog(MAX_LOG_SIZE + 1);
        loggerError("past the limit");

        std::string log = readFile(LOG_FILE_PATH);
        std::smatch stamp;
        ASSERT_TRUE(std::regex_search(log, stamp, kStamp));
        EXPECT_EQ(log, stamp.str() + "[LOG_LEVEL_ERROR] past the limit\n");
        std::string compact = std::regex_replace(stamp.str(), std::regex(":"), "");
        // If the line's own stamp was not among the planted names, the test would prove nothing,
        // so it stops.
        ASSERT_EQ(planted.count("vireoide-webclient-" + compact + ".tar.gz"), 1u) << "the line's name was not taken";
        std::vector<std::string> made;
        for (const std::string& name : archives())
            if (before.count(name) == 0) made.push_back(name);
        ASSERT_EQ(made.size(), 1u);
        // The rotation uses the stamped name followed by a dash and more, not the taken name.
        EXPECT_EQ(made[0].rfind("vireoide-webclient-" + compact + "-", 0), 0u) << made[0];
        EXPECT_EQ(shell("tar -tzf /tmp/" + made[0]), "vireoide-webclient.log\n");
        EXPECT_EQ(shell("tar -xzOf /tmp/" + made[0] + " | wc -c"), std::to_string(MAX_LOG_SIZE + 1) + "\n");
        std::remove(("/tmp/" + made[0]).c_str());

        // Neither the victim nor any planted file was written through or replaced.
        EXPECT_TRUE(readFile(victim) == "not a log");
        for (const std::string& name : planted) {
            EXPECT_TRUE(readFile("/tmp/" + name) == "not a log") << name;
            std::remove(("/tmp/" + name).c_str());
        }
    }
}

// The log and its archives list the user's hosts, accounts and key paths.
TEST_F(LogPathTest, TheLogAndItsArchivesAreOwnerOnlyWhateverTheUmask) {
    // Under umask 0000 and 0002, a file created with a lax mode would be readable by others. The
    // log must still be 0600 when new, when found at 0666 and after rotation, and every new
    // archive must be 0600 too.
    for (unsigned mask : {0000u, 0002u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        testsupport::ScopedUmask umask(mask);
        std::remove(LOG_FILE_PATH);
        loggerError("a new log");
        EXPECT_EQ(permissionsOf(LOG_FILE_PATH), 0600);

        testsupport::writeFile(LOG_FILE_PATH, "an earlier, laxer log\n", 0666);
        loggerError("an old log");
        EXPECT_EQ(permissionsOf(LOG_FILE_PATH), 0600);

        std::set<std::string> before = archives();
        fillLog(MAX_LOG_SIZE + 1);
        loggerError("past the limit");
        EXPECT_EQ(permissionsOf(LOG_FILE_PATH), 0600);
        for (const std::string& name : archives()) {
            if (before.count(name) != 0) continue;
            EXPECT_EQ(permissionsOf("/tmp/" + name), 0600) << name;
            std::remove(("/tmp/" + name).c_str());
        }
    }
}

// A reader may have opened a log that others could read before the start:
// her descriptor must see no line to come. Such a log moves aside, owner-only
// and whole, and the lines go to a new owner-only log; a log that was the
// user's alone stays where it is.
TEST_F(LogPathTest, ALogOthersCouldOpenIsMovedAsideAndItsReaderSeesNoNewLine) {
    struct Case {
        int mode;
        bool movedAside;
    };
    // Any group or other bit (0644, 0640, 0604, 0666) moves the log aside; 0600 and 0700, which
    // hold owner bits only, keep it in place.
    const Case cases[] = {{0644, true}, {0640, true}, {0604, true}, {0666, true}, {0600, false}, {0700, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        const std::string earlier = "2024-05-01_12:00:00[LOG_LEVEL_INFO] an earlier line\n";
        testsupport::writeFile(LOG_FILE_PATH, earlier, c.mode);
        // Opened before the logger writes, this descriptor plays a reader who opened the lax log
        // earlier.
        int reader = open(LOG_FILE_PATH, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(reader, 0);
        std::set<std::string> before = logsAside();
        loggerError("a line after the start");
        std::string seen(4096, '\0');
        // pread reads through the old descriptor, so it shows the file that descriptor refers to,
        // whether or not that file was moved.
        ssize_t got = pread(reader, seen.data(), seen.size(), 0);
        close(reader);
        ASSERT_GE(got, 0);
        seen.resize(static_cast<size_t>(got));

        std::string log = readFile(LOG_FILE_PATH);
        // When the log is kept, the new line follows the earlier one, so the stamp is searched for
        // after it.
        const std::string written = log.substr(c.movedAside ? 0 : earlier.size());
        std::smatch stamp;
        ASSERT_TRUE(std::regex_search(written, stamp, kStamp)) << log;
        const std::string line = stamp.str() + "[LOG_LEVEL_ERROR] a line after the start\n";
        EXPECT_EQ(log, c.movedAside ? line : earlier + line);
        EXPECT_EQ(permissionsOf(LOG_FILE_PATH), 0600);
        // The old reader sees only the earlier line when the log was moved aside, and the new line
        // as well when it was kept.
        EXPECT_EQ(seen, c.movedAside ? earlier : earlier + line);

        std::vector<std::string> made;
        for (const std::string& name : logsAside())
            if (before.count(name) == 0) made.push_back(name);
        ASSERT_EQ(made.size(), c.movedAside ? 1u : 0u);
        if (!c.movedAside) continue;
        std::string compact = std::regex_replace(stamp.str(), std::regex(":"), "");
        // The aside log is named after the line's stamp without colons, then a dash and more. It
        // holds the earlier content whole and is 0600.
        EXPECT_EQ(made[0].rfind("vireoide-webclient-" + compact + "-", 0), 0u) << made[0];
        EXPECT_EQ(readFile("/tmp/" + made[0]), earlier);
        EXPECT_EQ(permissionsOf("/tmp/" + made[0]), 0600);
        std::remove(("/tmp/" + made[0]).c_str());
    }
}

TEST_F(LogPathTest, ThreadsLoggingAcrossAnArchiveLoseNoLine) {
    // The log starts above the limit, so the first line starts an archive while seven other
    // threads are writing. All 1600 lines must then be in the new log, whole and once each.
    fillLog(MAX_LOG_SIZE + 1);
    std::set<std::string> before = archives();
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) loggerError("thread ", t, " line ", i, " end");
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream in(readFile(LOG_FILE_PATH));
    const std::regex whole("^\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}\\[LOG_LEVEL_ERROR\\] thread (\\d) line (\\d+) end$");
    std::set<std::string> seen;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // A torn or interleaved line does not match the whole pattern and fails here.
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        // A thread:line pair seen twice would mean a line was written twice.
        EXPECT_TRUE(seen.insert(m[1].str() + ":" + m[2].str()).second) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& name : archives())
        if (before.count(name) == 0) std::remove(("/tmp/" + name).c_str());
}

namespace {

// The /tmp entry as planted: its kind, owner, size and contents.
std::string entryState(const std::string& path) {
    struct stat info {};
    // Gives the type bits, owner and size. Contents are read only for a regular file with a single
    // link, so a FIFO is never opened. The state before and after logging is compared to show any
    // write through the entry.
    if (lstat(path.c_str(), &info) != 0) return "none";
    std::string state = std::to_string(info.st_mode & S_IFMT) + " of " + std::to_string(info.st_uid) + ", " +
                        std::to_string(info.st_size) + " bytes";
    return S_ISREG(info.st_mode) && info.st_nlink == 1 ? state + ": " + readFile(path) : state;
}

// Runs lines through the logger with the standard error caught in a file.
std::string stderrOf(const std::function<void()>& lines) {
    // stderr is caught in a file under HOME. It is flushed before descriptor 2 is restored, so
    // nothing caught leaks to the real stderr.
    std::string caught = std::string(std::getenv("HOME")) + "/stderr";
    int saved = dup(STDERR_FILENO);
    int file = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
    lines();
    std::cerr.flush();
    dup2(saved, STDERR_FILENO);
    close(saved);
    return readFile(caught);
}

// A HOME of the child's own, in its private /tmp; "~" stands for it in reports.
std::string freshHome() {
    char home[] = "/tmp/home-XXXXXX";
    // mkdtemp fills in the XXXXXX; an empty string means it failed.
    if (mkdtemp(home) == nullptr) return "";
    setenv("HOME", home, 1);
    return home;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
    return text;
}

std::string modeText(const std::string& path) {
    std::ostringstream text;
    // Written in octal, so mode 0600 reads as 600 in the report.
    text << std::oct << permissionsOf(path);
    return text.str();
}

}  // namespace

// Another user holds the shared name (a second desktop user, or a plant):
// the lines go to a file only the user can read, the standard error says
// once where it is, and what she left there is not written through.
TEST(LogHeldByAnother, LinesLandInTheUsersOwnFileAndTheEntryIsNotWrittenThrough) {
    struct Plant {
        const char* what;
        const char* command;
    };
    // Each plant holds the shared log name against the user: another user's file, another user's
    // link to the user's file, a hard link to it, another user's FIFO, or a directory.
    const Plant plants[] = {
        {"another user's file", "echo hers > {log} && chown 65534 {log}"},
        {"another user's link to the user's file", "ln -s {mine} {log} && chown -h 65534 {log}"},
        {"a hard link to the user's file", "ln {mine} {log}"},
        {"another user's FIFO", "mkfifo {log} && chown 65534 {log}"},
        {"a directory", "mkdir {log}"},
    };
    for (const Plant& plant : plants) {
        SCOPED_TRACE(plant.what);
        // The body runs with a private /tmp and a fresh HOME, and only its report string comes
        // back.
        std::string report = testsupport::inPrivateTmp([&] {
            std::string home = freshHome();
            std::string victim = home + "/victim";
            testsupport::writeFile(victim, "the user's own\n", 0600);
            // {log} becomes the shared log path and {mine} the user's victim file.
            shell(replaceAll(replaceAll(plant.command, "{log}", LOG_FILE_PATH), "{mine}", victim));
            std::string planted = entryState(LOG_FILE_PATH);
            std::string said = stderrOf([] {
                for (int line = 0; line < 3; ++line) loggerError("held log line ", line);
            });
            std::string own = home + "/.vireo-ide-remote/vireoide-webclient.log";
            std::string lines = shell("grep -c 'held log line' " + own);
            // Every check is folded into one string, with the home shown as ~, so a single
            // comparison shows every difference at once.
            return replaceAll("said: " + said + "own log: " + modeText(own) + ", lines: " + lines + "entry " +
                                  (entryState(LOG_FILE_PATH) == planted ? "kept" : "changed") +
                                  "\nthe user's file: " + readFile(victim),
                              home, "~");
        });
        // Three lines give a single notice on stderr naming both paths. The fallback log is 600
        // and holds all three lines, and both the plant and the victim are unchanged.
        EXPECT_EQ(report,
                  "said: 无法使用日志文件 /tmp/vireoide-webclient.log，日志写入 ~/.vireo-ide-remote/vireoide-webclient.log\n"
                  "own log: 600, lines: 3\n"
                  "entry kept\n"
                  "the user's file: the user's own\n");
    }
}

// Neither place can take the line: each says so, and the log comes back as
// soon as the shared name is free again.
TEST(LogHeldByAnother, WithNoPlaceForTheLogEachLineSaysSoAndLaterCallsGoOn) {
    std::string report = testsupport::inPrivateTmp([] {
        std::string home = freshHome();
        // A plain file sits where the fallback directory would go, so the home fallback cannot be
        // made either.
        testsupport::writeFile(home + "/.vireo-ide-remote", "", 0600);
        // The shared name now belongs to another user.
        shell(std::string("touch ") + LOG_FILE_PATH + " && chown 65534 " + LOG_FILE_PATH);
        // With no place to write, each dropped line prints the same notice, so two lines give two
        // notices.
        std::string dropped = stderrOf([] {
            loggerError("dropped line");
            loggerError("dropped line");
        });
        // Once the shared name is free, the next line creates a 0600 log, holds that line and
        // prints nothing.
        std::remove(LOG_FILE_PATH);
        std::string again = stderrOf([] { loggerError("written again"); });
        return "dropped: " + dropped + "again: " + again + "log: " + modeText(LOG_FILE_PATH) + ", lines: " + shell(std::string("grep -c 'written again' ") + LOG_FILE_PATH);
    });
    EXPECT_EQ(report, "dropped: 无法打开日志文件！\n无法打开日志文件！\nagain: log: 600, lines: 1\n");
}
