#ifndef PDTM_RECORDREADER_P_H
#define PDTM_RECORDREADER_P_H

#include "record_p.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace pdtm {

// A place in a box file's records, with the chain value there (0 in a box without the chain).
struct ChainPlace
{
    uint64_t offset;
    uint32_t chain;
};

// The one reader of a box file's records, for every walk of them (the replay, the check, the
// collection, the caches' look at what changed, the directory, a failed flush's rewrite).
// A record checks when all of these hold:
//   - its 16 header bytes lie before the end read to;
//   - its header's own checksum matches, seeded with the chain value before it (a first record
//     whose chain value is not known is vouched for by its payload and the headers after it);
//   - its length is at most kMaxRecordSize and its payload lies whole before the end;
//   - its payload matches the header's checksum and, from kNamingBoxVersion, tells the card the
//     header names (payloadHolds).
// Whatever fails, the reader says which part did, and nothing else: what a record that fails is
// (damage, or the end of an append a cut interrupted) is for its caller to tell.
class RecordReader
{
public:
    enum class Verdict {
        Good,         // it checks (read without its payload: its header does, and its length)
        PayloadFails, // its header checks, its payload does not
        HeaderFails,  // its header does not check, or its length is past any record's
        Ends,         // fewer bytes than a header, or a record whose header checks runs past the
                      // end: what an append cut short leaves
        Unread,       // a read of the file failed
    };
    struct Record
    {
        Verdict verdict = Verdict::Ends;
        uint64_t offset = 0;
        RecordHeader header;
        char headerBytes[kRecordHeaderSize] = {}; // as read
        const uint8_t *payload = nullptr;         // until the next read; null when not read
        uint32_t chainAfter = 0;                  // the chain value after it, as its header holds
        uint64_t end() const { return offset + kRecordHeaderSize + header.length; }
    };

    // The records of the box file open at fd, of version, up to to.
    RecordReader(int fd, uint32_t version, uint64_t to);
    // Records in memory, as a box file of version holds them from its offset 0.
    RecordReader(const uint8_t *bytes, size_t size, uint32_t version);

    // The record at offset, the chain value before it chain (nullopt: not known), checked; its
    // payload read and checked unless withPayload is false.
    Record at(uint64_t offset, std::optional<uint32_t> chain, bool withPayload = true);
    // Where the records go on after bad, a record whose header failed (chain: the value before
    // it), the records up to limit telling: the record after it is sealed with the checksum its
    // header holds, or with the one it should hold, where that is what changed; the next header
    // that so checks tells where it ended, or, at limit, a slot met there (slotMet). None when
    // nothing tells.
    std::optional<ChainPlace> resume(const Record &bad, uint32_t chain, uint64_t limit,
                                     const std::function<bool(uint64_t, uint32_t)> &slotMet);

private:
    const uint8_t *get(uint64_t offset, size_t size);

    BlockReader m_block;
    const uint8_t *m_bytes = nullptr; // records in memory, else the file's
    uint64_t m_to;
    uint32_t m_version;
    bool m_chained;
};

} // namespace pdtm

#endif
