#pragma once
// The states a connection attempt runs through once it knows what the host needs.

enum ServerStat {
    STAT_RUNNING = 301,
    STAT_TOSTART = 302,
    STAT_DOWNLOAD = 303,
    STAT_DEPLOY = 304,
};
