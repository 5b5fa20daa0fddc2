#pragma once
// Who holds the socket that a connection to 127.0.0.1:PORT reaches, read
// from the kernel's tables of TCP sockets: another local user may listen on a
// port the client meant for its own server or tunnel.

#include <sys/types.h>

#include <string>
#include <vector>

// The uids of the listening sockets a connection to 127.0.0.1:port would
// reach, given the texts of /proc/net/tcp and /proc/net/tcp6: those bound to
// 127.0.0.1 itself (IPv4, or IPv6 mapped), else the wildcard ones (0.0.0.0,
// and [::] or [::ffff:0.0.0.0], which take IPv4 too). Empty when nothing listens there.
std::vector<uid_t> loopbackListenerUids(const std::string& tcp, const std::string& tcp6, int port);

// True when a socket of another uid than `own` may take a connection to
// 127.0.0.1:port; holder is then that uid, or -1 when the table of IPv4
// sockets cannot be read (then nobody can tell). False when nothing listens.
bool loopbackPortHeldByOther(int port, uid_t own, long& holder);

// True when something listens where a connection to 127.0.0.1:port goes and
// every such socket is own's: while one of them holds the port, nobody else
// can bind it.
bool loopbackPortHeldByOwn(int port, uid_t own);
