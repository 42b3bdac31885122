#include "indexfile_p.h"

#include "box_p.h"
#include "files_p.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// Index file, all numbers little-endian, always replaced whole:
//   definition: "OZPDTMIX", u32 version, u8 mode, u8 state, u16 0, char[8] language,
//     u16 record count, per record (u16 number, u32 length, bytes),
//     u32 length + inherited sort expression, u32 length + base index name,
//     u32 member count, per member (u16 card id, u32 card serial), (version 5) the state of the
//     box the members were taken in (a stamp: u64 epoch of the box file, u64 end of its records,
//     u32 chain value there, the 16 bytes of the box before that end; end 0: none), u32 CRC-32
//     of all before it;
//   then (version 2) the order of its cards, when it was known: u64 epoch, u64 end and the 16
//     bytes before it of the state it is the order of, (version 5) u32 chain value at that end,
//     u32 card count, then (version 4) the table of the pages of card ids and the ids
//     (storedorder.cpp), (versions 2 and 3) the card ids (u16 each) and a u32 CRC-32 of the order;
//   then (version 3) a copy of the item the order sorts by and of each card's attribute byte
//     (valuecopy.cpp);
//   then, when the box's category index was built, its sets (categoryindex.cpp), in the same
//     state of the box as the order.
// Version 1 files hold the definition alone, version 2 no copy. The order is a cache: one
// that is damaged, cut short, of another box or generation, of a state the box does not hold,
// or far behind the box is made again from the cards; so is a copy, which is not used then.
constexpr char kMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'I', 'X'};
constexpr uint32_t kVersion = 5;
constexpr uint32_t kChainVersion = 5; // the first whose stamps hold the chain value
constexpr uint32_t kOldestVersion = 1;
constexpr size_t kMaxInfoSize = 64 * 1024;
// An index file holds at most the order, copy and sets of every card: one larger is not one.
constexpr size_t kMaxIndexFile = 8u << 20;
// The definition is short but for the members of a static index: a first read takes it.
constexpr size_t kFirstRead = 16 * 1024;

// Whether a file whose definition does not read is what a cut leaves of an index file being
// written: nothing, zeros, or the start of one (its first bytes ours, cut short or torn after).
bool leftByACut(const std::string &bytes)
{
    const size_t n = std::min(bytes.size(), sizeof kMagic);
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; })
        || (n > 0 && std::memcmp(bytes.data(), kMagic, n) == 0);
}

// The members' stamp of a definition.
constexpr size_t kMembersStamp = 8 + 8 + 4 + Box::kDirectoryTail;

// The length of the definition at the start of a file of version 2 or later (before its
// checksum); 0 when it runs past the bytes.
size_t definitionSize(const std::string &bytes, uint32_t version)
{
    ByteReader r(bytes.data(), bytes.size());
    r.skip(sizeof kMagic + 4 + 4 + kLanguageSize);
    for (int i = r.u16(); i > 0 && !r.failed(); --i) {
        r.u16();
        r.skip(r.u32());
    }
    r.skip(r.u32());
    r.skip(r.u32());
    r.skip(size_t(r.u32()) * 6);
    if (version >= kChainVersion)
        r.skip(kMembersStamp);
    return r.failed() ? 0 : r.offset();
}

