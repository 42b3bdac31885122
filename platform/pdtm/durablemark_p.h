#ifndef PDTM_DURABLEMARK_P_H
#define PDTM_DURABLEMARK_P_H

#include <cstdint>
#include <optional>
#include <string>

namespace pdtm {

// The durable mark: how far a box file is known to be on the medium, kept at the start of its
// lock file ("<box>.lck", whose bytes nothing else uses). Numbers little-endian:
//   "OZPDTMFL", u64 epoch of the box file, u64 durable end, u32 CRC-32 of the 24 bytes before it
// Written only after a flush of the box file's data up to end succeeded, and never flushed
// itself: a mark lost or left behind by a later one only says less than the medium holds.

// Records that the box file of epoch is on the medium up to end. Callable from any thread;
// errors are ignored (the mark tells damage from a torn tail, nothing depends on it). The lock
// file is never made here, nor written through a link.
void recordDurableEnd(const std::string &lockPath, uint64_t epoch, uint64_t end);
// The durable end the lock file records for the box file of epoch that is fileSize bytes long;
// none when there is no mark that checks, or it is of another generation or past the file.
std::optional<uint64_t> readDurableEnd(const std::string &lockPath, uint64_t epoch, uint64_t fileSize);

} // namespace pdtm

#endif
