// The settings file as start-up reads it. Whatever it held, the read must
// not fail, and the file the settings page writes back must read back as
// itself: the first rewrite may leave out what cannot be stored, the next
// one must change nothing.

#include "ConfigManager.h"
#include "FuzzCheck.h"
#include "ManagerHome.h"

using testsupport::ManagerHome;

namespace {

ManagerHome* home;

// A start-up read from the start values, then the settings page's rewrite; returns what it wrote.
std::string readAndRewrite() {
    ConfigManager* manager = home->manager();
    setdata = SetpageConfig{};
    fuzzcheck::require(manager->readSettingsConfig(), "the settings file cannot be read");
    manager->Update_SettingsFile();
    return testsupport::readFile(home->settingsFile());
}

void removeHome() { delete home; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzcheck::muteLog();
    home = new ManagerHome("fuzzer");
    fuzzcheck::require(home->manager()->initconfig(), "the manager cannot prepare its files");
    std::atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    testsupport::writeFile(home->settingsFile(), fuzzcheck::text(data, size));
    std::string first = readAndRewrite();
    std::string second = readAndRewrite();
    fuzzcheck::require(second == first, "the rewritten settings file reads back as another:\n" + first +
                                             "---- rewritten again:\n" + second);
    return 0;
}
