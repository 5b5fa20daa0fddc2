#pragma once
// The log writer: one line per call, appended to a fixed file in /tmp (or,
// when someone else holds that name, to the user's own file in
// ~/.vireo-ide-remote/), with a level threshold and archiving beside the file
// once it grows past MAX_LOG_SIZE. A log that others could open is moved
// aside and a new one made in its place.

#include <pthread.h>

#include <atomic>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

// 1 debug, 2 info, 3 warning, 4 error; read by every thread on every call.
extern std::atomic<int> logLevel;
// Taken for writing around each written line; nothing takes it for reading.
extern pthread_rwlock_t logger_lock;

constexpr int MAX_LOG_SIZE = 10485760;
constexpr const char* LOG_FILE_PATH = "/tmp/vireoide-webclient.log";

namespace logdetail {
// Enumerations go into the line as their number, whatever their kind.
template <typename T>
void streamValue(std::ostringstream& line, const T& value) {
    if constexpr (std::is_enum_v<T>) {
        line << static_cast<std::underlying_type_t<T>>(value);
    } else {
        line << value;
    }
}

// Opens the log, archives it first when it is too big, and writes the line;
// the caller has already applied the level threshold.
void writeLine(const std::string& level, const std::ostringstream& values);
}  // namespace logdetail

template <typename T>
void printArgs(std::ostringstream& line, T&& value) {
    logdetail::streamValue(line, value);
}

template <typename T, typename... Rest>
void printArgs(std::ostringstream& line, T&& value, Rest&&... rest) {
    logdetail::streamValue(line, value);
    printArgs(line, std::forward<Rest>(rest)...);
}

template <typename... Args>
void logger(std::string level, Args&&... args) {
    std::ostringstream values;
    printArgs(values, std::forward<Args>(args)...);
    logdetail::writeLine(level, values);
}

template <typename... Args>
void loggerDebug(Args&&... args) {
    if (logLevel.load() <= 1) logger("LOG_LEVEL_DEBUG", std::forward<Args>(args)...);
}

template <typename... Args>
void loggerInfo(Args&&... args) {
    if (logLevel.load() <= 2) logger("LOG_LEVEL_INFO", std::forward<Args>(args)...);
}

template <typename... Args>
void loggerError(Args&&... args) {
    if (logLevel.load() <= 4) logger("LOG_LEVEL_ERROR", std::forward<Args>(args)...);
}
