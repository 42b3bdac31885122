/*
 * Rewrites the bytes of a box file into the layouts of versions 3 and 4, working on strings alone.
 * The header is made first, because its new checksum seeds the chain through the records; version
 * 4's slot comes last, as it needs the records' length and final chain value, though it is placed
 * before them.
 */
#include "earlierformats.h"

#include <zlib.h>

namespace {

uint32_t crcOf(const char *bytes, size_t size, uint32_t seed = 0)
{
    return uint32_t(::crc32(seed, reinterpret_cast<const Bytef *>(bytes), uInt(size)));
}

// Lowest byte first: 0x1234 in 2 bytes is stored as 34 12. The bytes must already be there.
void storeNumber(std::string &bytes, size_t at, uint64_t v, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

} // namespace

uint64_t loadNumber(const std::string &bytes, size_t at, size_t size)
{
    uint64_t v = 0;
    // From the highest byte down; the cast keeps bytes from 0x80 up from turning negative.
    for (size_t i = size; i-- > 0;)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

size_t firstRecord(const std::string &box)
{
    // 48 header bytes, and from version 4 two slots of 24.
    return loadNumber(box, 8, 4) >= 4 ? 96 : 48;
}

std::string earlierRecords(const std::string &box, size_t from, bool chained, uint32_t chain)
{
    std::string records;
    // The first 4 bytes give the data's length after a 16-byte head: 10 makes a record of 26.
    for (size_t at = from; at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        std::string record = box.substr(at, 16 + loadNumber(box, at, 4));
        // Cleared before sealing, as the checksum covers the first 12 bytes.
        storeNumber(record, 5, 0, 3);
        const uint32_t check = crcOf(record.data(), 12, chained ? chain : 0);
        storeNumber(record, 12, check, 4);
        chain = check;
        records += record;
    }
    return records;
}

namespace {

// The 48 header bytes of box as version writes them.
std::string headerOf(const std::string &box, uint32_t version)
{
    std::string header = box.substr(0, 48);
    storeNumber(header, 8, version, 4);
    // Sealed after the version is set, which lies within the 44 bytes covered.
    storeNumber(header, 44, crcOf(header.data(), 44), 4);
    return header;
}

// The chain value after the last record of chained records (seed when there is none).
uint32_t chainAfter(const std::string &records, uint32_t seed)
{
    uint32_t chain = seed;
    for (size_t at = 0; at + 16 <= records.size(); at += 16 + loadNumber(records, at, 4))
        chain = uint32_t(loadNumber(records, at + 12, 4));
    return chain;
}

} // namespace

std::string asVersion3(const std::string &box)
{
    const std::string header = headerOf(box, 3);
    return header + earlierRecords(box, firstRecord(box), true, uint32_t(loadNumber(header, 44, 4)));
}

namespace {

std::string slottedVersion4(const std::string &box)
{
    const std::string header = headerOf(box, 4);
    const uint32_t seed = uint32_t(loadNumber(header, 44, 4));
    const std::string records = earlierRecords(box, firstRecord(box), true, seed);
    // Slot 1 (sequence 1) says the end; slot 0 holds nothing that checks.
    std::string slots(48, '\0');
    std::string slot(24, '\0');
    storeNumber(slot, 0, 1, 8);
    // The end counts from the start of the file: 46 bytes of records give 142.
    storeNumber(slot, 8, 96 + records.size(), 8);
    storeNumber(slot, 16, chainAfter(records, seed), 4);
    storeNumber(slot, 20, crcOf(slot.data(), 20, seed), 4);
    slots.replace(24, 24, slot);
    return header + slots + records;
}

} // namespace

std::string asVersion(const std::string &box, uint32_t version)
{
    return version == 3 ? asVersion3(box) : version == 4 ? slottedVersion4(box) : box;
}
