#ifndef PDTM_SHAREDCOUNTER_P_H
#define PDTM_SHAREDCOUNTER_P_H

#include <atomic>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pdtm {

struct CounterSegment;

// A change counter that every process of the user sees, for one box file. It lives in a System V
// shared-memory segment found and told by the box file's device and inode, not in a mapping
// of the file: a segment keeps its size whatever anyone does, so no truncation or replacement of
// a file can turn a read of the counter into a fault (SIGBUS). Where segments are unavailable
// there is no counter, and the box is looked at on every call.
// A segment outlives the processes that use it, so each one is taken back: by the last process
// to detach it, and otherwise (that process was killed) by the sweep the next process makes at
// its first attach, which removes every counter of the user that nobody holds.
class SharedCounter
{
public:
    // The box file a counter is for, as its segment names it.
    struct File
    {
        uint64_t dev = 0;
        uint64_t ino = 0;
        std::string path;
    };
    // A counter of the user's as the kernel's table lists it.
    struct Listed
    {
        int id = -1;
        File file;
        unsigned long attached = 0; // processes that have it attached
    };

    SharedCounter() = default;
    ~SharedCounter();
    SharedCounter(const SharedCounter &) = delete;
    SharedCounter &operator=(const SharedCounter &) = delete;

    // Attaches the counter of the box file (its path absolute), which the caller has open. The
    // caller holds its lock exclusively: nobody else attaches or removes its counter meanwhile, so
    // every process finds the same one. False when there is none to be had.
    bool attach(const File &file);
    // Detaches; the segment is removed when nobody else has it attached or can be attaching it.
    // lockFd is this process's own descriptor of the box file, whose lock may be taken over for
    // the check; -1 when the process has none of its own (a forked child closed its parent's): the file is
    // then opened anew by its path.
    void detach(int lockFd);
    std::atomic<uint64_t> *value() const { return m_value; }
    // Whether a counter is attached for the box file of that device and inode.
    bool countsFor(uint64_t dev, uint64_t ino) const { return m_value && m_file.dev == dev && m_file.ino == ino; }

    // The user's counters that nobody has attached, and the counters of one box file (its
    // device and inode), attached or not. Reading a segment's names attaches it for a moment,
    // which a process detaching it then takes for a user: a look at the counters of other files
    // would keep them.
    static std::vector<Listed> unattached();
    static std::vector<Listed> of(uint64_t dev, uint64_t ino);

private:
    // Leftovers met on the way are removed (the caller holds the lock).
    bool find(const File &file);
    bool create(const File &file);
    void use(int id, CounterSegment *segment, const File &file);

    CounterSegment *m_segment = nullptr;
    int m_id = -1;
    File m_file;
    std::atomic<uint64_t> *m_value = nullptr;
};

} // namespace pdtm

#endif
