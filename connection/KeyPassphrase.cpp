#include "KeyPassphrase.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <tuple>

#include "CommandRunner.h"
#include "ShellQuote.h"

namespace {

using FileIdentity = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long>;

FileIdentity identityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, info.st_ctim.tv_sec,
            info.st_ctim.tv_nsec};
}

struct Answer {
    FileIdentity file;
    bool needsPassphrase;
};

std::mutex answersMutex;
// By key path: the answer for the file that was there when it was asked.
std::map<std::string, Answer> answers;

// A key with a passphrase is an answer, not a failed command: the probe
// ends well either way and says which.
bool askSshKeygen(const std::string& keyPath) {
    std::string probe = "if ssh-keygen -y -P '' -f " + shellQuote(keyPath) + " >/dev/null 2>&1; then echo plain; fi";
    cmd_out asked = executeCommand(probe.c_str());
    return !(asked.status && asked.output == "plain\n");
}

}  // namespace

bool keyNeedsPassphrase(const std::string& keyPath) {
    struct stat info {};
    // A key that cannot be looked at is asked about every time.
    if (stat(keyPath.c_str(), &info) != 0) return askSshKeygen(keyPath);
    FileIdentity file = identityOf(info);
    {
        std::lock_guard<std::mutex> guard(answersMutex);
        auto known = answers.find(keyPath);
        if (known != answers.end() && known->second.file == file) return known->second.needsPassphrase;
    }
    bool needs = askSshKeygen(keyPath);
    std::lock_guard<std::mutex> guard(answersMutex);
    answers[keyPath] = Answer{file, needs};
    return needs;
}
