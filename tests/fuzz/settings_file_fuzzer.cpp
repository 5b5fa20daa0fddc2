// The settings file as start-up reads it. Whatever it held, the read must
// not fail, and what the settings page would write back must read as the
// same four settings.

#include "ConfigManager.h"
#include "FuzzCheck.h"
#include "ManagerHome.h"

using testsupport::ManagerHome;

namespace {

ManagerHome* home;

bool sameSettings(const SetpageConfig& a, const SetpageConfig& b) {
    return a.Theme == b.Theme && a.Loglevel == b.Loglevel && a.CloseAction == b.CloseAction &&
           a.Version == b.Version;
}

std::string describe(const SetpageConfig& s) {
    return "Theme[" + s.Theme + "] Loglevel[" + s.Loglevel + "] CloseAction[" + s.CloseAction + "] Version[" +
           s.Version + "]";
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
    ConfigManager* manager = home->manager();
    testsupport::writeFile(home->settingsFile(), fuzzcheck::text(data, size));
    setdata = SetpageConfig{};
    fuzzcheck::require(manager->readSettingsConfig(), "the settings file cannot be read");
    const SetpageConfig read = setdata;
    manager->Update_SettingsFile();
    setdata = SetpageConfig{};
    manager->readSettingsConfig();
    fuzzcheck::require(sameSettings(setdata, read),
                       "written back " + describe(read) + " reads as " + describe(setdata));
    return 0;
}
