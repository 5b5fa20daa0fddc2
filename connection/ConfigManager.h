#pragma once
// The process-wide connection manager. Its members are grouped by concern;
// each group is defined in the source file named in its heading.

#include <pthread.h>

#include <map>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "ConnectNode.h"
#include "ServerInfo.h"
#include "SetpageConfig.h"
#include "VersionPolicy.h"

class Fl_Scroll;
class TableItem;

// Rows of the connection page in display order; element 0 is the local row
// after start-up and after every refresh. The rows are not owned here.
extern std::vector<TableItem*> ItemLists;
// Guards ItemLists and every rewrite of the connection file. A thread holding
// a record's lock may take it; a thread holding it never takes a record's lock.
extern pthread_rwlock_t itemlist_lock;

class ConfigManager {
public:
    // ---- Singleton and per-user paths (ConfigManager.cpp)
    static ConfigManager* getInstance(bool create);
    static ConfigManager* getInstance(int x, int y, Fl_Scroll* scroll);
    // Reads USER and HOME and prepares the per-user directory and both files.
    bool initconfig();
    bool createconfigpath();
    bool createfile(const std::string& path);
    std::string getDefaultDownloadPath();
    std::string getSSHRSADefaultPath();
    const char* getlocaluser();
    bool getssl();

    // ---- Settings file (ConfigFiles.cpp)
    bool readSettingsConfig();
    void Update_SettingsFile();
    int getLogLevel();

    // ---- Connection file (ConfigFiles.cpp)
    // True when the file held no block for the local user at "127.0.0.1".
    bool readconfigdata();
    void create_connectNode(const std::map<std::string, std::string>& block, ConnectNode* local,
                            bool& update);
    void Update_ConfigFile();

    // ---- Row list (RowList.cpp)
    void SetScrollArea(int x, int y, Fl_Scroll* scroll);
    TableItem* Add_Table_Item(const std::string& id, ConnectNode* node);
    ConnectNode* Find_Node(const std::string& id);
    TableItem* Find_Item(const std::string& id);
    void redrawtheme();

    // ---- Local ports and socket numbers (LocalPorts.cpp)
    std::vector<int> GetUsedTransPort();
    static int GetRandomPort();
    static int GetRandomSockNum();
    static bool isPortAvailable(int port);
    int getValidablePort();

    // ---- ssh runner and password hand-off (SshRunner.cpp, PasswordHandoff.cpp)
    // Runs ssh or scp for the record (program "ssh" or "scp"; arguments follow
    // the port) and returns its joined output; false with "Permission denied"
    // for a refused login, false with "" when the command did not run.
    cmd_out sshpass_cmd(const std::string& program, const std::string& arguments,
                        const std::string& password, ConnectNode* node);
    // Serves one hand-off at sockpath; true when the block was sent.
    bool send_pwd(std::string password, const char* sockpath);

    // ---- Browser launch (BrowserLaunch.cpp)
    bool run_browser(std::string token, int port, bool useDefault, std::string browserPath);
    // browser is a desktop entry name when isDefault, else the program; drops
    // one trailing line feed from url.
    bool open_browser(std::string& browser, std::string& url, bool isDefault);

    // ---- Session id and status line (SessionId.cpp, ServerInfo.cpp); none keeps state
    static std::string getHostUUID();
    // SHA-1 of the bytes of text as 40 lowercase hex digits.
    static std::string createHash(const std::string& text);
    static ServerInfo Convert_ServerInfo(std::string& output);
    static bool isArchSupported(const std::string& arch);

    // ---- Version policy (VersionPolicy.cpp); none keeps state
    // The caller holds the record's reader lock.
    static COMPARERESULT VersionCheck(ConnectNode* node, std::string local, std::string server,
                                      std::string source);
    // True when a is a strictly greater dotted version than b.
    static bool compareVersion(const std::string& a, const std::string& b);
    // File name of the newest package for arch in the record's package
    // directory (defaultdir when it has none), or "".
    static std::string GetLocalPackage(ConnectNode* node, std::string arch, std::string defaultdir);
    static std::string GetPackageVersion(std::string name);
    static bool FileExist(std::string path);
    static int getInstallEnumValue(std::string method);

    // ---- Start-script output (StartToken.cpp)
    // The server's token: everything after the first "=".
    static std::string getValueAfterEqual(std::string text);

private:
    ConfigManager();
    std::string connectionFilePath() const;
    std::string settingsFilePath() const;

    std::string default_sshrsa_path;
    std::string config_file_name;
    std::string settings_file_name;
    std::string remote_config_dir;
    std::string default_download_path;
    // The environment's own text, not copies.
    const char* localuser = nullptr;
    const char* userhome = nullptr;
    // Where the rows go: the page's scroll area and origin.
    Fl_Scroll* scroll = nullptr;
    int area_x = 0;
    int area_y = 0;
    // The server is always started with TLS and probed over https.
    bool ssl;

    static ConfigManager* _configmanager;
};
