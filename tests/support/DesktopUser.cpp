/*
 * Creates a local account with a random name, runs shell commands as it through setpriv, and
 * deletes it along with its home. useradd and userdel run under flock on the test host's lock
 * file, so they wait for the host's own user changes. Before deleting, the destructor kills the
 * account's processes.
 */
#include "DesktopUser.h"

#include <cstdlib>
#include <stdexcept>

#include "ShellQuote.h"
#include "TestSupport.h"

namespace testsupport {

namespace {
// The lock the test host takes around its own user changes.
const std::string kUserLock = "flock /run/vireo-testhost.lock ";
}  // namespace

DesktopUser::DesktopUser() {
    name_ = "vd" + shell("od -An -N4 -tx4 /dev/urandom | tr -d ' \\n'");
    // The command echoes its exit code, so any output other than "0\n" means the account was not
    // made.
    if (shell(kUserLock + "useradd -m -s /bin/bash " + name_ + " >/dev/null 2>&1; echo $?") != "0\n")
        throw std::runtime_error("useradd " + name_ + " failed");
    home_ = "/home/" + name_;
}

DesktopUser::~DesktopUser() {
    // Sends SIGKILL in up to 50 rounds 0.1 s apart, about 5 s in total, because new processes may
    // appear while others die.
    for (int round = 0; round < 50 && !processIds().empty(); ++round)
        shell("kill -9 " + processIds() + " 2>/dev/null; sleep 0.1");
    shell(kUserLock + "userdel -r " + name_ + " >/dev/null 2>&1");
}

std::string DesktopUser::run(const std::string& command) const {
    const char* display = std::getenv("DISPLAY");
    return shell("setpriv --reuid=" + name_ + " --regid=" + name_ + " --init-groups env HOME=" + home_ +
                 " USER=" + name_ + " DISPLAY=" + shellQuote(display != nullptr ? display : "") + " sh -c " +
                 shellQuote(command));
}

std::string DesktopUser::processIds() const {
    std::string ids = shell("ps -o pid= -u " + name_ + " | tr '\\n' ' '");
    return ids.find_first_not_of(' ') == std::string::npos ? "" : ids;
}

}  // namespace testsupport
