#include "earlierformats.h"

#include <zlib.h>

namespace {

uint32_t crcOf(const char *bytes, size_t size, uint32_t seed = 0)
{
    return uint32_t(::crc32(seed, reinterpret_cast<const Bytef *>(bytes), uInt(size)));
}

void storeNumber(std::string &bytes, size_t at, uint64_t v, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        bytes[at + i] = char(v >> (8 * i));
}

} // namespace

uint64_t loadNumber(const std::string &bytes, size_t at, size_t size)
{
    uint64_t v = 0;
    for (size_t i = size; i-- > 0;)
        v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

size_t firstRecord(const std::string &box)
{
    return loadNumber(box, 8, 4) >= 4 ? 96 : 48;
}

std::string earlierRecords(const std::string &box, size_t from, bool chained, uint32_t chain)
{
    std::string records;
    for (size_t at = from; at + 16 <= box.size(); at += 16 + loadNumber(box, at, 4)) {
        std::string record = box.substr(at, 16 + loadNumber(box, at, 4));
        storeNumber(record, 5, 0, 3);
        const uint32_t check = crcOf(record.data(), 12, chained ? chain : 0);
        storeNumber(record, 12, check, 4);
        chain = check;
        records += record;
    }
    return records;
}

std::string asVersion3(const std::string &box)
{
    std::string header = box.substr(0, 48);
    storeNumber(header, 8, 3, 4);
    storeNumber(header, 44, crcOf(header.data(), 44), 4);
    return header + earlierRecords(box, firstRecord(box), true, uint32_t(loadNumber(header, 44, 4)));
}
