/*
 * Checks records from a file or from memory in the same way, and finds where they go on after a
 * broken header. The reader keeps no position: a caller steps forward by passing a record's end()
 * and chainAfter to the next at(). After HeaderFails neither value can be relied on, and resume()
 * searches for a place where the chain continues.
 */
#include "recordreader_p.h"

#include "bytes_p.h"

#include <algorithm>
#include <cstring>

namespace pdtm {

RecordReader::RecordReader(int fd, uint32_t version, uint64_t to)
    : m_block(fd, to), m_to(to), m_version(version), m_chained(version >= kChainedBoxVersion)
{
}

// The bytes are not copied: they must outlive the reader and the payload pointers it returns.
RecordReader::RecordReader(const uint8_t *bytes, size_t size, uint32_t version)
    : m_block(-1, 0), m_bytes(bytes), m_to(size), m_version(version), m_chained(version >= kChainedBoxVersion)
{
}

const uint8_t *RecordReader::get(uint64_t offset, size_t size)
{
    if (!m_bytes)
        return m_block.get(offset, size);
    // Compared by subtraction, so that a huge offset or size cannot overflow a sum.
    return offset <= m_to && size <= m_to - offset ? m_bytes + offset : nullptr;
}

RecordReader::Record RecordReader::at(uint64_t offset, std::optional<uint32_t> chain, bool withPayload)
{
    Record record;
    record.offset = offset;
    if (offset > m_to || m_to - offset < kRecordHeaderSize)
        return record;
    const uint8_t *h = get(offset, kRecordHeaderSize);
    if (!h) {
        record.verdict = Verdict::Unread;
        return record;
    }
    // Copied, since reading the payload may replace the block h points into.
    std::memcpy(record.headerBytes, h, kRecordHeaderSize);
    record.header = parseRecordHeader(h, m_chained ? chain.value_or(0) : 0);
    record.chainAfter = m_chained ? record.header.check : 0;
    // Without a chain value the checksum cannot be judged, but the length limit still applies.
    if ((chain && !record.header.good) || record.header.length > kMaxRecordSize) {
        record.verdict = Verdict::HeaderFails;
        return record;
    }
    // With 100 bytes left, 84 can be payload, so a length of 90 runs past the end.
    if (m_to - offset - kRecordHeaderSize < record.header.length)
        return record; // Ends
    record.verdict = Verdict::Good;
    if (!withPayload)
        return record;
    record.payload = get(offset + kRecordHeaderSize, record.header.length);
    if (!record.payload)
        record.verdict = Verdict::Unread;
    else if (!payloadHolds(record.header, record.payload, m_version))
        record.verdict = Verdict::PayloadFails;
    return record;
}

std::optional<ChainPlace> RecordReader::resume(const Record &bad, uint32_t chain, uint64_t limit,
                                               const std::function<bool(uint64_t, uint32_t)> &slotMet)
{
    // A short last record ends where a slot claims, its header alone before it.
    const uint64_t off = bad.offset;
    limit = std::min(limit, m_to);
    if (!m_chained || limit < off + kRecordHeaderSize)
        return std::nullopt;
    const char *header = bad.headerBytes;
    // If one of the first 12 bytes changed, the stored checksum still seeds the next record; if
    // the checksum itself changed, the one computed here does.
    const uint32_t seeds[] = {uint32_t(loadLittleEndian(header + 12, 4)), crc32(header, 12, chain)};
    const auto sealedAt = [&](uint64_t at) -> std::optional<ChainPlace> {
        if (at == limit) {
            for (uint32_t seed : seeds) {
                if (slotMet(at, seed))
                    return ChainPlace{at, seed};
            }
            return std::nullopt;
        }
        const uint8_t *h = at + kRecordHeaderSize <= limit ? get(at, kRecordHeaderSize) : nullptr;
        for (uint32_t seed : seeds) {
            if (h && parseRecordHeader(h, seed).good)
                return ChainPlace{at, seed};
        }
        return std::nullopt;
    };
    const uint64_t length = loadLittleEndian(header, 4);
    // Tried first: when the length is intact, this finds the place without a scan.
    if (length <= kMaxRecordSize && off + kRecordHeaderSize + length <= limit) {
        if (const std::optional<ChainPlace> next = sealedAt(off + kRecordHeaderSize + length))
            return next;
    }
    // Its length is what changed: the next header that checks tells where the record ended.
    const uint64_t last = std::min<uint64_t>(limit, off + kRecordHeaderSize + kMaxRecordSize);
    // Goes byte by byte, as records have no alignment.
    for (uint64_t at = off + kRecordHeaderSize; at <= last; ++at) {
        if (const std::optional<ChainPlace> next = sealedAt(at))
            return next;
    }
    return std::nullopt;
}

} // namespace pdtm
