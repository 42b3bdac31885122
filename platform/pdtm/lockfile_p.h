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
// - A forked child holds none of its parent's locks: its copies of the files it locks are closed
//   in it (forgetAllInChild), and an exec closes them anyway (they are opened close-on-exec).
// - A call that holds the lock shared never asks for it exclusively: flock would let go of the
//   shared lock before taking the other, and what the call read could change meanwhile.
// - The box's files are written only in the Exclusive state (see Box::writeFile).
// - A lock is on the file the path names: after each flock the path is looked at without
//   following a link (fstatat on the folder's descriptor, one short look-up) and compared with
//   the device and inode the descriptor had when opened; a lock file replaced, moved aside or
//   removed since is let go of, and the one the path names now opened (made where there is
//   none) and locked instead. The change counter is the locked file's (SharedCounter, keyed by
//   its device and inode), so it moves with the lock, and nothing of one process's lock outlives
//   that process: a killed holder's flock goes with it.
// - A call that changes the box also locks the box file itself (flock, exclusively, a descriptor
//   of its own): a call under way on a lock file replaced after its look and a newcomer on the
//   new lock file meet there, so two writers never append at once. That the box's path names
//   the file locked is checked by the box's own look at its path, which every changing call
//   makes after its locks (BoxLock, guards()); one replaced since is locked in its place
//   (guardAgain()) and read again. A box replaced within a call (a collection) has its new file
//   locked before it takes the name (guardReplacement). Where there is no box file yet, there is
//   nothing to append to. Readers take the lock file alone. The box's look goes by the whole
//   path: a process whose folder was swapped under its descriptor (a restore of the whole
//   folder) stays on the old folder's lock file until it closes the box, and its changes still
//   meet everyone else's at the box file.
// - close() only between calls: in the state None, no acquire() unreleased.
// The first lock of a process opens the lock file and attaches the change counter every process
// of the box shares; both stay until close(), or until the path names another lock file.
class LockFile
{
public:
    enum class State : uint8_t { None, Shared, Exclusive };

    // path: the lock file; guarded: the box file, which the changing calls lock too.
    LockFile(std::string path, std::string guarded);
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
    // Within a call that holds the lock exclusively, before newFile is renamed over the box file:
    // locks newFile too, so that the box file is locked from the moment it takes the name. One
    // replacement a call.
    DtmResult guardReplacement(const std::string &newFile);
    // Within a call that holds the lock exclusively: whether the box file locked is the one of
    // that device and inode (the one the box's path names, as the box looked after locking).
    bool guards(uint64_t dev, uint64_t ino) const;
    // Locks the box file the path names now in the place of the one locked.
    DtmResult guardAgain();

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
    // A file opened to be locked, with its identity as it was opened.
    struct Held
    {
        int fd = -1;
        uint64_t dev = 0;
        uint64_t ino = 0;
    };

    // Takes the lock from the state None on the lock file the path names.
    DtmResult lockOnPath(State wanted);
    // Opens the lock file, made where there is none, and locks it exclusively (attach() needs it).
    DtmResult open();
    // Attaches the counter of the lock file open, which the path names and this process holds
    // exclusively: nobody else attaches or removes it meanwhile.
    void attach();
    // Locks the box file: the one locked before, else the one the box's path names, if any.
    DtmResult lockGuarded();
    // Opens path (never through a final link) as held, which a forked child then closes.
    DtmResult openHeld(const std::string &path, int flags, Held &held);
    static void closeHeld(Held &held);
    // Lets go of every descriptor without a word to their locks, which stay the parent's.
    void forgetInChild();

    std::string m_path;
    std::string m_name;    // the lock file's name in its folder
    std::string m_guarded; // the box file
    int m_folderFd = -1;   // the lock file's folder (O_PATH), where its name is looked up
    Held m_lock;
    Held m_guard;
    Held m_replacement; // the box file's successor within this call
    bool m_guarding = false; // m_guard is locked
    uint64_t m_generation = 0;
    State m_state = State::None;
    int m_depth = 0; // acquire() calls not released yet
    SharedCounter m_shared;
    std::atomic<uint64_t> *m_counter = nullptr;
};

} // namespace pdtm

#endif
