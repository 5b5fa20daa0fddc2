/*
 * Times the shell commands that a piece of work starts by wrapping popen, pclose, posix_spawn and
 * waitpid through the linker's __wrap_ and __real_ names. runRecorded runs the work on a new
 * thread whose thread-local pointers lead to its record and maps. Calls on any other thread go
 * straight to the real functions. A span starts before the real call and ends at pclose or at the
 * waitpid that reaps the child; the maps key the open stream or child pid to the span's index.
 */
#include "CommandSpans.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <ctime>
#include <map>
#include <thread>

extern "C" FILE* __real_popen(const char* command, const char* modes);
extern "C" int __real_pclose(FILE* stream);
extern "C" int __real_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                                  const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
extern "C" pid_t __real_waitpid(pid_t pid, int* status, int options);

namespace bench {

namespace {
// Set only on runRecorded's worker, so every other thread sees null and is not recorded.
thread_local Recorded* recording = nullptr;
thread_local std::map<FILE*, size_t>* openSpans = nullptr;
thread_local std::map<pid_t, size_t>* runningSpans = nullptr;

bool isShellCommand(char* const argv[]) {
    return argv[0] != nullptr && std::strcmp(argv[0], "sh") == 0 && argv[1] != nullptr &&
           std::strcmp(argv[1], "-c") == 0 && argv[2] != nullptr;
}
}  // namespace

int64_t realNanoseconds() {
    // Seconds and nanoseconds are joined: 2 s and 5 ns give 2000000005.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Recorded runRecorded(const std::function<void()>& work) {
    Recorded recorded;
    std::thread worker([&] {
        // The maps live on the worker's stack; the pointers to them are cleared before the thread
        // ends.
        std::map<FILE*, size_t> streams;
        std::map<pid_t, size_t> children;
        recording = &recorded;
        openSpans = &streams;
        runningSpans = &children;
        recorded.begin = realNanoseconds();
        work();
        recorded.end = realNanoseconds();
        recording = nullptr;
        openSpans = nullptr;
        runningSpans = nullptr;
    });
    worker.join();
    return recorded;
}

}  // namespace bench

extern "C" FILE* __wrap_popen(const char* command, const char* modes) {
    if (bench::recording == nullptr) return __real_popen(command, modes);
    // The end is set once the real call returns and is moved later by pclose; a failed popen keeps
    // that end and gets no map entry.
    bench::Span span{command, bench::realNanoseconds(), 0};
    FILE* stream = __real_popen(command, modes);
    span.end = bench::realNanoseconds();
    // An index is kept because push_back may move the spans.
    if (stream != nullptr) (*bench::openSpans)[stream] = bench::recording->spans.size();
    bench::recording->spans.push_back(span);
    return stream;
}

extern "C" int __wrap_pclose(FILE* stream) {
    // The real pclose runs first, so the span's end includes the wait for the command.
    int status = __real_pclose(stream);
    if (bench::recording == nullptr) return status;
    auto open = bench::openSpans->find(stream);
    if (open != bench::openSpans->end()) {
        bench::recording->spans[open->second].end = bench::realNanoseconds();
        bench::openSpans->erase(open);
    }
    return status;
}

// The client's runner starts "sh -c command" with posix_spawn and reaps it
// once its output has ended: that span is the command's.
extern "C" int __wrap_posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                                  const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    if (bench::recording == nullptr || !bench::isShellCommand(argv))
        return __real_posix_spawn(pid, path, actions, attributes, argv, envp);
    // argv[2] is the command text of "sh -c".
    bench::Span span{argv[2], bench::realNanoseconds(), 0};
    int error = __real_posix_spawn(pid, path, actions, attributes, argv, envp);
    span.end = bench::realNanoseconds();
    if (error == 0) (*bench::runningSpans)[*pid] = bench::recording->spans.size();
    bench::recording->spans.push_back(span);
    return error;
}

extern "C" pid_t __wrap_waitpid(pid_t pid, int* status, int options) {
    pid_t reaped = __real_waitpid(pid, status, options);
    // An error, or no child reaped, records nothing.
    if (bench::recording == nullptr || reaped <= 0) return reaped;
    auto running = bench::runningSpans->find(reaped);
    if (running != bench::runningSpans->end()) {
        bench::recording->spans[running->second].end = bench::realNanoseconds();
        bench::runningSpans->erase(running);
    }
    return reaped;
}
