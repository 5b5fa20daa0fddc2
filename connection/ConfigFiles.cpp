// The settings file ".config" and the connection file "remote-config".
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "ConfigManager.h"
#include "FieldCheck.h"
#include "FileReplace.h"
#include "FileText.h"
#include "Logger.h"
#include "TableItem.h"

SetpageConfig setdata;

namespace {

using Block = std::map<std::string, std::string>;

// Cuts only spaces and tabs, so a "\r" or other control character stays in the result; a line of
// nothing but blanks gives "", for example "  a b\t" gives "a b".
std::string trimBlanksAndTabs(const std::string& line) {
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

// The text of a line worth reading, or "" for blank lines and "#" comments.
std::string contentOf(const std::string& line) {
    std::string text = trimBlanksAndTabs(line);
    // Only a "#" that opens the trimmed line makes it a comment; a "#" further on stays part of
    // the value.
    return !text.empty() && text[0] == '#' ? "" : text;
}

// Keys are matched by substring, not equality, and in this order: "MyTheme" or "Theme " also set
// Theme, and an unknown key changes nothing. The value keeps any blanks that follow the colon.
void applySetting(const std::string& key, const std::string& value) {
    if (key.find("Theme") != std::string::npos) {
        setdata.Theme = value;
    } else if (key.find("Loglevel") != std::string::npos) {
        setdata.Loglevel = value;
    } else if (key.find("CloseAction") != std::string::npos) {
        setdata.CloseAction = value;
    } else if (key.find("Version") != std::string::npos) {
        setdata.Version = value;
    }
}

// A bad number must not stop the load: the field keeps its value.
bool readNumber(const std::string& key, const std::string& text, int& number) {
    // Reset first so that ERANGE can only come from this strtol. strtol skips leading blanks and
    // stops at the first non-digit, so "80x" reads as 80, while "" or "x" leave end at the start
    // and are refused.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        loggerError("create connectnode ", key, " is no 32-bit number, kept as it was:", text);
        return false;
    }
    number = static_cast<int>(value);
    return true;
}

// The pointer points into block and is valid only while block lives unchanged.
const std::string* valueOf(const Block& block, const char* key) {
    auto found = block.find(key);
    return found == block.end() ? nullptr : &found->second;
}

// Only keys present in the block touch the node; an absent key leaves that field as it was. Flags
// are true only for the exact text "true".
void applyBlock(const Block& block, ConnectNode* node) {
    if (const std::string* v = valueOf(block, "InstallMethod"))
        node->setInstallMethod(*v == "NETWORK" ? "SOURCES" : *v);
    if (const std::string* v = valueOf(block, "DownloadPath")) node->setDownloadPath(*v);
    if (const std::string* v = valueOf(block, "IsDefaultBrowser")) node->setBrowserMethod(*v == "true");
    if (const std::string* v = valueOf(block, "BrowserPath")) node->setBrowserPath(*v);
    if (const std::string* v = valueOf(block, "IsPasswdAut")) node->setRSAMethod(*v == "true");
    if (const std::string* v = valueOf(block, "RSAPath")) node->setRSAPath(*v);
    int number = 0;
    // number is shared by both reads, but a setter runs only when its own readNumber succeeded.
    if (const std::string* v = valueOf(block, "Port"); v && readNumber("Port", *v, number)) node->setPort(number);
    if (const std::string* v = valueOf(block, "Transport"); v && readNumber("Transport", *v, number))
        node->setTransport(number);
    if (const std::string* v = valueOf(block, "Compression")) node->setZip(*v == "true");
    if (const std::string* v = valueOf(block, "X11")) node->setX11(*v == "true");
    if (const std::string* v = valueOf(block, "OtherOptions")) node->setOtherparm(*v);
}

// A value without its control characters, and without the blanks this leaves
// at its end, which the reader would cut: what a rewrite reads back.
std::string withoutControlChars(const std::string& value) {
    std::string kept = dropControlChars(value);
    // When nothing but spaces is left, find_last_not_of gives npos, npos + 1 wraps to 0, and the
    // whole string is erased.
    kept.erase(kept.find_last_not_of(' ') + 1);
    return kept;
}

// A control character in a value would break its line, or start a forged one,
// when the file is read back: it is dropped, and the writer says so.
std::string storable(const char* writer, const std::string& what, const std::string& value) {
    // A value without control characters comes back unchanged and unlogged.
    if (!hasControlChars(value)) return value;
    loggerError(writer, " control characters dropped from ", what);
    return withoutControlChars(value);
}

// The lines of one block of the connection file.
class BlockLines {
public:
    // row_ names the row in log messages only.
    BlockLines(std::ostream& out, const RecordSnapshot& record)
        : out_(out), row_(dropControlChars(record.user + "@" + record.hostname)) {}
    // Unindented, this line is what starts a new block when the file is read back.
    void head(const std::string& host) { put("", "Host", host); }
    void text(const char* key, const std::string& value) { put("  ", key, value); }
    void flag(const char* key, bool value) { put("  ", key, value ? "true" : "false"); }
    void number(const char* key, int value) { put("  ", key, std::to_string(value)); }

private:
    void put(const char* indent, const char* key, const std::string& value) {
        // Key and value are split by one space. The reader splits at the first space, so a value
        // may hold spaces and keep its leading ones.
        out_ << indent << key << ' ' << storable("Update_configfile", std::string(key) + " of " + row_, value)
             << '\n';
    }
    std::ostream& out_;
    std::string row_;
};

void writeBlock(std::ostream& out, const RecordSnapshot& record) {
    const Basic& basic = record.basic;
    const Advanced& advanced = record.advanced;
    BlockLines lines(out, record);
    // Host carries the hostname; a read takes user and host from HostName and User, not from this
    // line.
    lines.head(record.hostname);
    lines.text("HostName", record.hostname);
    lines.text("User", record.user);
    lines.text("InstallMethod", basic.installMethod);
    // The optional lines appear only when they apply, and a read leaves the field alone when its
    // line is absent.
    if (basic.installMethod == "LOCAL") lines.text("DownloadPath", basic.downloadPath);
    lines.flag("IsDefaultBrowser", basic.browserMethod);
    if (!basic.browserMethod) lines.text("BrowserPath", basic.browserPath);
    lines.flag("IsPasswdAut", basic.rsaMethod);
    if (!basic.rsaMethod) lines.text("RSAPath", basic.rsaPath);
    lines.number("Port", advanced.port);
    lines.number("Transport", advanced.transport);
    lines.flag("Compression", advanced.zip);
    lines.flag("X11", advanced.x11);
    // Skipped when nothing would survive the cleaning: a bare "OtherOptions" line has no space and
    // would not be read as a key anyway.
    if (!withoutControlChars(advanced.otherParms).empty()) lines.text("OtherOptions", advanced.otherParms);
}

std::string settingLine(const char* key, const std::string& value) {
    // The reader splits at the first colon, so a value may contain colons but a key may not.
    return std::string(key) + ":" + storable("Update Settings File", key, value) + "\n";
}

std::string settingsText() {
    return settingLine("Theme", setdata.Theme) + settingLine("Loglevel", setdata.Loglevel) +
           settingLine("CloseAction", setdata.CloseAction) + settingLine("Version", setdata.Version);
}

}  // namespace

