#ifndef PDTM_FLUSHER_P_H
#define PDTM_FLUSHER_P_H

#include <cstdint>
#include <string>

namespace pdtm {

// Milliseconds of a coarse monotonic clock: cheap enough to read on every call.
int64_t coarseMilliseconds();

// Counts the forks of the process: a child sees another value than its parent had, and knows
// that descriptors it shares with the parent (a lock file's, say) are not its own.
unsigned forkGeneration();

// Writes that reach the file system are flushed to the medium at most this long after them.
constexpr int64_t kFlushDelayMs = 500;

// Flushes fd's data to the medium within kFlushDelayMs, from a thread of the library's own, so
// that a writer that stops without closing loses no more than that to a power cut. The file
// stays open for the flush however the caller's descriptor is closed meanwhile.
void flushSoon(int fd);
// Flushes the file or folder at path within kFlushDelayMs, as it stands then; no descriptor is
// kept meanwhile, and a name gone by then is nothing to flush.
void flushSoon(const std::string &path);
// Flushes at once the files and folders waiting by name: a box's close leaves nothing behind.
void flushNamedNow();
// Drops the flushes waiting for fd's file, whose data the caller has just flushed itself.
void forgetFlushes(int fd);

} // namespace pdtm

#endif
