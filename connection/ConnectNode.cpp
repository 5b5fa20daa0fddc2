/*
 * Implements the accessors of ConnectNode. Every field except user and hostname is read and
 * written as one whole copy under the `values` mutex, through the copyOf and store helpers, so
 * threads that hold no record lock still see whole values. User and hostname are const after
 * construction and are read without the mutex. snapshot and restore move all basic and advanced
 * choices under one hold of the mutex. The pthread rwlock is only initialised here and is taken by
 * callers.
 */
#include "ConnectNode.h"

#include <utility>

// Only transport comes from the caller. The other choices keep the defaults of Basic and Advanced,
// for example port 22 and compression off. The record lock gets default attributes.
ConnectNode::ConnectNode(std::string user, std::string hostname, int transport)
    : user(std::move(user)), hostname(std::move(hostname)) {
    advanced.transport = transport;
    pthread_rwlock_init(&lock, nullptr);
}

namespace {
// Returns by value so the copy is made while the guard is held. Returning a reference would let
// the read happen after the lock is released.
template <typename T>
T copyOf(std::mutex& values, const T& member) {
    std::lock_guard<std::mutex> guard(values);
    return member;
}

// Takes the value by copy and moves it in under the guard, so the caller builds its string outside
// the lock and the critical section is just the assignment.
template <typename T>
void store(std::mutex& values, T& member, T value) {
    std::lock_guard<std::mutex> guard(values);
    member = std::move(value);
}
}  // namespace

// Both fields are const after construction, so these reads need no mutex.
std::string ConnectNode::getUser() const { return user; }
std::string ConnectNode::getHostname() const { return hostname; }

std::string ConnectNode::getArch() const { return copyOf(values, arch); }
void ConnectNode::setArch(std::string text) { store(values, arch, std::move(text)); }
std::string ConnectNode::getOS() const { return copyOf(values, os); }
void ConnectNode::setOS(std::string text) { store(values, os, std::move(text)); }
std::string ConnectNode::getHostHome() const { return copyOf(values, hostHome); }
void ConnectNode::setHostHome(std::string home) { store(values, hostHome, std::move(home)); }

// Empty until a valid setInstallMethod call.
std::string ConnectNode::getInstallMethod() const { return copyOf(values, basic.installMethod); }

// Any other text is dropped silently. For example, setInstallMethod("remote") keeps whatever
// method was there, including an empty one.
void ConnectNode::setInstallMethod(std::string method) {
    if (method == "SOURCES" || method == "LOCAL") store(values, basic.installMethod, std::move(method));
}

// Anything but "SOURCES" maps to 1, so a record whose method was never set shows as offline
// install.
int ConnectNode::getInstallMethodValue() const { return getInstallMethod() == "SOURCES" ? 0 : 1; }

std::string ConnectNode::getDownloadPath() const { return copyOf(values, basic.downloadPath); }
void ConnectNode::setDownloadPath(std::string path) { store(values, basic.downloadPath, std::move(path)); }
bool ConnectNode::getBrowserStat() const { return copyOf(values, basic.browserMethod); }
void ConnectNode::setBrowserMethod(bool useDefault) { store(values, basic.browserMethod, useDefault); }
std::string ConnectNode::getBrowserPath() const { return copyOf(values, basic.browserPath); }
void ConnectNode::setBrowserPath(std::string path) { store(values, basic.browserPath, std::move(path)); }
bool ConnectNode::getRSAStat() const { return copyOf(values, basic.rsaMethod); }
void ConnectNode::setRSAMethod(bool passwordLogin) { store(values, basic.rsaMethod, passwordLogin); }
std::string ConnectNode::getRSAPath() const { return copyOf(values, basic.rsaPath); }
void ConnectNode::setRSAPath(std::string path) { store(values, basic.rsaPath, std::move(path)); }

int ConnectNode::getPort() const { return copyOf(values, advanced.port); }
void ConnectNode::setPort(int port) { store(values, advanced.port, port); }
int ConnectNode::getTransport() const { return copyOf(values, advanced.transport); }
void ConnectNode::setTransport(int transport) { store(values, advanced.transport, transport); }
bool ConnectNode::getCompressStat() const { return copyOf(values, advanced.zip); }
void ConnectNode::setZip(bool zip) { store(values, advanced.zip, zip); }
bool ConnectNode::getX11Stat() const { return copyOf(values, advanced.x11); }
void ConnectNode::setX11(bool x11) { store(values, advanced.x11, x11); }
std::string ConnectNode::getOtherParms() const { return copyOf(values, advanced.otherParms); }
void ConnectNode::setOtherparm(std::string parms) { store(values, advanced.otherParms, std::move(parms)); }

std::string ConnectNode::getPeerSock() const { return copyOf(values, peerSock); }
void ConnectNode::setPeerSock(std::string sock) { store(values, peerSock, std::move(sock)); }

// One hold of the mutex means basic and advanced come from the same state, even while a form is
// storing field by field.
RecordSnapshot ConnectNode::snapshot() const {
    std::lock_guard<std::mutex> guard(values);
    return RecordSnapshot{user, hostname, basic, advanced};
}

// Only basic and advanced are replaced. Arch, os, host home, peer socket and the deleted flag are
// left as they are.
void ConnectNode::restore(const RecordSnapshot& choices) {
    std::lock_guard<std::mutex> guard(values);
    basic = choices.basic;
    advanced = choices.advanced;
}

// One-way: nothing in this class clears the flag again.
void ConnectNode::markDeleted() { store(values, deleted, true); }
bool ConnectNode::isDeleted() const { return copyOf(values, deleted); }
