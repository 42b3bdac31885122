#ifndef PDTM_SHAREDCOUNTER_P_H
#define PDTM_SHAREDCOUNTER_P_H

#include <atomic>
#include <cstdint>

namespace pdtm {

// A change counter that every process of the user sees, for one lock file. It lives in a System V
// shared-memory segment found by the lock file's identity, not in a mapping of the file: a
// segment keeps its size whatever anyone does, so no truncation or replacement of a file can turn
// a read of the counter into a fault (SIGBUS). Where segments are unavailable there is no
// counter, and the box is looked at on every call.
class SharedCounter
{
public:
    SharedCounter() = default;
    ~SharedCounter();
    SharedCounter(const SharedCounter &) = delete;
    SharedCounter &operator=(const SharedCounter &) = delete;

    // Attaches the counter of the lock file open at fd (its lock held, so that nobody removes the
    // segment meanwhile). False when there is none to be had.
    bool attach(int fd);
    // Detaches; the segment is removed when nobody else holds it and lastCheck says nobody can
    // be attaching (the caller holds the lock file exclusively).
    void detach(bool lastCheck);
    std::atomic<uint64_t> *value() const { return m_value; }

private:
    struct Segment;
    Segment *m_segment = nullptr;
    int m_id = -1;
    std::atomic<uint64_t> *m_value = nullptr;
};

} // namespace pdtm

#endif
