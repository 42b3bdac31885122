#ifndef PDTM_FILELOCK_P_H
#define PDTM_FILELOCK_P_H

#include <cstdint>

namespace pdtm {

// The store's locks on its files: open-file-description locks (fcntl F_OFD_*) on a single byte
// far past any offset a file of the store reaches, as SQLite keeps its lock bytes apart. No other
// program's whole-file flock (shared or exclusive) meets them, nor does a lock of the file's real
// bytes. They belong to the open file description, as flock's do: a fork's or a dup's copy of
// the descriptor shares them, and they go with the description's last close (a killed holder's
// with it). Two descriptions of one file in one process are strangers to each other: a process
// locks each file through one description only.
enum class LockByte : int64_t {
    Box = int64_t(1) << 62,         // a box's lock: shared for reading, exclusive for a change
    Maker = (int64_t(1) << 62) + 1, // held by the maker of a temporary file while it lives
};

// Takes the lock on byte of fd, shared or exclusive (fd open for writing), through signals.
// Without waiting it is false when another description holds the byte in the way; with waiting
// it first tries without, and only a try that failed counts as a wait (waitsForAnother).
bool lockByte(int fd, LockByte byte, bool exclusive, bool wait);
void unlockByte(int fd, LockByte byte);
// Whether a thread of the process waits now in lockByte for another description's lock.
bool waitsForAnother();
// In a forked child: the threads that waited stayed behind.
void forgetWaitsInChild();

} // namespace pdtm

#endif