bool ConfigManager::readSettingsConfig() {
    std::string path = settingsFilePath();
    loggerDebug("read setting path:", path);
    std::string contents;
    if (!readFileText(path, contents)) {
        loggerError("read setting path failed:", path);
        return false;
    }
    std::istringstream in(contents);
    // A later line for the same setting overrides an earlier one; lines without a colon are
    // ignored.
    for (std::string line; std::getline(in, line);) {
        std::string text = contentOf(line);
        size_t colon = text.find(':');
        if (colon == std::string::npos) continue;
        applySetting(text.substr(0, colon), text.substr(colon + 1));
    }
    loggerDebug("read setting path finish");
    return true;
}

bool ConfigManager::Update_SettingsFile() {
    std::string path = settingsFilePath();
    loggerInfo("Update Settings File:", path);
    // Makes the directory and both files first, so that replaceFile has a place to write.
    if (!createconfigpath()) {
        loggerError("Update Settings File Create failed:", path);
        return false;
    }
    switch (replaceFile(path, settingsText())) {
    case ReplaceResult::NotOpened:
        loggerError("Update Settings File Open failed:", path);
        return false;
    case ReplaceResult::NotWritten:
        loggerError("Update Settings File Write failed:", path);
        return false;
    case ReplaceResult::Replaced:
        break;
    }
    return true;
}

int ConfigManager::getLogLevel() {
    // Any other text, including an empty one, gives 3.
    if (setdata.Loglevel == "LOG_LEVEL_INFO") return 2;
    if (setdata.Loglevel == "LOG_LEVEL_ERROR") return 4;
    if (setdata.Loglevel == "LOG_LEVEL_DEBUG") return 1;
    return 3;
}

