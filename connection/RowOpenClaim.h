#pragma once
// One open of a row at a time: a second open of the same row id while one
// runs (its password dialog or its worker) would start a second server over
// the first one's and a second tunnel on the same port. Keyed by row id, so
// that a refresh that builds new records for the row changes nothing.

#include <string>

class RowOpenClaim {
public:
    // Held when no other claim holds the row id; the GUI thread may take
    // one, since the claims' own mutex is held only for the set's change.
    explicit RowOpenClaim(std::string id);
    ~RowOpenClaim();
    RowOpenClaim(RowOpenClaim&& other) noexcept;
    RowOpenClaim(const RowOpenClaim&) = delete;
    RowOpenClaim& operator=(const RowOpenClaim&) = delete;
    RowOpenClaim& operator=(RowOpenClaim&&) = delete;

    bool held() const { return held_; }

private:
    std::string id_;
    bool held_;
};
