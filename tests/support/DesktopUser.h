#pragma once
// An ordinary user of this machine, made for one test (the tests run as
// root): a home of its own, and whatever the test starts as it.

#include <sys/types.h>

#include <string>

namespace testsupport {

class DesktopUser {
public:
    DesktopUser();
    // Ends the user's processes by their ids and removes the user with its home.
    ~DesktopUser();
    DesktopUser(const DesktopUser&) = delete;
    DesktopUser& operator=(const DesktopUser&) = delete;

    const std::string& name() const { return name_; }
    const std::string& home() const { return home_; }
    // Runs a shell command as the user, with its HOME, USER and this DISPLAY; its output.
    std::string run(const std::string& command) const;
    // The ids of the user's processes.
    std::string processIds() const;

private:
    std::string name_;
    std::string home_;
};

}  // namespace testsupport
