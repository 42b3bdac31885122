#ifndef PDTM_LOCKFILE_P_H
#define PDTM_LOCKFILE_P_H

#include "pdtm/pdtm.h"
#include "sharedcounter_p.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace pdtm {

// The lock this process holds on a box's lock file ("<box>.lck", flock), as a state machine.
// Calls nest: acquire() counts them and the outermost release() ends the lock.
//
//   state       acquire(Shared)    acquire(Exclusive)     outermost release()
//   None        Shared             Exclusive              -
//   Shared      Shared             (never asked)          None
//   Exclusive   Exclusive          Exclusive              None
//
// The rules it keeps:
// - A lock lives within one call of the library, never beyond it: a process stopped or killed
//   between its calls holds nothing another process waits for.
// - A forked child holds none of its parent's locks: its copies of the lock files are closed in
//   it (forgetAllInChild), and an exec closes them anyway (they are opened close-on-exec).
// - A call that holds the lock shared never asks for it exclusively: flock would let go of the
//   shared lock before taking the other, and what the call read could change meanwhile.
// - The box's files are written only in the Exclusive state (see Box::writeFile).
// - A lock is always on the file the path names, or on one whose every writer a process on the
//   path's file waits for: a lock file replaced or removed since it was opened is let go of and
//   the one the path names now opened (made where there is none) and locked instead. The path
//   is looked at (lstat) as the file is opened; after that its counter tells, at no cost of a
//   system call: whoever makes the counter of another file at the path marks the old counters
//   superseded and waits for the call that holds one's lock exclusively (SharedCounter::enter).
//   Without a counter the path is looked at after each flock. A process that kept a box open
//   through a restore of its folder or a clean-up of "*.lck" so serialises with those that
//   open it afterwards.
// - close() only between calls: in the state None, no acquire() unreleased.
// The first lock of a process opens the lock file and attaches the change counter every process
// of the box shares; both stay until close(), or until the path names another lock file.
class LockFile
{
public:
    enum class State : uint8_t { None, Shared, Exclusive };

    explicit LockFile(std::string path);
    ~LockFile();
    LockFile(const LockFile &) = delete;
    LockFile &operator=(const LockFile &) = delete;

    State state() const { return m_state; }
    bool exclusive() const { return m_state == State::Exclusive; }
    // Takes the lock as wanted (Shared or Exclusive), waiting while another process holds it in
    // the way. DTM_ERR_LOCKED when it cannot be had. Where the lock file cannot be made (a
    // read-only medium) nobody can change the box: a shared lock is granted in the state None.
    DtmResult acquire(State wanted);
    // Ends one acquire(); the outermost lets go of the lock.
    void release();
    // The change counter of the box, shared by every process that has the lock file open; null
    // where there is none (no lock file, no shared memory).
    std::atomic<uint64_t> *counter() const { return m_counter; }
    // Moves at every attach of a counter: a value read from another counter tells nothing of
    // this one.
    uint64_t generation() const { return m_generation; }
    // Lets go of the lock file and the counter; the next acquire() opens them again. Only in the
    // state None, every acquire() released.
    void close();

    // In a forked child, before anything else runs there: every lock file the process has open
    // is the parent's copy, holding the parent's lock. They are closed without a word to the
    // lock, which stays the parent's, whatever a thread of the parent was doing at the fork.
    // The objects are told too when at rest (the fork handler took the library's lock); else
    // the child never uses them.
    static void forgetAllInChild(bool atRest);
    // Whether a thread waits now for another process to let go of a lock: a fork waits for no
    // other process.
    static bool waiting();

private:
    // Takes the lock from the state None on the lock file the path names.
    DtmResult lockOnPath(State wanted);
    // Opens the lock file, made where there is none, and locks it exclusively (attach() needs it).
    DtmResult open();
    // Attaches the counter of the lock file open, which the path names and this process holds
    // exclusively: nobody else attaches or removes it meanwhile.
    void attach();
    // Whether the path names the file open, looked at without following a link.
    bool onPath() const;
    // flock with operation, waiting through signals.
    bool take(int operation);

    std::string m_path;
    int m_fd = -1;
    uint64_t m_dev = 0; // of the file open
    uint64_t m_ino = 0;
    uint64_t m_generation = 0;
    State m_state = State::None;
    int m_depth = 0; // acquire() calls not released yet
    SharedCounter m_shared;
    std::atomic<uint64_t> *m_counter = nullptr;
};

} // namespace pdtm

#endif
