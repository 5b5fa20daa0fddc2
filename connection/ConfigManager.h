#pragma once
// The process-wide connection manager. Its members are grouped by concern;
// each group is defined in the source file named in its heading.

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CommandRunner.h"
#include "ConnectNode.h"
#include "ServerInfo.h"
#include "ServerStat.h"
#include "SetpageConfig.h"
#include "Tunnel.h"
#include "VersionPolicy.h"

class Fl_Scroll;
class TableItem;
struct HandoffCommand;

// Rows of the connection page in display order; element 0 is the local row
// after start-up and after every refresh. The rows are not owned here.
extern std::vector<TableItem*> ItemLists;
// Guards ItemLists and every rewrite of the connection file. A thread holding
// a record's lock may take it; a thread holding it never takes a record's lock.
extern pthread_rwlock_t itemlist_lock;

// What a remote command does, which sets how long it may run: the status
// probe, the server start, the install, package and certificate copies, the
// clear (which the GUI thread waits for).
enum class RemoteCommand { Status, Start, Deploy, Clear };

class ConfigManager {
public:
    // ---- Singleton and per-user paths (ConfigManager.cpp)
    static ConfigManager* getInstance(bool create);
    static ConfigManager* getInstance(int x, int y, Fl_Scroll* scroll);
    // Reads USER and HOME and prepares the per-user directory and both files.
    bool initconfig();
    bool createconfigpath();
    bool createfile(const std::string& path);
    // Leaves the two files at most owner read and write, takes group and
    // other write away from the certificate, and every other bit from the key.
    void restrictFileModes() const;
    std::string getDefaultDownloadPath();
    std::string getSSHRSADefaultPath();
    const char* getlocaluser();
    bool getssl();
    // The certificate every server of this client is started with, and its key.
    std::string certificatePath() const;
    std::string keyPath() const;

    // ---- Settings file (ConfigFiles.cpp)
    bool readSettingsConfig();
    // False when the file could not be written; it then holds what it held.
    bool Update_SettingsFile();
    int getLogLevel();

    // ---- Connection file (ConfigFiles.cpp)
    // True when the file held no block for the local user at "127.0.0.1".
    bool readconfigdata();
    // False when the block was refused for an unsafe user or host: no row, but
    // the block stays in the file through every rewrite.
    bool create_connectNode(const std::map<std::string, std::string>& block, ConnectNode* local,
                            bool& update);
    // False when the file could not be written; it then holds what it held.
    bool Update_ConfigFile();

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
    // draw stands in for the random port in tests.
    int getValidablePort(const std::function<int()>& draw = GetRandomPort);

    // ---- ssh runner and password hand-off (SshRunner.cpp, PasswordHandoff.cpp)
    // Runs ssh or scp for the record (program "ssh" or "scp"; arguments follow
    // the port) and returns its joined output, whatever the remote command's
    // status; false with "Permission denied" for a refused login, false with ""
    // when ssh failed itself (255) or was killed, scp failed, the command did
    // not run, or it ran past the deadline of its kind or printed past kOutputCap.
    cmd_out sshpass_cmd(const std::string& program, const std::string& arguments,
                        const std::string& password, ConnectNode* node,
                        RemoteCommand kind = RemoteCommand::Deploy);
    static std::chrono::seconds deadlineOf(RemoteCommand kind);
    // Runs script (a script under ./scripts/ and its words) on the row's host:
    // for the local row here with its error output joined, the clear bounded
    // as the remote one is; else fed to "bash -s" through sshpass_cmd.
    cmd_out runOnHost(const std::string& user, const std::string& host, const std::string& script,
                      const std::string& password, ConnectNode* node, RemoteCommand kind);
    // Serves one hand-off at sockpath; true when the block was sent. With a
    // command, starts it once the socket listens and waits for its askpass.
    static bool send_pwd(std::string password, const char* sockpath, HandoffCommand* command = nullptr);

