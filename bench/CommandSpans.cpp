#include "CommandSpans.h"

#include <ctime>
#include <map>
#include <thread>

extern "C" FILE* __real_popen(const char* command, const char* modes);
extern "C" int __real_pclose(FILE* stream);

namespace bench {

namespace {
thread_local Recorded* recording = nullptr;
thread_local std::map<FILE*, size_t>* openSpans = nullptr;
}  // namespace

int64_t realNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

Recorded runRecorded(const std::function<void()>& work) {
    Recorded recorded;
    std::thread worker([&] {
        std::map<FILE*, size_t> streams;
        recording = &recorded;
        openSpans = &streams;
        recorded.begin = realNanoseconds();
        work();
        recorded.end = realNanoseconds();
        recording = nullptr;
        openSpans = nullptr;
    });
    worker.join();
    return recorded;
}

}  // namespace bench

extern "C" FILE* __wrap_popen(const char* command, const char* modes) {
    if (bench::recording == nullptr) return __real_popen(command, modes);
    bench::Span span{command, bench::realNanoseconds(), 0};
    FILE* stream = __real_popen(command, modes);
    span.end = bench::realNanoseconds();
    if (stream != nullptr) (*bench::openSpans)[stream] = bench::recording->spans.size();
    bench::recording->spans.push_back(span);
    return stream;
}

extern "C" int __wrap_pclose(FILE* stream) {
    int status = __real_pclose(stream);
    if (bench::recording == nullptr) return status;
    auto open = bench::openSpans->find(stream);
    if (open != bench::openSpans->end()) {
        bench::recording->spans[open->second].end = bench::realNanoseconds();
        bench::openSpans->erase(open);
    }
    return status;
}
