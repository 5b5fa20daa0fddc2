#include "RowOpenClaim.h"

#include <mutex>
#include <set>

namespace {

std::mutex claimsMutex;
// Row ids with an open running; guarded by claimsMutex, which guards nothing else.
std::set<std::string> openRows;

}  // namespace

RowOpenClaim::RowOpenClaim(std::string id) : id_(std::move(id)) {
    std::lock_guard<std::mutex> guard(claimsMutex);
    held_ = openRows.insert(id_).second;
}

RowOpenClaim::~RowOpenClaim() {
    if (!held_) return;
    std::lock_guard<std::mutex> guard(claimsMutex);
    openRows.erase(id_);
}

RowOpenClaim::RowOpenClaim(RowOpenClaim&& other) noexcept : id_(std::move(other.id_)), held_(other.held_) {
    other.held_ = false;
}
