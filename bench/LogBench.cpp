// Eight threads log through the client's log writer, rotation included, against
// the same lines written by eight threads under one mutex to a descriptor kept
// open. Every line carries its thread and number; afterwards the log and its
// archives are read back and each line must be there exactly once.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSetUp.h"
#include "Logger.h"

namespace {

// The thread count of both runs, which also bounds the thread numbers countLines accepts.
constexpr int kThreads = 8;
// Pads every line of both writers to the same length.
const std::string kPadding(40, 'x');
// 8 x 10000 lines of about 95 bytes stay below MAX_LOG_SIZE.
constexpr int kUnrotatedPerThread = 10000;

// Starts one thread per index 0 to 7 on body, joins them all, and returns the wall time, thread
// start-up included.
double secondsOf(const std::function<void(int)>& body) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(body, t);
    for (auto& thread : threads) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bare line: the same stamp, level and values, one write under one lock.
void bareLines(int fd, std::mutex& lock, int thread, int lines) {
    // The line and its stamp are built outside the lock; only the write is held, and a short write
    // aborts the program.
    for (int n = 0; n < lines; ++n) {
        std::ostringstream values;
        values << "bench t=" << thread << " n=" << n << " " << kPadding;
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H:%M:%S", &local);
        std::string line = std::string(stamp) + "[LOG_LEVEL_INFO] " + values.str() + "\n";
        std::lock_guard<std::mutex> held(lock);
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) std::abort();
    }
}

// Every thread logs perThread lines through loggerInfo, its pieces joined by the log writer.
double logLines(int perThread) {
    return secondsOf([&](int t) {
        for (int n = 0; n < perThread; ++n) loggerInfo("bench t=", t, " n=", n, " ", kPadding);
    });
}

// Returns everything the command writes to stdout, or an empty string if popen fails; the exit
// status is ignored.
std::string commandOutput(const std::string& command) {
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return text;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Full paths of every /tmp entry whose name starts with the client's prefix, in directory order;
// an unreadable /tmp gives none.
std::vector<std::string> archives() {
    std::vector<std::string> names;
    DIR* dir = opendir("/tmp");
    for (dirent* entry; dir != nullptr && (entry = readdir(dir)) != nullptr;) {
        std::string name = entry->d_name;
        if (name.rfind("vireoide-webclient-", 0) == 0) names.push_back("/tmp/" + name);
    }
    if (dir != nullptr) closedir(dir);
    return names;
}

// found counts first sightings, duplicated repeats, foreign every line without a valid thread and
// number.
struct Tally {
    long found = 0, duplicated = 0, foreign = 0;
};

// A line such as "...] bench t=3 n=17 xxx" marks seen[3][17]; numbers outside the table count as
// foreign.
void countLines(const std::string& text, std::vector<std::vector<char>>& seen, Tally& tally) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        int thread = -1, n = -1;
        size_t at = line.find("] bench t=");
        if (at == std::string::npos || std::sscanf(line.c_str() + at, "] bench t=%d n=%d", &thread, &n) != 2 ||
            thread < 0 || thread >= kThreads || n < 0 || n >= static_cast<int>(seen[thread].size())) {
            ++tally.foreign;
            continue;
        }
        // The post-increment reads 0 only on the first sighting.
        if (seen[thread][n]++) ++tally.duplicated;
        else ++tally.found;
    }
}

}  // namespace

int main(int argc, char** argv) {
    double argument;
    if (int status = bench::setUpBench(argc, argv, 60000, "lines per thread", argument, true)) return status;
    const int perThread = static_cast<int>(argument);

    // The share of the archiving: first as many lines as stay below the size that starts it.
    int unrotated = std::min(perThread, kUnrotatedPerThread);
    double loggedUnrotated = logLines(unrotated);
    // Any archive present now marks the unarchived figure void.
    bool rotatedEarly = !archives().empty();
    // Without this, the first run's lines, numbered in the same range, would count as duplicates.
    unlink(LOG_FILE_PATH);
    double logged = logLines(perThread);
    std::vector<std::string> rotated = archives();

    // One counter per thread and line number, so numbers beyond perThread are foreign.
    std::vector<std::vector<char>> seen(kThreads, std::vector<char>(perThread, 0));
    Tally tally;
    std::ifstream log(LOG_FILE_PATH);
    countLines(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()), seen, tally);
    // tar -xzO writes each archive's members to stdout, counted together with the log.
    for (const auto& archive : rotated) countLines(commandOutput("tar -xzOf " + archive), seen, tally);

    // A fresh file, its descriptor shared by every thread; if open fails, the first write fails
    // and aborts.
    int bare = open("/tmp/bench-bare.log", O_WRONLY | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::mutex bareLock;
    double baseline = secondsOf([&](int t) { bareLines(bare, bareLock, t, perThread); });
    close(bare);

    // Widened to long so that 8 times perThread does not overflow int.
    long total = static_cast<long>(kThreads) * perThread;
    std::printf("logging, %d threads x %d lines (%ld lines, rotation at %d bytes)\n", kThreads, perThread, total,
                MAX_LOG_SIZE);
    std::printf("  log writer   %8.3f s  %10.0f lines/s\n", logged, total / logged);
    // Its rate counts only the 8 times unrotated lines of the first run.
    std::printf("  unarchived   %8.3f s  %10.0f lines/s  (the log writer on its first %d lines, below the size%s)\n",
                loggedUnrotated, kThreads * unrotated / loggedUnrotated, kThreads * unrotated,
                rotatedEarly ? "; it did archive: figure void" : "");
    std::printf("  bare write   %8.3f s  %10.0f lines/s\n", baseline, total / baseline);
    // Above 1 means the log writer took longer than the bare write.
    std::printf("  ratio        %8.2f x  (log writer time / bare time)\n", logged / baseline);
    std::printf("  archives     %8zu\n", rotated.size());
    // Lost is every expected line never seen.
    std::printf("  lines found  %8ld  lost %ld  duplicated %ld  foreign %ld\n", tally.found, total - tally.found,
                tally.duplicated, tally.foreign);
    // Succeeds only if every line was found exactly once; foreign lines do not fail the run.
    return tally.found == total && tally.duplicated == 0 ? 0 : 1;
}
