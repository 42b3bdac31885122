#include "durablemark_p.h"

#include "bytes_p.h"
#include "files_p.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pdtm {

namespace {

constexpr char kMarkMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'F', 'L'};
constexpr size_t kMarkSize = 8 + 8 + 8 + 4;

} // namespace

void recordDurableEnd(const std::string &lockPath, uint64_t epoch, uint64_t end)
{
    char mark[kMarkSize];
    std::memcpy(mark, kMarkMagic, sizeof kMarkMagic);
    storeLittleEndian(mark + 8, epoch, 8);
    storeLittleEndian(mark + 16, end, 8);
    storeLittleEndian(mark + 24, crc32(mark, 24), 4);
    // Whatever stands at the name now, only a regular file is written, never through a link.
    int fd = -1;
    if (openRegular(lockPath, O_WRONLY, &fd, true) != DTM_OK)
        return;
    // One write of a few bytes: a reader meets the old mark or the new one, or one that does
    // not check, which it passes over.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, mark, sizeof mark, 0);
    ::close(fd);
}

std::optional<uint64_t> readDurableEnd(const std::string &lockPath, uint64_t epoch, uint64_t fileSize)
{
    const std::string bytes = readPrefix(lockPath, kMarkSize, true);
    const char *const mark = bytes.data();
    if (bytes.size() != kMarkSize || std::memcmp(mark, kMarkMagic, sizeof kMarkMagic) != 0
        || !checksumMatches(uint32_t(loadLittleEndian(mark + 24, 4)), mark, 24)
        || loadLittleEndian(mark + 8, 8) != epoch)
        return std::nullopt;
    const uint64_t end = loadLittleEndian(mark + 16, 8);
    if (end > fileSize)
        return std::nullopt;
    return end;
}

} // namespace pdtm
