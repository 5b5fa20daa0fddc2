/*
 * Fakes a program with a shell script in a TempDir of its own. Each call of the script leaves
 * records under the same name, "<date +%s%N>.<pid>", in calls/ and, when it was opened on a page
 * file, in opened/. It writes them under dot names and renames them when done. Readers list these
 * directories, skip dot names so that they never see a partial record, and sort the names, which
 * puts them oldest first while the timestamps have the same number of digits. Behaviour lines are
 * appended to the script and run with $dir and $name already set, which is how kLoadsPageHeadless
 * finds the page of its own call.
 */
#include "RecordingProgram.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

namespace testsupport {

namespace {

// Each call leaves one file, named by its time, holding NUL-ended arguments;
// it is renamed into place only once complete. A page opened as a file is
// read as a browser reads it, and kept under the same name in opened/ with
// its mode on the first line.
const std::string kScript =
    "#!/bin/sh\n"
    "dir=\"$(dirname \"$0\")\"\n"
    "part=\"$dir/calls/.$$\"\n"
    "printf '%s\\0' \"$@\" >\"$part\"\n"
    "for word do case $word in --app=file://*) page=${word#--app=file://}\n"
    "  { stat -c %a \"$page\"; cat \"$page\"; } >\"$dir/opened/.$$\" ;; esac; done\n"
    "name=$(date +%s%N).$$\n"
    "[ ! -e \"$dir/opened/.$$\" ] || mv \"$dir/opened/.$$\" \"$dir/opened/$name\"\n"
    "mv \"$part\" \"$dir/calls/$name\"\n";

}  // namespace

// The address is taken from the page the call opened; the other options the
// client passed (its own profile aside) go to chromium as they came.
const std::string kLoadsPageHeadless =
    "pages=\"$dir/pages\"; mkdir -p \"$pages\"\n"
    "started=$(date +%s%N)\n"
    "profile=$(mktemp -d)\n"
    "url=$(sed -n 's/.*content=\"0;url=\\([^\"]*\\)\".*/\\1/p' \"$dir/opened/$name\" | sed 's/&amp;/\\&/g')\n"
    "for word do\n"
    "  shift\n"
    "  case $word in --app=*|--user-data-dir=*) ;; *) set -- \"$@\" \"$word\" ;; esac\n"
    "done\n"
    "timeout " + std::to_string(kHeadlessSeconds) + " chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking"
    " --disable-component-update --disable-sync --disable-quic --user-data-dir=\"$profile\" \"$@\""
    " --dump-dom \"$url\" >\"$pages/.$$\" 2>/dev/null\n"
    "mv \"$pages/.$$\" \"$pages/$started.$$.html\"; rm -rf \"$profile\"\n";

namespace {

// A missing directory gives an empty list. Names beginning with '.' (records still being written,
// and . and ..) are left out.
std::vector<std::string> recordNames(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Each argument ends with a NUL, so "a\0b\0" gives {"a", "b"} and "\0" gives {""}. A call with no
// arguments leaves an empty file and gives no words.
std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> words;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        words.push_back(text.substr(start, end - start));
    return words;
}

}  // namespace

// path_ is built from dir_, which works only because dir_ is declared before path_ and so is
// constructed first.
RecordingProgram::RecordingProgram(const std::string& name, const std::string& behaviour) : path_(dir_.file(name)) {
    // Both directories exist before any call, so the script's redirections into them succeed;
    // pages/ is made by the behaviour itself.
    mkdir(dir_.file("calls").c_str(), 0755);
    mkdir(dir_.file("opened").c_str(), 0755);
    writeFile(path_, kScript + behaviour, 0755);
}

std::vector<std::vector<std::string>> RecordingProgram::calls() const {
    std::vector<std::vector<std::string>> result;
    for (const std::string& name : recordNames(dir_.file("calls")))
        result.push_back(splitAtNul(readFile(dir_.file("calls/" + name))));
    return result;
}

std::string OpenedPage::address() const {
    const std::string mark = "content=\"0;url=";
    size_t start = text.find(mark);
    if (start == std::string::npos) return "";
    start += mark.size();
    std::string address = text.substr(start, text.find('"', start) - start);
    // The search starts again from the beginning after each replacement, so "&amp;amp;" becomes
    // "&amp;" and then "&".
    for (size_t at; (at = address.find("&amp;")) != std::string::npos;) address.replace(at, 5, "&");
    return address;
}

std::vector<OpenedPage> RecordingProgram::openedPages() const {
    std::vector<OpenedPage> pages;
    // The loop walks the call records, not opened/, so the pages line up index for index with
    // calls().
    for (const std::string& name : recordNames(dir_.file("calls"))) {
        std::string text = readFile(dir_.file("opened/" + name));
        size_t lineEnd = text.find('\n');
        // Text with no newline, as for a call that opened no file, gives a default page with mode
        // -1.
        if (lineEnd == std::string::npos) {
            pages.push_back({});
        } else {
            // The first line is the output of stat -c %a, read in octal: "600" gives 384.
            pages.push_back({std::stoi(text.substr(0, lineEnd), nullptr, 8), text.substr(lineEnd + 1)});
        }
    }
    return pages;
}

std::vector<long long> RecordingProgram::callTimes() const {
    std::vector<long long> times;
    // stoll stops at the '.', so "1700000000123456789.4242" gives the nanoseconds without the pid.
    for (const std::string& name : recordNames(dir_.file("calls"))) times.push_back(std::stoll(name));
    return times;
}

bool RecordingProgram::waitForCalls(size_t count, int timeoutMs) const {
    return waitForRecords(dir_.file("calls"), count, timeoutMs);
}

std::vector<std::string> RecordingProgram::loadedPages(size_t count) const {
    // The result of the wait is not checked: after the timeout, the pages already kept are
    // returned, possibly fewer than count.
    waitForRecords(dir_.file("pages"), count, kHeadlessPageWaitSeconds * 1000);
    std::vector<std::string> texts;
    for (const std::string& name : recordNames(dir_.file("pages"))) texts.push_back(readFile(dir_.file("pages/" + name)));
    return texts;
}

bool RecordingProgram::waitForRecords(const std::string& directory, size_t count, int timeoutMs) const {
    // The directory is listed again on each check, so one not yet made counts as zero records.
    return waitUntil([&] { return recordNames(directory).size() >= count; }, std::chrono::milliseconds(timeoutMs));
}

}  // namespace testsupport
