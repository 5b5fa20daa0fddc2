#pragma once
// One connection: who to log in as, where, how to install and reach the
// server. Shared by the GUI thread and the workers; `lock` keeps a form's
// commit from changing a record while an attempt on it runs.

#include <pthread.h>

#include <mutex>
#include <string>

// The host of the local connection's row: the client's own machine, reached
// without ssh.
constexpr const char* kLocalHost = "127.0.0.1";
inline bool isLocalConnection(const std::string& host) { return host == kLocalHost; }

struct Basic {
    std::string installMethod;
    std::string downloadPath;
    bool browserMethod = true;
    std::string browserPath;
    bool rsaMethod = true;
    std::string rsaPath;
};

struct Advanced {
    int port = 22;
    int transport = 0;
    bool zip = false;
    bool x11 = false;
    std::string otherParms;
};

// The stored choices of a record as they stood at one moment.
struct RecordSnapshot {
    std::string user;
    std::string hostname;
    Basic basic;
    Advanced advanced;
};

class ConnectNode {
public:
    ConnectNode(std::string user, std::string hostname, int transport);
    ConnectNode(const ConnectNode&) = delete;
    ConnectNode& operator=(const ConnectNode&) = delete;

    std::string getUser() const;
    std::string getHostname() const;

    std::string getArch() const;
    void setArch(std::string arch);
    std::string getOS() const;
    void setOS(std::string os);
    // The account's home as the host's status reported it ("" before any
    // report); kept for this run only, like the socket path.
    std::string getHostHome() const;
    void setHostHome(std::string home);

    std::string getInstallMethod() const;
    // Keeps only "SOURCES" and "LOCAL"; any other text leaves the method as it was.
    void setInstallMethod(std::string method);
    // Index in the edit form's choice: 0 sources install, 1 offline install.
    int getInstallMethodValue() const;
    std::string getDownloadPath() const;
    void setDownloadPath(std::string path);
    bool getBrowserStat() const;
    void setBrowserMethod(bool useDefault);
    std::string getBrowserPath() const;
    void setBrowserPath(std::string path);
    bool getRSAStat() const;
    void setRSAMethod(bool passwordLogin);
    std::string getRSAPath() const;
    void setRSAPath(std::string path);

    int getPort() const;
    void setPort(int port);
    int getTransport() const;
    void setTransport(int transport);
    bool getCompressStat() const;
    void setZip(bool zip);
    bool getX11Stat() const;
    void setX11(bool x11);
    std::string getOtherParms() const;
    void setOtherparm(std::string parms);

    std::string getPeerSock() const;
    void setPeerSock(std::string sock);

    // One copy of every choice under one hold of `values`, for readers that
    // take no record lock and must not mix two states of the record.
    RecordSnapshot snapshot() const;
    // Puts every choice back as a snapshot held it (user and host are fixed).
    // The caller holds the writer lock.
    void restore(const RecordSnapshot& choices);

    // Set when the record's row is deleted; an open still running on it ends
    // at its next step. Read without the record's lock, so that a delete
    // never waits for an open.
    void markDeleted();
    bool isDeleted() const;

private:
    const std::string user;
    const std::string hostname;
    std::string arch;
    std::string os;
    std::string hostHome;
    Basic basic;
    Advanced advanced;
    std::string peerSock;
    bool deleted = false;

public:
    // Taken by the callers (attempt, clearing, forms, tunnel), never by the accessors.
    pthread_rwlock_t lock;

private:
    // Some readers take no record lock (file rewrite, port scan, edit form):
    // every accessor holds this for its single copy, and nothing else is taken
    // while it is held, so it never joins the order of the other locks.
    mutable std::mutex values;
};

// For a worker that holds the record's reader lock and must change the
// record: trades it for the writer lock while in scope, then takes the reader
// lock back. Other threads may take the record in between.
class RecordWriteScope {
public:
    explicit RecordWriteScope(ConnectNode* node) : node_(node) {
        pthread_rwlock_unlock(&node_->lock);
        pthread_rwlock_wrlock(&node_->lock);
    }
    ~RecordWriteScope() {
        pthread_rwlock_unlock(&node_->lock);
        pthread_rwlock_rdlock(&node_->lock);
    }
    RecordWriteScope(const RecordWriteScope&) = delete;
    RecordWriteScope& operator=(const RecordWriteScope&) = delete;

private:
    ConnectNode* node_;
};
