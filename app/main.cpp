// Start-up: the log lock, the manager and its files, the themes and settings,
// the main window, the event pipes and their readers, then the loop.
#include <FL/Fl.H>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>

#include "ConfigManager.h"
#include "EventPipes.h"
#include "EventReaders.h"
#include "Logger.h"
#include "MainWindow.h"
#include "Themes.h"

namespace {
// Workers and tunnel watchers may still run: the process ends without
// running the destructors of what they use. Only the program's own streams
// are flushed: a worker reading a command's output holds that stream's lock.
[[noreturn]] void endProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

void registerReaders() {
    if (!CreateEventPipes()) {
        loggerError("create event pipes failed");
        endProcess();
    }
    Fl::add_fd(event_fd[0], FL_READ, handleEvent, nullptr);
    Fl::add_fd(event_choicefd[0], FL_READ, handle_ChoiceEvent, nullptr);
}
}  // namespace

int main() {
    pthread_rwlock_init(&logger_lock, nullptr);
    ConfigManager* manager = ConfigManager::getInstance(true);
    if (manager == nullptr || !manager->initconfig()) return 0;
    initialize_themes();
    if (!manager->readSettingsConfig()) return 0;
    select_theme(setdata.Theme);
    logLevel = manager->getLogLevel();
    _win = new MainWindow(968, 650, 36, 20, "Vireo-IDE Web Client");
    MainWindow::whenDestroyed = endProcess;
    _win->setMiniButton();
    _win->setIcon("./images/LOGO.png");
    _win->show();
    registerReaders();
    Fl::flush();
    Fl::run();
    endProcess();
}
