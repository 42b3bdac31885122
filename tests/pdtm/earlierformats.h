#ifndef EARLIERFORMATS_H
#define EARLIERFORMATS_H

#include <cstdint>
#include <string>

// Box files as earlier versions of the store wrote them, made from this version's bytes.

// A little-endian number of size bytes at in bytes.
uint64_t loadNumber(const std::string &bytes, size_t at, size_t size);
// Where the records of a box file begin: after its header, and from version 4 its two slots.
size_t firstRecord(const std::string &box);
// The records of a box file from offset from on as a version before 5 wrote them: the three
// bytes after the kind zero; chained on from chain (the header checksum before them) as version
// 3 seals them, or each sealed alone (chained false) as versions 1 and 2 do.
std::string earlierRecords(const std::string &box, size_t from, bool chained, uint32_t chain = 0);
// A box file of this version as version 3 writes it: its header without the slots, its records
// chained from the header's checksum.
std::string asVersion3(const std::string &box);
// A box file of this version as version (3, 4 or 5: the box itself) writes it; version 4's
// records chained as version 3's, after two slots of which one says the file is on the medium to
// its end.
std::string asVersion(const std::string &box, uint32_t version);

#endif
