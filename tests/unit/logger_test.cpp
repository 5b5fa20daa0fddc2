#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <thread>

#include "Logger.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::readFile;
using testsupport::shell;
using testsupport::TempDir;

namespace {

const std::regex kStamp("^\\d{4}-\\d{2}-\\d{2}_\\d{2}:\\d{2}:\\d{2}");

struct LevelGuard {
    int saved = logLevel.load();
    ~LevelGuard() { logLevel = saved; }
};

// Moves the real log aside for a test that has to own the log path.
class LogPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = keep_.file("saved.log");
        hadLog_ = std::rename(LOG_FILE_PATH, saved_.c_str()) == 0;
    }
    void TearDown() override {
        shell(std::string("rm -rf ") + LOG_FILE_PATH);
        if (hadLog_) std::rename(saved_.c_str(), LOG_FILE_PATH);
    }
    std::set<std::string> archives() {
        std::set<std::string> names;
        std::istringstream in(shell("ls /tmp/ | grep -E '^vireoide-webclient-.*\\.tar\\.gz$'"));
        for (std::string name; std::getline(in, name);) names.insert(name);
        return names;
    }
    void fillLog(off_t size) {
        FILE* file = std::fopen(LOG_FILE_PATH, "w");
        ASSERT_NE(file, nullptr);
        ASSERT_EQ(ftruncate(fileno(file), size), 0);
        std::fclose(file);
    }

    TempDir keep_;
    std::string saved_;
    bool hadLog_ = false;
};

enum SampleStat { SAMPLE_RUNNING = 301 };
enum class SampleCode { Deploy = 4 };

}  // namespace

TEST(Logger, LevelThresholdDecidesWhichCallsWrite) {
    LevelGuard guard;
    struct Row {
        int threshold;
        bool debug, info, error;
    };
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
    loggerError("at the limit");
    EXPECT_EQ(archives(), before);
    struct stat info {};
    ASSERT_EQ(stat(LOG_FILE_PATH, &info), 0);
    EXPECT_GT(info.st_size, MAX_LOG_SIZE);

    fillLog(MAX_LOG_SIZE + 1);
    loggerError("past the limit");
    std::string log = readFile(LOG_FILE_PATH);
    std::smatch stamp;
    ASSERT_TRUE(std::regex_search(log, stamp, kStamp));
    EXPECT_EQ(log, stamp.str() + "[LOG_LEVEL_ERROR] past the limit\n");

    std::string compact = std::regex_replace(stamp.str(), std::regex(":"), "");
    std::string archive = "vireoide-webclient-" + compact + ".tar.gz";
    EXPECT_EQ(archives().count(archive), 1u) << archive;
    EXPECT_EQ(shell("tar -tzf /tmp/" + archive), "vireoide-webclient.log\n");
    EXPECT_EQ(shell("tar -xzOf /tmp/" + archive + " | wc -c"), std::to_string(MAX_LOG_SIZE + 1) + "\n");
    if (before.count(archive) == 0) std::remove(("/tmp/" + archive).c_str());
}

// Archive names are foreseeable: somebody may have left a name for the
// next few seconds' archives, as a link to a file of theirs or a file.
TEST_F(LogPathTest, AnArchiveNameThatExistsIsNeverWrittenThrough) {
    TempDir elsewhere;
    const std::string victim = elsewhere.file("victim");
    const std::vector<std::pair<std::string, std::string>> plants = {
        {"a planted link", "ln -s " + victim},
        {"an existing file", "cp " + victim},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        testsupport::writeFile(victim, "not a log");
        std::vector<std::string> planted;
        for (std::time_t second = std::time(nullptr) - 1, last = second + 6; second <= last; ++second) {
            std::tm local{};
            localtime_r(&second, &local);
            char stamp[32];
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H%M%S", &local);
            std::string name = std::string("/tmp/vireoide-webclient-") + stamp + ".tar.gz";
            if (access(name.c_str(), F_OK) == 0) continue;
            shell(plant + " " + name);
            planted.push_back(name);
        }
        fillLog(MAX_LOG_SIZE + 1);
        loggerError("past the limit");
        EXPECT_TRUE(readFile(victim) == "not a log");
        for (const std::string& name : planted) {
            EXPECT_TRUE(readFile(name) == "not a log") << name;
            std::remove(name.c_str());
        }
        // Not archived, so the line joins the old file.
        struct stat info {};
        ASSERT_EQ(stat(LOG_FILE_PATH, &info), 0);
        EXPECT_GT(info.st_size, MAX_LOG_SIZE + 1);
    }
}

TEST_F(LogPathTest, ThreadsLoggingAcrossAnArchiveLoseNoLine) {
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
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        EXPECT_TRUE(seen.insert(m[1].str() + ":" + m[2].str()).second) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (const std::string& name : archives())
        if (before.count(name) == 0) std::remove(("/tmp/" + name).c_str());
}

TEST_F(LogPathTest, UnusableLogPathReportsAndLaterCallsGoOn) {
    TempDir elsewhere;
    std::string target = elsewhere.file("target");
    testsupport::writeFile(target, "");
    const std::vector<std::pair<std::string, std::string>> obstacles = {
        {"a directory", std::string("mkdir ") + LOG_FILE_PATH},
        {"a planted link", "ln -s " + target + " " + LOG_FILE_PATH},
        {"another user's file", std::string("touch ") + LOG_FILE_PATH + " && chown 65534 " + LOG_FILE_PATH},
    };
    for (const auto& [what, command] : obstacles) {
        shell(std::string("rm -rf ") + LOG_FILE_PATH + " && " + command);
        for (int call = 0; call < 2; ++call) {
            ::testing::internal::CaptureStderr();
            std::thread([] { loggerError("dropped line"); }).join();
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), "无法打开日志文件！\n") << what;
        }
        EXPECT_EQ(readFile(target), "") << what;
    }
    shell(std::string("rm -rf ") + LOG_FILE_PATH);
    loggerError("written again");
    EXPECT_NE(readFile(LOG_FILE_PATH).find("written again"), std::string::npos);
}
