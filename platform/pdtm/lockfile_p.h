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
//   Shared      Shared             Exclusive (converted)  None
//   Exclusive   Exclusive          Exclusive              None
//
// The rules it keeps:
// - A lock lives within one call of the library, never beyond it: a process stopped or killed
//   between its calls holds nothing another process waits for.
// - A forked child holds none of its parent's locks: its copies of the lock files are closed in
//   it (forgetAllInChild), and an exec closes them anyway (they are opened close-on-exec).
// - A conversion from Shared to Exclusive is not atomic (flock lets go of the shared lock
//   first): whoever converts reads the box again before writing to it.
// - The box's files are written only in the Exclusive state (see Box::writeFile).
// The first lock of a process opens the lock file and attaches the change counter every process
// of the box shares; both stay until close().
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
    // Lets go of the lock file and the counter; the next acquire() opens them again.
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
    // Opens the lock file and attaches the counter, under the exclusive lock: nobody else
    // attaches or removes it meanwhile. Leaves the file locked exclusively.
    DtmResult open();
    // flock with operation, waiting through signals.
    bool take(int operation);

    std::string m_path;
    int m_fd = -1;
    State m_state = State::None;
    int m_depth = 0; // acquire() calls not released yet
    SharedCounter m_shared;
    std::atomic<uint64_t> *m_counter = nullptr;
};

} // namespace pdtm

#endif