// Reads the order after the definition (at from in a file of size bytes) and the category sets
// after it; the parts of a version 4 file are left in the file until asked for. A stamp of
// end 0 when there is no order, or none that checks.
void readStored(const SharedFile &file, size_t size, size_t from, uint32_t version, StoredIndex &stored)
{
    const int fd = file->fd();
    constexpr size_t kLongestHead = 8 + 8 + Box::kDirectoryTail + 4 + 4;
    const size_t headSize = version >= kChainVersion ? kLongestHead : kLongestHead - 4;
    uint8_t head[kLongestHead];
    if (size < from + headSize + 4 || !readAt(fd, head, headSize, from))
        return;
    ByteReader r(head, headSize);
    BoxStamp stamp;
    stamp.epoch = r.u64();
    stamp.end = r.u64();
    stamp.tail = r.string(Box::kDirectoryTail);
    if (version >= kChainVersion)
        stamp.chain = r.u32();
    const uint32_t count = r.u32();
    const uint32_t headCrc = crc32(head, headSize);
    size_t end = size_t(version >= 4 ? stored.order.readTable(file, from + headSize, size, count, headCrc)
                                     : stored.order.readBlock(fd, from + headSize, size, count, headCrc));
    if (end == 0 || stamp.end == 0)
        return;
    if (version >= 3) {
        // Past a copy that does not check, the category sets cannot be found either.
        end = size_t(stored.copy.readTable(file, end, size, count, version >= 4));
        stored.copySection = end != 0;
    }
    if (end != 0 && end < size && stored.sets.read(file, end, size, version >= 4))
        stored.setsItem = stored.sets.item();
    stored.version = version;
    stored.stamp = std::move(stamp);
}

} // namespace

BoxStamp BoxStamp::of(const Box &box)
{
    return BoxStamp{box.epoch(), box.validEnd(), box.bytesBefore(box.validEnd()), box.validChain()};
}

bool BoxStamp::heldBy(const Box &box) const
{
    // A stamp of an earlier version is told by the bytes before its end alone.
    return end != 0 && box.loaded() && epoch == box.epoch() && end <= box.validEnd() && !tail.empty()
        && tail == box.bytesBefore(end) && (!chain || box.leadsTo(end, *chain));
}

const uint32_t kIndexFileVersion = kVersion;
const std::string_view kIndexFileMagic(kMagic, sizeof kMagic);

DtmResult readIndexFile(const std::string &path, std::string &bytes, IndexDef &def, size_t &used, StoredIndex &stored)
{
    int fd = -1;
    if (const DtmResult r = openRegular(path, O_RDONLY, &fd))
        return r;
    // Kept open by the parts that are read when asked for.
    const SharedFile file = std::make_shared<const Descriptor>(fd);
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return DTM_ERR_IO;
    const size_t size = size_t(std::min<uint64_t>(uint64_t(st.st_size), kMaxIndexFile + 1));
    DtmResult r = DTM_OK;
    for (size_t want = std::min(size, kFirstRead);; want = std::min(size, kMaxIndexFile)) {
        bytes.resize(want);
        r = readAt(fd, bytes.data(), want, 0) ? def.decode(bytes, &used) : DTM_ERR_DAMAGED;
        if (r != DTM_ERR_DAMAGED || want == std::min(size, kMaxIndexFile))
            break;
    }
    if ((r == DTM_ERR_NOTBOX || r == DTM_ERR_DAMAGED) && leftByACut(bytes))
        return DTM_ERR_ABSENT;
    if (r == DTM_OK && size <= kMaxIndexFile)
        readStored(file, size, used, ByteReader(bytes.data() + sizeof kMagic, 4).u32(), stored);
    return r;
}

bool removeTornIndexFile(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A file that cannot be read is not known to be torn.
    std::string bytes;
    IndexDef def;
    size_t used = 0;
    StoredIndex stored;
    return readIndexFile(path, bytes, def, used, stored) == DTM_ERR_ABSENT && ::unlink(path.c_str()) == 0;
}

std::string encodeStoredOrder(const BoxStamp &stamp, const std::vector<uint16_t> &ids)
{
    ByteWriter w;
    w.u64(stamp.epoch);
    w.u64(stamp.end);
    w.bytes(stamp.tail.data(), stamp.tail.size());
    w.u32(stamp.chain.value_or(0));
    w.u32(uint32_t(ids.size()));
    StoredOrder::encode(w, ids);
    return w.data();
}

