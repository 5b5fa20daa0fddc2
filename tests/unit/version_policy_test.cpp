/*
 * Tests how a package and a target server version are chosen. GetLocalPackage looks in the
 * record's download path, or else a fallback folder, for the greatest package name of an
 * architecture, skipping files and folders others could have written and logging why.
 * GetPackageVersion reads the three-part version out of that name. VersionCheck weighs it with the
 * installed and offered versions against the floor 0.1.4 and returns a code, a target and a
 * message, sending an event only when no local package will do.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ConfigManager.h"
#include "EventPipes.h"
#include "Logger.h"
#include "TestSupport.h"

using testsupport::EventPipes;
using testsupport::LogTail;
using testsupport::TempDir;

namespace {

// Sent as an event and returned as the message when a local install finds no package of at least
// 0.1.4, the floor also logged as "require version:0.1.4".
const std::string NO_LOCAL_PACKAGE =
    "ERROR 本地没有>=0.1.4版本的包，请更换安装方式，或者更新本地服务包";
// Returned as the message when the sources offer nothing at the floor; unlike the local case, it
// sends no event.
const std::string NO_SOURCE_VERSION = "源中没有合适的版本，请更新源或更换安装方式";

// What follows "] " in each log line.
std::vector<std::string> logBodies(const LogTail& tail) {
    std::vector<std::string> bodies;
    // Keeps what follows the first "] ", e.g. "[LOG_LEVEL_INFO] require version:0.1.4" gives
    // "require version:0.1.4".
    for (const std::string& line : tail.lines()) bodies.push_back(line.substr(line.find("] ") + 2));
    return bodies;
}

struct LogLevelScope {
    // Initialised before the constructor body runs, so the old level is saved before the new one
    // is set; the destructor puts it back so a test's level does not leak into the next.
    int saved = logLevel.load();
    explicit LogLevelScope(int level) { logLevel = level; }
    ~LogLevelScope() { logLevel = saved; }
};

// Download writes packages to the record's download path; Default leaves that path empty and
// writes them to the fallback; Missing points the path at a folder that does not exist.
enum class Dir { Download, Default, Missing };

// "$p/packages" holding the packages, then plant run with $p the parent, $d
// that folder and $n its last package; the folder's path.
std::string plantedFolder(const TempDir& parent, const std::vector<std::string>& packages, const std::string& plant) {
    const std::string folder = parent.file("packages");
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    for (const std::string& name : packages) testsupport::writeFile(folder + "/" + name, "package");
    // Chaining the plant with "&& echo ok" makes a failed setup command fail this expectation
    // instead of leaving the case set up wrongly.
    EXPECT_EQ(testsupport::shell("p=" + parent.path() + " d=" + folder + " n=" + folder + "/" + packages.back() + "; " +
                                 plant + " && echo ok"),
              "ok\n");
    return folder;
}

// One decision as the connection attempt reaches it: local package lookup,
// its version, then the check against the installed and offered versions.
struct Decision {
    const char* name;
    const char* method;
    std::vector<std::string> packages;
    Dir where;
    const char* arch;
    const char* installed;
    const char* offered;
    int code;
    // The floor 0.1.4 when the installed version meets it or nothing fits, else the version to
    // install.
    const char* target;
    std::string message;
};

}  // namespace

TEST(VersionPolicy, DecisionTable) {
    const std::string pkg5 = "vireo-ide-server_0.1.5_x86_64.tar.gz";
    const Decision cases[] = {
        {"installed meets, sources", "SOURCES", {}, Dir::Download, "x86_64", "0.1.4", "0.1.3", 0, "0.1.4", ""},
        {"installed meets, local", "LOCAL", {}, Dir::Download, "x86_64", "0.1.4", "", 0, "0.1.4", ""},
        {"installed meets, no method", "", {}, Dir::Download, "x86_64", "0.1.4", "", 0, "0.1.4", ""},
        {"installed newer", "LOCAL", {}, Dir::Download, "x86_64", "0.2", "", 0, "0.1.4", ""},
        {"installed 0.1.4.0 is not 0.1.4", "SOURCES", {}, Dir::Download, "x86_64", "0.1.4.0", "0.1.4", 3, "0.1.4", ""},
        {"installed with a blank", "SOURCES", {}, Dir::Download, "x86_64", " 0.1.4", "0.1.4", 3, "0.1.4", ""},
        {"installed too old", "SOURCES", {}, Dir::Download, "x86_64", "0.1.3", "0.1.6", 3, "0.1.6", ""},
        {"nothing installed", "SOURCES", {}, Dir::Download, "x86_64", "0", "0.1.4", 3, "0.1.4", ""},
        {"sources too old despite a package", "SOURCES", {pkg5}, Dir::Download, "x86_64", "0", "0.1.3", 8, "0.1.4",
         NO_SOURCE_VERSION},
        {"sources offer nothing", "SOURCES", {}, Dir::Download, "x86_64", "0", "", 8, "0.1.4", NO_SOURCE_VERSION},
        {"local package for arch", "LOCAL", {pkg5}, Dir::Download, "x86_64", "0", "0.1.9", 4, "0.1.5", ""},
        {"local package of other arch", "LOCAL", {pkg5}, Dir::Download, "aarch64", "0", "0.1.9", 5, "0.1.4",
         NO_LOCAL_PACKAGE},
        {"no method is a local install", "", {pkg5}, Dir::Download, "x86_64", "0", "", 4, "0.1.5", ""},
        {"local package exactly 0.1.4", "LOCAL", {"vireo-ide-server_0.1.4_x86_64.tar.gz"}, Dir::Download, "x86_64",
         "0", "", 4, "0.1.4", ""},
        {"local package too old", "LOCAL", {"vireo-ide-server_0.1.3_x86_64.tar.gz"}, Dir::Download, "x86_64", "0",
         "", 5, "0.1.4", NO_LOCAL_PACKAGE},
        {"byte order picks 0.1.9 over 0.1.10", "LOCAL",
         {"vireo-ide-server_0.1.10_x86_64.tar.gz", "vireo-ide-server_0.1.9_x86_64.tar.gz"}, Dir::Download, "x86_64",
         "0", "", 4, "0.1.9", ""},
        {"mips64el package does not serve mips64", "LOCAL", {"vireo-ide-server_0.1.5_mips64el.tar.gz"},
         Dir::Download, "mips64", "0", "", 5, "0.1.4", NO_LOCAL_PACKAGE},
        {"mips64 takes its own beside a greater mips64el name", "LOCAL",
         {"vireo-ide-server_0.1.5_mips64el.tar.gz", "vireo-ide-server_0.1.4_mips64.tar.gz"}, Dir::Download, "mips64",
         "0", "", 4, "0.1.4", ""},
        {"an architecture field holding the arch is not the arch", "LOCAL",
         {"vireo-ide-server_0.1.5_x86_64_v2.tar.gz", "vireo-ide-server_0.1.5_amd_x86_64.tar.gz"}, Dir::Download,
         "x86_64", "0", "", 5, "0.1.4", NO_LOCAL_PACKAGE},
        {"x86_64 package does not serve x64", "LOCAL", {pkg5}, Dir::Download, "x64", "0", "", 5, "0.1.4",
         NO_LOCAL_PACKAGE},
        {"empty download path searches default", "LOCAL", {pkg5}, Dir::Default, "x86_64", "0", "", 4, "0.1.5", ""},
        {"missing directory has no package", "LOCAL", {}, Dir::Missing, "x86_64", "0", "", 5, "0.1.4",
         NO_LOCAL_PACKAGE},
        {"name without version", "LOCAL", {"vireo-ide-server_latest_x86_64.tar.gz"}, Dir::Download, "x86_64", "0",
         "", 5, "0.1.4", NO_LOCAL_PACKAGE},
        {"name not of the pattern", "LOCAL", {"vireo-ide-server_0.1.5_x86_64.tgz", "server_0.1.5_x86_64.tar.gz"},
         Dir::Download, "x86_64", "0", "", 5, "0.1.4", NO_LOCAL_PACKAGE},
        {"the pattern's dots match any byte", "LOCAL", {"vireo-ide-server_0.1.5_x86_64-tar_gz"}, Dir::Download,
         "x86_64", "0", "", 4, "0.1.5", ""},
    };
    for (const Decision& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir download, fallback;
        // In the Default case packages go only into the fallback and the download path stays
        // unset, so taking 0.1.5 shows that an empty path searches the fallback.
        const TempDir& holder = c.where == Dir::Default ? fallback : download;
        for (const std::string& name : c.packages) testsupport::writeFile(holder.file(name), "package");
        ConnectNode node("alice", "host.example", 8080);
        node.setInstallMethod(c.method);
        if (c.where == Dir::Download) node.setDownloadPath(download.path());
        if (c.where == Dir::Missing) node.setDownloadPath(download.file("absent"));

        EventPipes pipes;
        std::string name = ConfigManager::GetLocalPackage(&node, c.arch, fallback.path());
        // An empty name skips the version read and passes an empty local version on to the check.
        std::string local = name.empty() ? "" : ConfigManager::GetPackageVersion(name);
        COMPARERESULT result = ConfigManager::VersionCheck(&node, local, c.installed, c.offered);

        EXPECT_EQ(result.result, c.code);
        EXPECT_EQ(result.targetversion, c.target);
        EXPECT_EQ(result.message, c.message);
        EXPECT_TRUE(result.equalok);
        std::vector<std::string> expectedEvents;
        // Only the no-local-package result sends an event; "sources offer nothing" returns a
        // message yet sends none.
        if (c.code == VERSION_NOLOCALPKG) expectedEvents.push_back(NO_LOCAL_PACKAGE);
        EXPECT_EQ(pipes.events(), expectedEvents);
    }
}

TEST(VersionPolicy, CompareVersionIsStrictlyGreater) {
    struct Case {
        const char* a;
        const char* b;
        bool greater;
    };
    // Components compare as numbers, so 0.1.10 beats 0.1.9, unlike the byte order used to pick a
    // package. A leading blank and trailing letters in a component are passed over. An extra ".0"
    // makes neither side greater, and "" loses to 0.1.4.
    const Case cases[] = {
        {"0.1.10", "0.1.9", true}, {"0.1.9", "0.1.10", false}, {"1", "0.9.9", true},
        {"0.1.4", "0.1.4.0", false}, {"0.1.4.0", "0.1.4", false}, {"0.1.4", "0.1.4", false},
        {"", "0.1.4", false},        {"0.1.4", "", true},          {"0.1.4.1", "0.1.4", true},
        {"0.1.", "0.1.0", false},    {" 0.2", "0.1.9", true},      {"0.2x.0", "0.1.9", true},
        {"-1.0", "0", false},        {"99999999999.0", "2147483647.0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ConfigManager::compareVersion(c.a, c.b), c.greater) << c.a << " vs " << c.b;
}

TEST(VersionPolicy, InstallMethodCodes) {
    // Of these, only the exact upper-case "SOURCES" selects sources; lower case, a trailing blank,
    // an empty method and an unknown one fall to local.
    const std::pair<const char*, int> cases[] = {
        {"SOURCES", INSTALL_SOURCES}, {"LOCAL", INSTALL_LOCAL}, {"", INSTALL_LOCAL},
        {"sources", INSTALL_LOCAL},   {"SOURCES ", INSTALL_LOCAL}, {"NETWORK", INSTALL_LOCAL},
    };
    for (const auto& [method, code] : cases) EXPECT_EQ(ConfigManager::getInstallEnumValue(method), code) << method;
    EXPECT_EQ(INSTALL_SOURCES, 102);
    EXPECT_EQ(INSTALL_LOCAL, 103);
}

TEST(VersionPolicy, PackageVersionFromName) {
    // The version is the first run of exactly three dot-separated numbers with an underscore on
    // each side. In "_1.2_3.4.5_" the two-part 1.2 is skipped and its closing underscore opens
    // 3.4.5. A four-part run or a missing closing underscore gives "".
    const std::pair<const char*, const char*> cases[] = {
        {"vireo-ide-server_0.1.5_x86_64.tar.gz", "0.1.5"},
        {"vireo-ide-server_10.20.30_aarch64.tar.gz", "10.20.30"},
        {"vireo-ide-server_0.1_x86_64.tar.gz", ""},
        {"vireo-ide-server_0.1.5.tar.gz", ""},
        {"vireo-ide-server_0.1.5.2_x86_64.tar.gz", ""},
        {"a_0.1.5_b_0.2.0_c", "0.1.5"},
        {"_1.2_3.4.5_", "3.4.5"},
        {"__0.1.5__", "0.1.5"},
        {"_0.1.5", ""},
        {"_0.1._5_", ""},
        {"", ""},
    };
    for (const auto& [name, version] : cases) EXPECT_EQ(ConfigManager::GetPackageVersion(name), version) << name;
}

TEST(VersionPolicy, MegabyteNamesAndVersionsAreScanned) {
    // A million-digit component is kept whole, a million leading underscores do not hide the
    // version, and two huge parts with no closing underscore still give "".
    const std::string digits(1 << 20, '1');
    EXPECT_EQ(ConfigManager::GetPackageVersion("vireo-ide-server_" + digits + ".2.3_x86_64.tar.gz"),
              digits + ".2.3");
    EXPECT_EQ(ConfigManager::GetPackageVersion(std::string(1 << 20, '_') + "0.1.5_"), "0.1.5");
    EXPECT_EQ(ConfigManager::GetPackageVersion("_" + digits + "." + digits), "");
}

TEST(VersionPolicy, FileExistFollowsStat) {
    TempDir dir;
    // Mode 0 makes the file unreadable, yet stat still finds it; a folder counts too, while a
    // missing path or "" does not.
    testsupport::writeFile(dir.file("present"), "", 0);
    EXPECT_TRUE(ConfigManager::FileExist(dir.file("present")));
    EXPECT_TRUE(ConfigManager::FileExist(dir.path()));
    EXPECT_FALSE(ConfigManager::FileExist(dir.file("absent")));
    EXPECT_FALSE(ConfigManager::FileExist(""));
}

TEST(VersionPolicy, LogLinesOfALocalDecision) {
    TempDir dir;
    testsupport::writeFile(dir.file("vireo-ide-server_0.1.5_x86_64.tar.gz"), "package");
    ConnectNode node("alice", "host.example", 8080);
    node.setInstallMethod("LOCAL");
    EventPipes pipes;
    LogLevelScope level(1);

    // A tail sees the lines written after it is made, so this one holds this decision's lines and
    // failTail below holds only the failing check's lines.
    LogTail deployTail;
    std::string name = ConfigManager::GetLocalPackage(&node, "x86_64", dir.path());
    std::string local = ConfigManager::GetPackageVersion(name);
    ConfigManager::VersionCheck(&node, local, "0", "0.1.6");
    EXPECT_EQ(logBodies(deployTail), (std::vector<std::string>{
                                         "getlocalpackage arch:x86_64 defaultdir:" + dir.path(),
                                         "getlocalpackage return vireo-ide-server_0.1.5_x86_64.tar.gz",
                                         "Get Package Version vireo-ide-server_0.1.5_x86_64.tar.gz",
                                         "Get Package version return 0.1.5",
                                         "Version Check local:0.1.5 current:0 source:0.1.6 serverVersion:>=0.1.4",
                                         "require version:0.1.4",
                                         "bigger本地包满足条件",
                                     }));

    LogTail failTail;
    // No local version and 0.1.3 installed under LOCAL: the failure is logged, then the event send
    // is logged with the same text the pipe receives.
    ConfigManager::VersionCheck(&node, "", "0.1.3", "");
    EXPECT_EQ(logBodies(failTail), (std::vector<std::string>{
                                       "Version Check local: current:0.1.3 source: serverVersion:>=0.1.4",
                                       "require version:0.1.4",
                                       "本地没有合适的包，请更换安装方式，或者更新本地服务包",
                                       "send event :" + NO_LOCAL_PACKAGE,
                                   }));
    // The third line, the failure itself, is at error level.
    EXPECT_NE(failTail.lines()[2].find("[LOG_LEVEL_ERROR] "), std::string::npos);
}

TEST(VersionPolicy, FinalLogLineOfEachOtherDecision) {
    struct Case {
        const char* method;
        const char* installed;
        const char* offered;
        const char* line;
    };
    const Case cases[] = {
        {"SOURCES", "0.1.4", "", "[LOG_LEVEL_INFO] bigger服务端版本满足要求"},
        {"SOURCES", "0", "0.1.5", "[LOG_LEVEL_INFO] bigger源中包满足条件"},
        {"SOURCES", "0", "0.1.3", "[LOG_LEVEL_INFO] 源中没有合适的版本，请更新源或更换安装方式"},
    };
    EventPipes pipes;
    // At level 2 each check leaves three lines, the last naming the outcome: installed meets,
    // sources meet, or sources fall short.
    LogLevelScope level(2);
    for (const Case& c : cases) {
        ConnectNode node("alice", "host.example", 8080);
        node.setInstallMethod(c.method);
        LogTail tail;
        ConfigManager::VersionCheck(&node, "", c.installed, c.offered);
        std::vector<std::string> lines = tail.lines();
        // ASSERT ends the case on a wrong count, so lines[2] is never read past the end.
        ASSERT_EQ(lines.size(), 3u) << c.line;
        EXPECT_NE(lines[2].find(c.line), std::string::npos) << lines[2];
    }
    EXPECT_TRUE(pipes.events().empty());
}

// A package runs as the user: it is taken only from a regular file of the
// user's (or root's) that nobody else may write, in folders nobody else can
// put files in unless they are sticky; each file or folder passed over is
// logged with why.
TEST(VersionPolicy, APackageIsTakenOnlyWhereNobodyElseCouldHavePutIt) {
    // Both versions are planted; when only the newer file is refused the older one is taken, and
    // when a folder is refused nothing is.
    const std::string older = "vireo-ide-server_0.1.5_x86_64.tar.gz";
    const std::string newer = "vireo-ide-server_0.1.9_x86_64.tar.gz";
    struct Case {
        const char* what;
        std::string plant;  // run with $p the parent folder, $d the package folder, $n the newer package
        std::string taken;
        std::string reason;  // for the newer package; "$d" and "$p" stand for the folders
    };
    // Mode 1777 shows the sticky bit makes a folder others may write acceptable, and chmod on $p
    // shows that folders above the package folder are judged too.
    const Case cases[] = {
        {"the user's own", "true", newer, ""},
        {"group may write it", "chmod 664 \"$n\"", older, "group or others may write it"},
        {"others may write it", "chmod 646 \"$n\"", older, "group or others may write it"},
        {"another user's", "chown 65534 \"$n\"", older, "owned by another user"},
        {"a link to the user's own", "mv \"$n\" \"$p/real\" && ln -s \"$p/real\" \"$n\"", older, "a link"},
        {"a directory", "rm \"$n\" && mkdir \"$n\"", older, "not a regular file"},
        {"a folder others may write", "chmod 777 \"$d\"", "", "others may write its folder $d, which is not sticky"},
        {"a folder its group may write", "chmod 775 \"$d\"", "", "others may write its folder $d, which is not sticky"},
        {"a sticky folder others may write", "chmod 1777 \"$d\"", newer, ""},
        {"a folder in one others may write", "chmod 777 \"$p\"", "",
         "others may write its folder $p, which is not sticky"},
        {"another user's folder", "chown 65534 \"$d\"", "", "its folder $d is another user's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const std::string folder = plantedFolder(parent, {older, newer}, c.plant);
        ConnectNode node("alice", "host.example", 8080);
        node.setDownloadPath(folder);

        LogTail log;
        EXPECT_EQ(ConfigManager::GetLocalPackage(&node, "x86_64", parent.path()), c.taken);
        std::string reason = c.reason;
        // Puts the real paths in place of the first "$d" and "$p" in the reason.
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"$d", folder}, {"$p", parent.path()}})
            if (size_t at = reason.find(mark); at != std::string::npos) reason.replace(at, mark.size(), path);
        // A reason naming a folder holds '$', and its passed-over line names that folder;
        // otherwise the line names the newer file, e.g. "passes over <folder>/<newer>: group or
        // others may write it".
        const bool folderRefused = c.reason.find('$') != std::string::npos;
        const std::string passedOver =
            "getlocalpackage passes over " + folder + (folderRefused ? "" : "/" + newer) + ": ";
        if (reason.empty()) {
            EXPECT_EQ(log.text().find(passedOver), std::string::npos) << log.text();
        } else {
            // The whole line, up to its newline and at error level, must match, so a reason that
            // is only the start of the logged one fails.
            EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] " + passedOver + reason + "\n"), std::string::npos)
                << log.text();
        }
    }
}

// The download path is judged as the user wrote it, each component as it is
// and not what it resolves to: a link on the way is followed only when it is
// the user's own, and then its target is judged the same way.
TEST(VersionPolicy, TheDownloadPathIsJudgedAsWritten) {
    const std::string newer = "vireo-ide-server_0.1.9_x86_64.tar.gz";
    struct Case {
        const char* what;
        std::string plant;    // run with $p the parent folder, $d the package folder
        std::string written;  // the download path; "$p" stands for the parent
        bool taken;
        std::string reason;
    };
    // "$p/x/rel" leads to $p/packages, its ".." then goes to $p and on to packages, so the folder
    // is reached, whereas a lexical reading would give the missing $p/x/packages. The user's own
    // link is followed and its target judged in turn.
    const Case cases[] = {
        {"the user's own link", "ln -s \"$d\" \"$p/mine\"", "$p/mine", true, ""},
        {"the user's own relative link and a dot-dot", "mkdir \"$p/x\" && ln -s ../packages \"$p/x/rel\"",
         "$p/x/rel/../packages", true, ""},
        {"another user's link", "mkdir \"$p/pub\" && ln -s \"$d\" \"$p/pub/pkgs\" && chown -h 65534 \"$p/pub/pkgs\"",
         "$p/pub/pkgs", false, "its folder $p/pub/pkgs is another user's link"},
        {"through another user's folder", "mkdir \"$p/other\" && ln -s \"$d\" \"$p/other/pkgs\" && chown 65534 \"$p/other\"",
         "$p/other/pkgs", false, "its folder $p/other is another user's"},
        {"through a folder others may write", "mkdir -m 777 \"$p/shared\" && ln -s \"$d\" \"$p/shared/pkgs\"",
         "$p/shared/pkgs", false, "others may write its folder $p/shared, which is not sticky"},
        {"the user's own link to another user's folder",
         "cp -a \"$d\" \"$p/theirs\" && chown 65534 \"$p/theirs\" && ln -s \"$p/theirs\" \"$p/mine\"", "$p/mine",
         false, "its folder $p/theirs is another user's"},
        {"a link to itself", "ln -s loop \"$p/loop\"", "$p/loop", false, "too many links on the way to $p/loop"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir parent;
        const std::string folder = plantedFolder(parent, {newer}, c.plant);
        auto placed = [&](std::string text) {
            // Replaces every "$p", searching again from the start after each replacement.
            for (size_t at = text.find("$p"); at != std::string::npos; at = text.find("$p"))
                text.replace(at, 2, parent.path());
            return text;
        };
        ConnectNode node("alice", "host.example", 8080);
        node.setDownloadPath(placed(c.written));

        LogTail log;
        // The fallback here is the package folder itself, so a refused download path yields ""
        // rather than the fallback's package.
        EXPECT_EQ(ConfigManager::GetLocalPackage(&node, "x86_64", folder), c.taken ? newer : "");
        // The passed-over line names the download path as written, not what it resolves to.
        const std::string passedOver = "getlocalpackage passes over " + placed(c.written) + ": ";
        if (c.taken) {
            EXPECT_EQ(log.text().find("passes over"), std::string::npos) << log.text();
        } else {
            EXPECT_NE(log.text().find("[LOG_LEVEL_ERROR] " + passedOver + placed(c.reason) + "\n"), std::string::npos)
                << log.text();
        }
    }
}