    // ---- Browser launch (BrowserLaunch.cpp)
    bool run_browser(std::string token, int port, bool useDefault, std::string browserPath);
    // browser is a desktop entry name when isDefault, else the program; drops
    // one trailing line feed from url.
    bool open_browser(std::string& browser, std::string& url, bool isDefault);

    // ---- Tunnel, watcher and clearing (Tunnel.cpp, TunnelWatcher.cpp, ClearConnect.cpp)
    // Makes sure the server answers on the record's local port, creating the
    // tunnel to sock when needed; a tunnel created here gets a watcher. The
    // caller holds the record's reader lock.
    TestHttpResult run_tunnel(std::string user, std::string host, ConnectNode* node, const char* sock, bool ssl,
                              const char* password);
    // Starts the tunnel command, hands the password over, registers the
    // stream; serial, when given, gets the registered tunnel's, or 0.
    bool create_sshtunnel(std::string user, std::string host, const char* sock, ConnectNode* node,
                          const char* password, unsigned long* serial = nullptr);
    // Closes and forgets the stream registered under the row id; its ssh keeps running.
    bool closefd(std::string id);
    // The same, only when the entry is still the tunnel of that serial.
    bool closeOwnTunnel(const std::string& id, unsigned long serial);
    TunnelState tunnelState(const std::string& id, unsigned long serial);
    // The watcher thread's entry; takes over its check_data.
    static void* active_check(void* data);
    // Gives up the connection's tunnel, runs the clean-up script, marks the
    // row "UNCONNECTED". True when the script ran to its end; a failure has
    // been logged and sent as "ERROR 清理连接失败". The caller holds the
    // record's reader lock.
    bool Clear_Connect(ConnectNode* node, std::string password);
    // Sets the state of the row with this id, when there is one; takes itemlist_lock.
    void setRowState(const std::string& id, const char* state);
    // The forward of a tunnel from the local port to sock on the host, as
    // one word that ssh reads back as sock; with an empty sock, the start
    // every forward of that port has.
    static std::string tunnelForward(int transport, const std::string& sock);
    // Ends the row's tunnel: every ssh of the user's own (judged by its
    // executable) that forwards 127.0.0.1:transport to user at host,
    // whatever socket it leads to. False (logged) when an unsafe user or
    // host refused it, the process table could not be read or one of them
    // runs on after its kill.
    static bool kill_sshtunnel(const std::string& user, const std::string& host, int transport);
    // The same, and a failure is told to the user as well, so that nobody
    // takes a tunnel for ended while its ssh runs on.
    static bool killTunnelOrReport(const std::string& user, const std::string& host, int transport);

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
    // The token of the start script's own line, "token=" and the token: the
    // last such line, for the host's start files print first. "" without one.
    static std::string startScriptToken(const std::string& startOutput);

    // ---- Connection attempt (ConnectAttempt.cpp)
    // One "open" of a row, on its connection worker, which holds the record's
    // reader lock around the call; returns when every state it ran has ended.
    void Open_Connect_Option(ConnectNode* node, std::string password);
    // True (logged) when the record's row was deleted: the open ends before step.
    static bool openEnds(ConnectNode* node, const char* step);

