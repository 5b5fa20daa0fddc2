#include "FileSizeLimit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace testsupport {

bool runUnderFileSizeLimit(rlim_t bytes, const std::function<void()>& work) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit {bytes, bytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        work();
        _exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
