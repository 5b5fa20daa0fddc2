/*
 * Tests ConfigManager, which is one shared instance that creates the config directory and its two
 * files, rewrites and reads the settings file held in the global setdata, and maps a log level
 * name to a number. Runs in which atOnce releases two threads together check that creation holds
 * up when both threads prepare at the same moment. Other tests check file modes under different
 * umasks and at restart, and check that a failed rewrite leaves the old file whole with no extra
 * name in the directory. The singleton test must run before any other test creates the instance.
 * The SettingsFile fixture saves setdata before each test and puts it back afterwards, so values
 * set in one test do not reach the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "ConfigManager.h"
#include "FileSizeLimit.h"
#include "Logger.h"
#include "ManagerHome.h"
#include "TestSupport.h"

using testsupport::LogTail;
using testsupport::namesIn;
using testsupport::permissionsOf;
using testsupport::ScopedUmask;
using testsupport::ManagerHome;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Returns the whole st_mode, type bits included, or 0 when stat fails, so a missing path never
// equals S_IFREG | mode and fails both S_ISREG and S_ISDIR.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode : 0;
}

// The names the config directory should hold after each test; comparing a listing with it also
// proves that no temporary or stray file was left behind.
const std::vector<std::string> kBothFiles = {".config", "remote-config"};

// Runs first and second on two threads released at the same moment.
void atOnce(const std::function<void()>& first, const std::function<void()>& second) {
    // A start barrier: each thread adds one, then spins until both have, so neither piece of work
    // begins before the other thread is running, which widens the window for a race.
    std::atomic<int> ready{0};
    auto run = [&ready](const std::function<void()>& work) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        work();
    };
    // std::cref passes the callers' functions by reference; this is sound only because both
    // threads are joined before atOnce returns.
    std::thread one(run, std::cref(first));
    std::thread two(run, std::cref(second));
    one.join();
    two.join();
}

// Keeps the shared log free of the info lines of many repeated preparations.
class QuietLog {
public:
    // Sets level 4, the number that getLogLevel gives LOG_LEVEL_ERROR below; the destructor
    // restores the saved level even when an ASSERT ends the test early.
    QuietLog() : saved_(logLevel.load()) { logLevel = 4; }
    ~QuietLog() { logLevel = saved_; }

private:
    int saved_;
};

void appendTo(const std::string& path, const std::string& text) {
    // There is no O_CREAT, so a file that is missing stays missing, nothing is appended, and the
    // later content check catches it.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    if (fd < 0) return;
    ssize_t written = write(fd, text.data(), text.size());
    (void)written;
    close(fd);
}

}  // namespace

// Runs first: no other test may have made the instance yet.
TEST(ConfigManagerSingleton, MadeOnlyWhenAskedAndThenShared) {
    // Passing false only asks for the instance and does not create it, so the result is null only
    // while no earlier test has created it.
    EXPECT_EQ(ConfigManager::getInstance(false), nullptr);
    // The tail is opened before creation so that it captures the info line written when the
    // instance is made.
    LogTail tail;
    ConfigManager* made = ConfigManager::getInstance(true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(ConfigManager::getInstance(true), made);
    EXPECT_EQ(ConfigManager::getInstance(false), made);
    // Once the instance exists, the three-argument overload returns that same instance.
    EXPECT_EQ(ConfigManager::getInstance(51, 37, nullptr), made);
    EXPECT_NE(tail.text().find("[LOG_LEVEL_INFO] New ConfieManager Instance\n"), std::string::npos);
    EXPECT_TRUE(made->getssl());
}

TEST(ConfigManagerInit, FirstStartMakesTheDirectoryAndBothFilesEmpty) {
    ManagerHome home("alice");
    ASSERT_TRUE(home.manager()->initconfig());
    // The comparison includes the type bits, so a file of mode 0755 in that place would fail it.
    EXPECT_EQ(modeOf(home.configDir()), S_IFDIR | 0755);
    EXPECT_TRUE(S_ISREG(modeOf(home.connectionFile())));
    EXPECT_TRUE(S_ISREG(modeOf(home.settingsFile())));
    EXPECT_EQ(readFile(home.connectionFile()), "");
    EXPECT_EQ(readFile(home.settingsFile()), "");
    EXPECT_STREQ(home.manager()->getlocaluser(), "alice");
    // Both default paths are built from the home directory given to ManagerHome.
    EXPECT_EQ(home.manager()->getSSHRSADefaultPath(), home.home() + "/.ssh/id_rsa");
    EXPECT_EQ(home.manager()->getDefaultDownloadPath(), home.home() + "/.cache");
}

TEST(ConfigManagerInit, ExistingFilesKeepTheirContent) {
    ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    writeFile(home.connectionFile(), "Host h\n");
    writeFile(home.settingsFile(), "Theme:Light\n");
    // A second preparation must find the files that exist and keep their content instead of
    // truncating them.
    ASSERT_TRUE(home.manager()->initconfig());
    EXPECT_EQ(readFile(home.connectionFile()), "Host h\n");
    EXPECT_EQ(readFile(home.settingsFile()), "Theme:Light\n");
}

TEST(ConfigManagerInit, AFileInPlaceOfTheDirectoryFails) {
    ManagerHome home;
    // A regular file named like the config directory blocks its creation; configDir() ends in a
    // separator, as the joins below show, and the log line is matched in that form.
    writeFile(home.home() + "/.vireo-ide-remote", "");
    LogTail tail;
    EXPECT_FALSE(home.manager()->initconfig());
    EXPECT_NE(tail.text().find("config dir create failed:" + home.configDir()), std::string::npos);
}

TEST(ConfigManagerInit, CreateFileReportsWhatItCouldNotMake) {
    ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    writeFile(home.file("plain"), "");
    // An existing regular file counts as success, and a missing one is created.
    EXPECT_TRUE(home.manager()->createfile(home.file("plain")));
    EXPECT_TRUE(home.manager()->createfile(home.file("fresh")));
    EXPECT_TRUE(S_ISREG(modeOf(home.file("fresh"))));
    // A path below a regular file, or below a missing directory, fails, so createfile does not
    // make parent directories.
    EXPECT_FALSE(home.manager()->createfile(home.file("plain/below")));
    EXPECT_FALSE(home.manager()->createfile(home.file("missing/below")));
}

TEST(ConfigManagerInit, ARemovedFileIsMadeAgainByTheNextRewrite) {
    ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    // The echo proves that the shell ran the removal of the whole directory before the rewrite.
    ASSERT_EQ(testsupport::shell("rm -rf '" + home.configDir() + "'; echo done"), "done\n");
    // The settings rewrite recreates the directory and both files; the settings file is no longer
    // empty because the rewrite writes its four lines.
    home.manager()->Update_SettingsFile();
    EXPECT_TRUE(S_ISREG(modeOf(home.connectionFile())));
    EXPECT_NE(readFile(home.settingsFile()), "");
}

TEST(ConfigManagerInit, TwoThreadsMakingTheDirectoryBothSucceed) {
    ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    QuietLog quiet;
    for (int round = 0; round < 100; ++round) {
        // The directory is emptied first because rmdir removes only empty directories.
        for (const std::string& name : namesIn(home.configDir())) std::remove((home.configDir() + name).c_str());
        ASSERT_EQ(rmdir(home.configDir().c_str()), 0);
        bool first = false, second = false;
        // One thread finds the directory that the other has just made and must still return true,
        // and both files must exist afterwards.
        atOnce([&] { first = home.manager()->createconfigpath(); },
               [&] { second = home.manager()->createconfigpath(); });
        ASSERT_TRUE(first && second) << "round " << round;
        ASSERT_EQ(namesIn(home.configDir()), kBothFiles);
    }
}

// One thread makes the files and fills the connection file at once; the
// other one, preparing at the same moment, must not empty it again.
TEST(ConfigManagerInit, PreparingNeverEmptiesAFileAnotherThreadHasJustWritten) {
    ManagerHome home;
    ASSERT_TRUE(home.manager()->initconfig());
    QuietLog quiet;
    // There are 1000 rounds because the window between one thread creating the file and the other
    // checking it is narrow.
    for (int round = 0; round < 1000; ++round) {
        std::remove(home.connectionFile().c_str());
        bool writer = false, other = false;
        atOnce(
            [&] {
                writer = home.manager()->createfile(home.connectionFile());
                // The append follows the writer's own createfile; if the other thread's createfile
                // truncated or replaced the file after the append, the read below would come back
                // empty.
                appendTo(home.connectionFile(), "Host h\n");
            },
            [&] { other = home.manager()->createfile(home.connectionFile()); });
        ASSERT_TRUE(writer && other) << "round " << round;
        ASSERT_EQ(readFile(home.connectionFile()), "Host h\n") << "round " << round;
    }
}

// "OtherOptions" and the browser's path run as the user: nobody else may write them.
TEST(ConfigManagerInit, TheTwoFilesAreOwnerOnlyWhateverTheUmask) {
    // Under umask 0000 a file created with mode 0666 keeps 0666, and under 0002 it keeps 0664, so
    // 0600 comes only from the manager itself.
    for (unsigned mask : {0000u, 0002u}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ScopedUmask umask(mask);
        ManagerHome home;
        ASSERT_TRUE(home.manager()->initconfig());
        EXPECT_EQ(permissionsOf(home.connectionFile()), 0600);
        EXPECT_EQ(permissionsOf(home.settingsFile()), 0600);
        // Each rewrite runs after both files have been removed, so each rewrite on its own must
        // recreate both files with mode 0600.
        const std::vector<std::pair<const char*, std::function<void()>>> rewrites = {
            {"settings rewrite", [&] { home.manager()->Update_SettingsFile(); }},
            {"connection rewrite", [&] { home.manager()->Update_ConfigFile(); }},
        };
        for (const auto& [what, rewrite] : rewrites) {
            std::remove(home.connectionFile().c_str());
            std::remove(home.settingsFile().c_str());
            rewrite();
            EXPECT_EQ(permissionsOf(home.connectionFile()), 0600) << what;
            EXPECT_EQ(permissionsOf(home.settingsFile()), 0600) << what;
        }
    }
}

// Files an earlier run left under a lax umask lose what lets others read
// the user's hosts or change them at the next start, and the log says so;
// the certificate stays readable by all.
TEST(ConfigManagerInit, StartUpLeavesExistingFilesOnlyWhatOthersMayHave) {
    struct Case {
        const char* name;
        int before, after;
    };
    // The two config files drop to 0600 from any mode, setuid included. The .pem file loses only
    // group and other write, going from 0664 to 0644. The .key file goes to 0600. A file already
    // at its target mode stays as it is.
    const Case cases[] = {
        {"remote-config", 0666, 0600},    {".config", 0662, 0600},           {"remote-config", 0640, 0600},
        {".config", 0644, 0600},          {"remote-config", 04755, 0600},    {"remote-config", 0600, 0600},
        {"vireoideteam.pem", 0664, 0644}, {"vireoideteam.pem", 0644, 0644}, {"vireoideteam.key", 0644, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.before));
        ManagerHome home;
        ASSERT_TRUE(home.manager()->initconfig());
        std::string path = home.configDir() + c.name;
        writeFile(path, "kept", c.before);
        LogTail tail;
        // Preparing again while the directory exists is what must tighten the modes, and the
        // content must stay as it was.
        ASSERT_TRUE(home.manager()->initconfig());
        EXPECT_EQ(permissionsOf(path), c.after);
        EXPECT_EQ(readFile(path), "kept");
        // The info line must appear exactly when the mode changed, and never for a file that was
        // already at its target mode.
        EXPECT_EQ(tail.text().find("[LOG_LEVEL_INFO] file mode restricted:" + path) != std::string::npos,
                  c.before != c.after)
            << tail.text();
    }
}

// SetUp prepares the files and saves setdata before resetting it to a default-constructed
// SetpageConfig, and TearDown puts it back, so each test starts from the start values.
class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.manager()->initconfig());
        saved = setdata;
        setdata = SetpageConfig();
    }
    void TearDown() override { setdata = saved; }

    ManagerHome home;
    SetpageConfig saved;
};

TEST_F(SettingsFile, StartValues) {
    // These are the values of a default-constructed SetpageConfig.
    EXPECT_EQ(setdata.Theme, "Dark");
    EXPECT_EQ(setdata.Loglevel, "LOG_LEVEL_INFO");
    EXPECT_EQ(setdata.CloseAction, "Minimize");
    EXPECT_EQ(setdata.Version, "V1.1");
}

TEST_F(SettingsFile, ReaderTable) {
    struct Case {
        const char* file;
        SetpageConfig expected;
    };
    // Rows show how the reader behaves. It cuts blanks and tabs around the line but keeps the
    // blank after the colon. It matches a key anywhere before the colon, and the last duplicate
    // wins. It skips lines without a colon, lines beginning with '#', and blank lines. The value
    // is everything after the first colon, and a carriage return before the newline stays in the
    // value.
    const Case cases[] = {
        {"Theme:Light\nLoglevel:LOG_LEVEL_DEBUG\nCloseAction:Close\nVersion:V2\n",
         {"Light", "LOG_LEVEL_DEBUG", "Close", "V2"}},
        {"Theme: Light\n", {" Light", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"  \tTheme:Light  \t\n", {"Light", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"myThemeX:Light\n", {"Light", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"LoglevelTheme:Light\n", {"Light", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"Theme:Light\nTheme:Dark2\n", {"Dark2", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"Theme Light\n", {"Dark", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"#Theme:Light\n  # Loglevel:LOG_LEVEL_DEBUG\n", {"Dark", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"Colour:red\n\n   \n", {"Dark", "LOG_LEVEL_INFO", "Minimize", "V1.1"}},
        {"Version:a:b c\n", {"Dark", "LOG_LEVEL_INFO", "Minimize", "a:b c"}},
        {"Theme:Light\r\nCloseAction:Close", {"Light\r", "LOG_LEVEL_INFO", "Close", "V1.1"}},
    };
    for (const Case& c : cases) {
        // The reader changes only the keys it finds, so setdata is reset each time to stop one
        // row's values reaching the next.
        setdata = SetpageConfig();
        writeFile(home.settingsFile(), c.file);
        // Unknown keys, comments and blank lines still count as a successful read.
        EXPECT_TRUE(home.manager()->readSettingsConfig());
        EXPECT_EQ(setdata.Theme, c.expected.Theme) << c.file;
        EXPECT_EQ(setdata.Loglevel, c.expected.Loglevel) << c.file;
        EXPECT_EQ(setdata.CloseAction, c.expected.CloseAction) << c.file;
        EXPECT_EQ(setdata.Version, c.expected.Version) << c.file;
    }
}

TEST_F(SettingsFile, AMissingFileIsAFailureAndChangesNothing) {
    std::remove(home.settingsFile().c_str());
    setdata.Theme = "Light";
    LogTail tail;
    // The read fails before any field is touched, so the Theme set just above survives.
    EXPECT_FALSE(home.manager()->readSettingsConfig());
    EXPECT_EQ(setdata.Theme, "Light");
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] read setting path failed:" + home.settingsFile()),
              std::string::npos);
}

TEST_F(SettingsFile, RewriteHoldsTheFourLinesAndReadsBack) {
    writeFile(home.settingsFile(), "# old\nTheme:Dark\nOther:1\n");
    // The fields in order are Theme, Loglevel, CloseAction and Version, the same order the rewrite
    // writes them in.
    setdata = {"Light", "LOG_LEVEL_ERROR", "Close", " V9 "};
    home.manager()->Update_SettingsFile();
    // The rewrite drops the comment and the unknown key and writes exactly four lines in a fixed
    // order, with each value kept as it is, blanks included.
    EXPECT_EQ(readFile(home.settingsFile()), "Theme:Light\nLoglevel:LOG_LEVEL_ERROR\nCloseAction:Close\nVersion: V9 \n");
    setdata = SetpageConfig();
    ASSERT_TRUE(home.manager()->readSettingsConfig());
    EXPECT_EQ(setdata.Theme, "Light");
    EXPECT_EQ(setdata.Loglevel, "LOG_LEVEL_ERROR");
    EXPECT_EQ(setdata.CloseAction, "Close");
    // The reader cuts the line's trailing blank, so this one comes back shorter.
    EXPECT_EQ(setdata.Version, " V9");
}

TEST_F(SettingsFile, LogLevelTable) {
    // Only the four exact, case-sensitive names map to 1 through 4; any other text, the empty
    // string included, gives 3, the same as LOG_LEVEL_WARNING.
    const std::pair<const char*, int> cases[] = {
        {"LOG_LEVEL_DEBUG", 1}, {"LOG_LEVEL_INFO", 2},   {"LOG_LEVEL_WARNING", 3},
        {"LOG_LEVEL_ERROR", 4}, {"log_level_error", 3}, {"", 3},
    };
    for (const auto& [text, level] : cases) {
        setdata.Loglevel = text;
        EXPECT_EQ(home.manager()->getLogLevel(), level) << text;
    }
}

TEST_F(SettingsFile, ARewriteThatRunsOutOfSpaceKeepsTheOldFileWhole) {
    const std::string old = "# mine\nTheme:Light\nLoglevel:LOG_LEVEL_DEBUG\nCloseAction:Close\nVersion:V7\n";
    writeFile(home.settingsFile(), old);
    // The 200-character Version makes the new content far longer than the old, so the small file
    // size limit stops the write part way through.
    setdata = {"Dark", "LOG_LEVEL_ERROR", "Minimize", std::string(200, 'v')};
    ASSERT_TRUE(testsupport::runUnderFileSizeLimit(40, [this] { home.manager()->Update_SettingsFile(); }));
    // The old file must come through byte for byte, and the listing must show that no partly
    // written file was left beside it.
    EXPECT_EQ(readFile(home.settingsFile()), old);
    EXPECT_EQ(namesIn(home.configDir()), kBothFiles);
}

TEST_F(SettingsFile, ARewriteKeepsTheFileMode) {
    writeFile(home.settingsFile(), "Theme:Light\n", 0640);
    home.manager()->Update_SettingsFile();
    // New files get 0600, but a rewrite keeps the mode of the file it replaces, here 0640; the
    // first 11 bytes are "Theme:Dark" and a newline, from the fixture's default Theme.
    EXPECT_EQ(modeOf(home.settingsFile()), S_IFREG | 0640);
    EXPECT_EQ(readFile(home.settingsFile()).substr(0, 11), "Theme:Dark\n");
}

TEST_F(SettingsFile, AFailedRenameIsLoggedAndLeavesNoNewFileBehind) {
    std::remove(home.settingsFile().c_str());
    // A directory standing in the settings file's place makes the final rename fail after the new
    // content is written.
    ASSERT_EQ(mkdir(home.settingsFile().c_str(), 0755), 0);
    LogTail tail;
    home.manager()->Update_SettingsFile();
    EXPECT_TRUE(S_ISDIR(modeOf(home.settingsFile())));
    EXPECT_EQ(namesIn(home.configDir()), kBothFiles);
    EXPECT_NE(tail.text().find("[LOG_LEVEL_ERROR] Update Settings File Write failed:" + home.settingsFile()),
              std::string::npos);
}

// Dropping a value's control characters can leave blanks at its end, which
// the reader cuts: the rewrite leaves them out, so the next one changes nothing.
TEST_F(SettingsFile, ARewrittenFileReadsBackAsItself) {
    const std::string cases[] = {
        "Theme:Light \x01\nVersion:V2\n",
        "Loglevel:\x8cLOG  \x01\x02\nCloseAction: \x7f\n",
        "Version:\x01 \x01 \x01\n",
    };
    for (const std::string& file : cases) {
        writeFile(home.settingsFile(), file);
        // Two read-then-rewrite passes are made on each case: the first may change the file, and
        // the second must produce the same bytes as the first.
        std::string rewrites[2];
        for (std::string& rewrite : rewrites) {
            setdata = SetpageConfig();
            ASSERT_TRUE(home.manager()->readSettingsConfig());
            home.manager()->Update_SettingsFile();
            rewrite = readFile(home.settingsFile());
        }
        EXPECT_EQ(rewrites[1], rewrites[0]) << file;
    }
}

TEST_F(SettingsFile, AValueWithALineBreakWritesNoLineOfItsOwn) {
    // The tab, the newline and the carriage return are all control characters, and each field that
    // loses any is named in the log.
    setdata = {"Light\t", "LOG_LEVEL_ERROR", "Close", "V2\nLoglevel:LOG_LEVEL_DEBUG\r"};
    LogTail tail;
    home.manager()->Update_SettingsFile();
    EXPECT_EQ(readFile(home.settingsFile()),
              "Theme:Light\nLoglevel:LOG_LEVEL_ERROR\nCloseAction:Close\nVersion:V2Loglevel:LOG_LEVEL_DEBUG\n");
    EXPECT_NE(tail.text().find("control characters dropped from Version"), std::string::npos);
    EXPECT_NE(tail.text().find("control characters dropped from Theme"), std::string::npos);
    setdata = SetpageConfig();
    ASSERT_TRUE(home.manager()->readSettingsConfig());
    // Reading back gives LOG_LEVEL_ERROR, which shows that the text carried inside Version did not
    // become a Loglevel line of its own.
    EXPECT_EQ(setdata.Loglevel, "LOG_LEVEL_ERROR");
}
