#ifndef PDTM_LOCKFILE_P_H
#define PDTM_LOCKFILE_P_H

#include "pdtm/pdtm.h"
#include "sharedcounter_p.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace pdtm {

// The lock this process holds on a box file (LockByte::Box of the file, filelock_p.h), as a
// state machine. Calls nest: acquire() counts them and the outermost release() ends the lock.
//
//   state       acquire(Shared)    acquire(Exclusive)     outermost release()
//   None        Shared             Exclusive              -
//   Shared      Shared             (never asked)          None
//   Exclusive   Exclusive          Exclusive              None
//
// The rules it keeps:
// - One lock a box, on the box file itself, through one descriptor of the process's (open for
//   writing where the file can be written): the library's table knows a box by its file's
//   device and inode, so that two names of one file are one box, and no call of the process
//   locks a file through a second description, which its own lock would keep waiting.
// - No lock of another program meets it (a whole-file flock of a backup or a sync tool, shared
//   or exclusive, on any file of the box): the store's lock is a byte of its own.
// - A lock lives within one call of the library, never beyond it: a process stopped or killed
//   between its calls holds nothing another process waits for.
// - A forked child holds none of its parent's locks: its copies of the descriptors are closed
//   in it (forgetAllInChild), and an exec closes them anyway (they are opened close-on-exec).
// - A call that holds the lock shared never asks for it exclusively: what it read could change
//   between the two.
// - The box's files are written only in the Exclusive state (see Box::writeFile).
// - A lock is on the file the path names: the box's own look at its path, which every call that
//   locks makes (BoxLock), compares the file read with the one locked (holds()); one replaced
//   since is let go of and the one the path names locked instead (lockAgain()), and read again
//   under that lock. A box replaced within a call (a collection) has its new file locked before
//   it takes the name (guardReplacement), so the box file is locked from the moment it has it.
//   Where there is no box file there is nothing to lock: the call finds the box absent, or makes
//   it whole through a link that fails where another made it first.
// - The change counter is the locked file's (SharedCounter, keyed by its device and inode), so it
//   moves with the lock; it is attached under the exclusive lock, which a reader's lock is turned
//   into for that moment only where that can be had at once, and nothing of it outlives the
//   processes that hold it. A reader without it looks at the files, and tries again next call.
// - No wait is without bound: each lock is tried at once, and then waited for only until the
//   deadline of the call (LockWaitScope, filelock_p.h); past it the call is busy (DTM_ERR_BUSY)
//   with nothing done.
// - close() only between calls: in the state None, no acquire() unreleased.
class LockFile
{
public:
    enum class State : uint8_t { None, Shared, Exclusive };

    // path: the name of the box file the call under way reached it by, which the owner keeps
    // and changes between calls.
    explicit LockFile(const std::string &path);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    State state() const { return m_state; }
    bool exclusive() const { return m_state == State::Exclusive; }
    // Takes the lock as wanted (Shared or Exclusive), waiting while another process holds it in
    // the way, within the call's bound. Where there is no box file the state is granted without
    // a lock. DTM_ERR_IO (or the open's code) when the file cannot be opened, a descriptor missing
    // included: nothing is changed then. DTM_ERR_LOCKED when the lock cannot be had (a file that
    // cannot be written, for a change); DTM_ERR_BUSY when another holds it past the bound.
    DtmResult acquire(State wanted);
    // Ends one acquire(); the outermost lets go of the lock.
    void release();
    // The change counter of the box file locked, shared by every process that holds it; null
    // where there is none (no shared memory, a file this process cannot write).
    std::atomic<uint64_t> *counter() const { return m_counter; }
    // Whether the counter is the one of the file of that device and inode.
    bool counts(uint64_t dev, uint64_t ino) const { return m_counter && m_shared.countsFor(dev, ino); }
    // Moves at every attach of a counter: a value read from another counter tells nothing of
    // this one.
    uint64_t generation() const { return m_generation; }
    // Lets go of the descriptor and the counter; the next acquire() opens them again. Only in
    // the state None, every acquire() released.
    void close();
    // Within a call that holds the lock exclusively, before newFile is renamed over the box file:
    // locks newFile too, so that the box file is locked from the moment it takes the name. One
    // replacement a call; the lock moves to it at the release.
    DtmResult guardReplacement(const std::string &newFile);
    // Whether the file locked (open, in any state) is the one of that device and inode.
    bool holds(uint64_t dev, uint64_t ino) const { return m_held.fd >= 0 && m_held.dev == dev && m_held.ino == ino; }
    bool holdsAny() const { return m_held.fd >= 0; }
    // Within a call that holds the lock: lets go of the file locked and locks the one the path
    // names now, in the same state.
    DtmResult lockAgain();

    // In a forked child, before anything else runs there: every box file the process has open
    // to lock is the parent's copy, holding the parent's lock. They are closed without a word to
    // the lock, which stays the parent's, whatever a thread of the parent was doing at the fork.
    // The objects are told too when at rest (the fork handler took the library's lock); else
    // the child never uses them.
    static void forgetAllInChild(bool atRest);
    // Whether a thread waits now for another process to let go of a lock: a fork waits for no
    // other process.
    static bool waiting();

private:
    // A box file opened to be locked, with its identity as it was opened.
    struct Held
    {
        int fd = -1;
        uint64_t dev = 0;
        uint64_t ino = 0;
        bool writable = false;
        bool counted = false; // its counter attached, or found to be unavailable
    };

    // Opens the file the path names and locks it as wanted, its counter attached.
    DtmResult lockOnPath(State wanted);
    // Attaches the counter of the file held, which this process holds exclusively: nobody else
    // attaches or removes it meanwhile.
    void attach();
    // Opens path as held (for writing where it can), which a forked child then closes.
    DtmResult openHeld(const std::string &path, Held &held);
    static void closeHeld(Held &held);
    // Lets go of every descriptor without a word to their locks, which stay the parent's.
    void forgetInChild();

    const std::string &m_path;
    Held m_held;
    Held m_replacement; // the box file's successor within this call
    uint64_t m_generation = 0;
    State m_state = State::None;
    int m_depth = 0; // acquire() calls not released yet
    SharedCounter m_shared;
    std::atomic<uint64_t> *m_counter = nullptr;
};

} // namespace pdtm

#endif