    // ---- Server states, deployment and start (ServerStates.cpp, ServerStart.cpp)
    // Runs state and, nested on this thread, every state that follows it.
    void Server_Stat_Handle(std::string user, std::string host, ConnectNode* node, std::string token,
                            ServerStat state, std::string hashkey, const char* password,
                            std::string version, std::string pkgpath);
    // 0 when the package was copied to the target and installed there, else -1.
    int deploy_pkg(std::string user, std::string host, ConnectNode* node, const char* password,
                   std::string version, std::string pkgpath);
    // Puts the certificate and key on the target and returns the start
    // command, or "" when they could not be copied.
    std::string Command_Run_Server(std::string user, std::string host, int port, std::string hashkey,
                                   bool isLocal, ConnectNode* node, const char* password);
    // The unix socket a remote server of this session listens on, under the
    // home the host reported, or under defaultHome(user) when it said nothing.
    static std::string serverSocketPath(const std::string& user, const std::string& hashkey,
                                        const std::string& home = "");
    // "/root" for root, else "/home/" and the user name.
    static std::string defaultHome(const std::string& user);
    // Where the scripts of the row's host work: the client's own HOME for the
    // local row, else the home the host reported or defaultHome(user).
    std::string hostHome(const std::string& user, const std::string& host, ConnectNode* node) const;
    static std::string serverStartCommand(const std::string& hashkey, int port, bool ssl, bool isLocal,
                                          const std::string& rowId);

private:
    ConfigManager();
    std::string connectionFilePath() const;
    std::string settingsFilePath() const;

    // ---- Server states (ServerStates.cpp)
    void runningState(const std::string& user, const std::string& host, ConnectNode* node,
                      const std::string& token, const std::string& hashkey, const std::string& password);
    void toStartState(const std::string& user, const std::string& host, ConnectNode* node,
                      const std::string& hashkey, const std::string& password, const std::string& version);
    void downloadState(const std::string& user, const std::string& host, ConnectNode* node,
                       const std::string& hashkey, const std::string& password, const std::string& version);
    void deployState(const std::string& user, const std::string& host, ConnectNode* node,
                     const std::string& hashkey, const std::string& password, const std::string& version,
                     const std::string& pkgpath);
    // Copies the certificate files and runs the start script on the row's
    // host; nothing when the copy failed, which has been reported.
    std::optional<cmd_out> startServer(const std::string& user, const std::string& host, ConnectNode* node,
                        const std::string& hashkey, const std::string& password);
    void startBrowser(const std::string& host, ConnectNode* node, const std::string& token);
    static void reportNoServer(const std::string& host, const std::string& rowId);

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
    // The text of each block of the connection file that the last read
    // refused, written back unchanged by every rewrite. Guarded as the file is.
    std::vector<std::string> refusedBlocks;

    static ConfigManager* _configmanager;

    // ---- Tunnels and clearing (Tunnel.cpp, ClearConnect.cpp)
    // Whether the client's own server answers on the record's port, a few
    // probes apart; false at once for a deleted row.
    static bool portAnswers(const std::string& user, const std::string& host, ConnectNode* node, bool ssl);
    // Unregisters the connection's tunnel and kills its ssh; false when it runs on.
    bool giveUpTunnel(ConnectNode* node);
    // Registers the stream under the row id; a tunnel registered there before is ended.
    unsigned long registerTunnel(const std::string& id, FILE* stream,
                                 const std::shared_ptr<std::atomic<bool>>& ended);
    // Takes the tunnel registered under the row id out of the table and ends its ssh.
    void retireTunnel(const std::string& id);
    void watchTunnel(const check_data& check);
    // Gives up a tunnel the open of a deleted row made: unregistered and killed.
    TestHttpResult dropTunnel(const std::string& id, unsigned long tunnel, const std::string& user,
                              const std::string& host, int transport);
    // Unregisters the tunnel of that serial and ends its ssh with whatever
    // that started (the holders of its stream's pipe).
    bool giveUpOwnTunnel(const std::string& id, unsigned long serial);
    // Without a serial, closes whichever tunnel is registered under the id;
    // endHolders ends what holds its stream's pipe first.
    bool closeEntry(const std::string& id, std::optional<unsigned long> serial, bool endHolders);
    // The entry under the id (of that serial, when given), out of the table.
    static std::optional<TunnelEntry> takeEntry(const std::string& id, std::optional<unsigned long> serial);
    // Row id -> the tunnel this process started last for it.
    static std::map<std::string, TunnelEntry> sshfds;
    // Guards sshfds and nothing else; innermost of all locks.
    static std::mutex mutex;
};