std::string IndexDef::encode() const
{
    ByteWriter w;
    w.bytes(kMagic, sizeof kMagic);
    w.u32(kVersion);
    w.u8(mode);
    w.u8(state);
    w.u16(0);
    char lang[kLanguageSize] = {};
    std::memcpy(lang, language.data(), std::min(language.size(), kLanguageSize));
    w.bytes(lang, sizeof lang);
    w.u16(uint16_t(info.size()));
    for (const auto &record : info) {
        w.u16(uint16_t(record.first));
        w.blob(record.second);
    }
    w.blob(inheritedSort);
    w.blob(baseName);
    w.u32(uint32_t(members.size()));
    for (const auto &member : members) {
        w.u16(member.first);
        w.u32(member.second);
    }
    const BoxStamp stamp = made.value_or(BoxStamp());
    std::string tail = stamp.tail;
    tail.resize(Box::kDirectoryTail, '\0');
    w.u64(stamp.epoch);
    w.u64(stamp.end);
    w.u32(stamp.chain.value_or(0));
    w.bytes(tail.data(), tail.size());
    w.u32(crc32(w.data().data(), w.data().size()));
    return w.data();
}

DtmResult IndexDef::decode(const std::string &bytes, size_t *used)
{
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return DTM_ERR_NOTBOX;
    if (bytes.size() < sizeof kMagic + 4 + 4)
        return DTM_ERR_DAMAGED;
    ByteReader version(bytes.data() + sizeof kMagic, 4);
    const uint32_t fileVersion = version.u32();
    if (fileVersion < kOldestVersion || fileVersion > kVersion)
        return DTM_ERR_VERSION;
    // The definition's end is found by reading it; its checksum follows it.
    const size_t size = fileVersion == 1 ? bytes.size() - 4 : definitionSize(bytes, fileVersion);
    if (size == 0 || size + 4 > bytes.size())
        return DTM_ERR_DAMAGED;
    ByteReader crcReader(bytes.data() + size, 4);
    if (!checksumMatches(crcReader.u32(), bytes.data(), size))
        return DTM_ERR_DAMAGED;
    if (used)
        *used = size + 4;
    ByteReader r(bytes.data(), size);
    r.string(sizeof kMagic);
    r.u32();
    IndexDef d;
    d.mode = r.u8();
    d.state = r.u8();
    r.u16();
    d.language = std::string(r.string(kLanguageSize).c_str());
    const int infoCount = r.u16();
    for (int i = 0; i < infoCount && !r.failed(); ++i) {
        const int no = r.u16();
        d.info[no] = r.blob(kMaxInfoSize);
    }
    d.inheritedSort = r.blob(kMaxInfoSize);
    d.baseName = r.blob(kMaxInfoSize);
    if (d.baseName.find('/') != std::string::npos)
        return DTM_ERR_DAMAGED;
    const uint32_t memberCount = r.u32();
    if (memberCount > DTM_CARD_MAX)
        return DTM_ERR_DAMAGED;
    for (uint32_t i = 0; i < memberCount && !r.failed(); ++i) {
        const uint16_t id = r.u16();
        d.members.emplace_back(id, r.u32());
    }
    if (fileVersion >= kChainVersion) {
        BoxStamp stamp;
        stamp.epoch = r.u64();
        stamp.end = r.u64();
        stamp.chain = r.u32();
        stamp.tail = r.string(Box::kDirectoryTail);
        if (d.mode == DTM_INDEX_STATIC && stamp.end != 0)
            d.made = std::move(stamp);
    }
    if (!r.atEnd() || (d.mode != DTM_INDEX_LIVE && d.mode != DTM_INDEX_STATIC) || d.state > Grouped)
        return DTM_ERR_DAMAGED;
    *this = std::move(d);
    return DTM_OK;
}

std::string IndexDef::boxName() const
{
    const auto it = info.find(DTM_INFO_BOXNAME);
    return it == info.end() ? std::string() : std::string(it->second.c_str());
}

} // namespace pdtm