bool ConfigManager::readconfigdata() {
    loggerDebug("config Manager readconfigdata");
    if (!createconfigpath()) return false;
    std::string path = connectionFilePath();
    loggerDebug("start read config :", path);
    std::string contents;
    if (!readFileText(path, contents)) {
        loggerError("read config failed:", path);
        return false;
    }
    std::istringstream in(contents);
    // The first row is taken as the local row, which it is after start-up and after every refresh.
    ConnectNode* local = ItemLists.empty() ? nullptr : ItemLists.front()->getNode();
    bool update = true;
    std::vector<std::string> refused;
    Block block;
    std::string blockText;
    // Hands the gathered block on; the raw text of a refused block is kept. Lines before the first
    // "Host" form a block without User and HostName, which is dropped and not kept.
    auto endBlock = [&] {
        if (!create_connectNode(block, local, update)) refused.push_back(blockText);
        block.clear();
        blockText.clear();
    };
    for (std::string line; std::getline(in, line);) {
        // Saved on another system: the line end's "\r" is no part of the value.
        bool crlf = !line.empty() && line.back() == '\r';
        std::string text = contentOf(crlf ? line.substr(0, line.size() - 1) : line);
        // The key runs up to the first space; a line without a space, such as a lone "Host",
        // neither starts a block nor sets a key.
        size_t blank = text.find(' ');
        std::string key = text.substr(0, blank);
        if (blank != std::string::npos && key == "Host") endBlock();
        // The raw line, "\r" included, so that a refused block is written back byte for byte plus
        // a line feed.
        blockText += line + "\n";
        // A repeated key in one block: the last one wins.
        if (blank != std::string::npos) block[key] = text.substr(blank + 1);
    }
    // After a loop that read to the end, eof is set and the last block is flushed.
    if (in.eof()) endBlock();
    // Replaced only once the whole file is read, so the kept blocks always belong to one read.
    refusedBlocks = std::move(refused);
    return update;
}

bool ConfigManager::create_connectNode(const std::map<std::string, std::string>& block,
                                       ConnectNode* local, bool& update) {
    loggerDebug("start create connectNode ");
    const std::string* user = valueOf(block, "User");
    const std::string* host = valueOf(block, "HostName");
    // A user or host of control characters alone would be written as none.
    if (user == nullptr || host == nullptr || withoutControlChars(*user).empty() ||
        withoutControlChars(*host).empty()) {
        loggerDebug("create connectNode null");
        return true;
    }
    // ssh, scp and the event lines take these as they stand: refused here, where they enter.
    if (!isSafeUserName(*user) || !isSafeHostName(*host)) {
        loggerError("connection file block refused, unsafe user or host: user:", printableField(*user),
                    " host:", printableField(*host), " (kept in the file as it stands)");
        return false;
    }
    loggerDebug("create connectnode usr:", *user, " host:", *host);
    // Matched as a rewrite stores them, so a rewrite never turns a row into the local block.
    bool isLocal = local != nullptr && local->getUser() == withoutControlChars(*user) &&
                   isLocalConnection(withoutControlChars(*host));
    ConnectNode* node = local;
    if (isLocal) {
        loggerDebug("in create connectnod find localhost");
        // No new row: the block is applied to the existing local node, and update=false tells the
        // caller the file had a local block.
        update = false;
    } else {
        // The 8080 given here stays unless the block has a valid Port.
        node = new ConnectNode(*user, *host, 8080);
    }
    applyBlock(block, node);
    loggerDebug("in create connectnode update:", update);
    // The row id is built from the raw user and host.
    if (!isLocal) Add_Table_Item(*user + "@" + *host, node);
    return true;
}

bool ConfigManager::Update_ConfigFile() {
    std::string path = connectionFilePath();
    loggerDebug("Update_configfile path:", path);
    if (!createconfigpath()) {
        loggerError("Update_configfile create error");
        return false;
    }
    // First, so that a block without a "Host" line of its own stays at the head.
    std::ostringstream text;
    // Refused blocks come first, then one block for each row with a node, in row order, each from
    // its own snapshot.
    for (const std::string& refused : refusedBlocks) text << refused;
    for (TableItem* item : ItemLists) {
        ConnectNode* node = item->getNode();
        if (node != nullptr) writeBlock(text, node->snapshot());
    }
    // Any result other than Replaced is a failure.
    if (replaceFile(path, text.str()) == ReplaceResult::Replaced) return true;
    loggerError("Update_configfile update data error");
    return false;
}
