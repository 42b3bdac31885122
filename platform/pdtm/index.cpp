#include "index_p.h"

#include "box_p.h"
#include "files_p.h"
#include "library_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <endian.h>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

// Index file, all numbers little-endian, always replaced whole:
//   definition: "OZPDTMIX", u32 version, u8 mode, u8 state, u16 0, char[8] language,
//     u16 record count, per record (u16 number, u32 length, bytes),
//     u32 length + inherited sort expression, u32 length + base index name,
//     u32 member count, per member (u16 card id, u32 card serial), u32 CRC-32 of all before it;
//   then (version 2) the order of its cards, when it was known: u64 epoch of the box file,
//     u64 end of the box's records it is the order after, the 16 bytes of the box before that
//     end, u32 card count, then (version 4) the table of the pages of card ids and the ids
//     (storedorder.cpp), (versions 2 and 3) the card ids (u16 each) and a u32 CRC-32 of the order;
//   then (version 3) a copy of the item the order sorts by and of each card's attribute byte
//     (valuecopy.cpp);
//   then, when the box's category index was built, its sets (categoryindex.cpp), in the same
//     state of the box as the order.
// Version 1 files hold the definition alone, version 2 no copy. The order is a cache: one
// that is damaged, cut short, of another box or generation, or far behind the box is made
// again from the cards; so is a copy, which is not used then.
constexpr char kMagic[8] = {'O', 'Z', 'P', 'D', 'T', 'M', 'I', 'X'};
constexpr uint32_t kVersion = 4;
constexpr uint32_t kOldestVersion = 1;
constexpr size_t kMaxInfoSize = 64 * 1024;
constexpr size_t kMaxIndexFile = 8u << 20;
// Up to this many changed cards are moved one by one; more rebuild the order.
constexpr size_t kIncrementalLimit = 8;

// The length of the definition at the start of a version 2 file (before its checksum); 0 when
// it runs past the bytes.
size_t definitionSize(const std::string &bytes)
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
    return r.failed() ? 0 : r.offset();
}

// Reads the order after the definition (at from in a file of size bytes) and the category sets
// after it; the ids of a version 4 file are left in the file until asked for. End 0 when there
// is no order, or none that checks.
Index::Stored readOrder(const SharedFile &file, size_t size, size_t from, uint32_t version)
{
    Index::Stored stored;
    const int fd = file->fd();
    constexpr size_t kHead = 8 + 8 + Box::kDirectoryTail + 4;
    uint8_t head[kHead];
    if (size < from + kHead + 4 || !readAt(fd, head, kHead, from))
        return stored;
    ByteReader r(head, kHead);
    const uint64_t epoch = r.u64();
    const uint64_t boxEnd = r.u64();
    const std::string tail = r.string(Box::kDirectoryTail);
    const uint32_t count = r.u32();
    size_t end = size_t(version >= 4 ? stored.order.readTable(file, from + kHead, size, count, crc32(head, kHead))
                                     : stored.order.readBlock(fd, from + kHead, size, count, crc32(head, kHead)));
    if (end == 0)
        return stored;
    if (version >= 3) {
        // Past a copy that does not check, the category sets cannot be found either.
        end = size_t(stored.copy.readTable(file, end, size, stored.order, version >= 4));
        stored.copySection = end != 0;
    }
    if (end != 0 && end < size)
        stored.sets.read(file, end, size, version >= 4);
    stored.version = version;
    stored.epoch = epoch;
    stored.end = boxEnd;
    stored.tail = tail;
    return stored;
}

// Reads an index file: its definition (bytes: at least its own), then its order and sets.
DtmResult readIndexFile(const std::string &path, std::string &bytes, IndexDef &def, size_t &used, Index::Stored &stored)
{
    // The definition is short but for the members of a static index: a first read takes it.
    constexpr size_t kFirstRead = 16 * 1024;
    int fd = -1;
    if (const DtmResult r = openRegular(path, O_RDONLY, &fd))
        return r;
    // Kept open by the parts of the order that are read when asked for.
    const SharedFile file = std::make_shared<const Descriptor>(fd);
    struct stat st;
    DtmResult r = ::fstat(fd, &st) != 0 ? DTM_ERR_IO : uint64_t(st.st_size) > kMaxIndexFile ? DTM_ERR_DAMAGED : DTM_OK;
    const size_t size = r == DTM_OK ? size_t(st.st_size) : 0;
    for (size_t want = std::min(size, kFirstRead); r == DTM_OK; want = size) {
        bytes.resize(want);
        r = readAt(fd, bytes.data(), want, 0) ? def.decode(bytes, &used) : DTM_ERR_DAMAGED;
        if (r != DTM_ERR_DAMAGED || want == size)
            break;
        r = DTM_OK;
    }
    if (r == DTM_OK)
        stored = readOrder(file, size, used, ByteReader(bytes.data() + sizeof kMagic, 4).u32());
    return r;
}

// The place among count cards, kept in order of key and then id, where card id of key goes. at
// gives the key and id of the card at a place, computing the key as the search meets it.
template<typename At>
DtmResult searchPlace(size_t count, const std::string &key, uint16_t id, At at, size_t &place)
{
    size_t low = 0, high = count;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const std::string *probe = nullptr;
        uint16_t probeId = 0;
        if (const DtmResult r = at(middle, probe, probeId))
            return r;
        if (*probe < key || (*probe == key && probeId < id))
            low = middle + 1;
        else
            high = middle;
    }
    place = low;
    return DTM_OK;
}

} // namespace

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
    const size_t size = fileVersion == 1 ? bytes.size() - 4 : definitionSize(bytes);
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

Index::Index(std::string path)
    : m_path(std::move(path)), m_isPending(0x10000, false)
{
}

Index::~Index()
{
    if (m_box)
        m_box->detach(this);
}

DtmResult Index::load()
{
    // Files of a box change under its lock, which counts every change: while the box is
    // unchanged and the last look recent, the file is the one read last time.
    if (m_size >= 0 && m_box && m_box->current() && m_checkedMark == m_box->changeMark() && m_checkedMark != 0)
        return DTM_OK;
    struct stat st;
    if (::stat(m_path.c_str(), &st) != 0) {
        m_size = -1;
        return errno == ENOENT ? DTM_ERR_ABSENT : DTM_ERR_IO;
    }
    const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (m_size == st.st_size && m_ino == st.st_ino && m_dev == st.st_dev && m_mtime == mtime) {
        markChecked();
        return DTM_OK;
    }
    std::string bytes;
    IndexDef def;
    size_t used = 0;
    Index::Stored stored;
    if (const DtmResult r = readIndexFile(m_path, bytes, def, used, stored)) {
        m_size = -1;
        return r;
    }
    m_stored = std::move(stored);
    m_size = st.st_size;
    m_ino = st.st_ino;
    m_dev = st.st_dev;
    m_mtime = mtime;
    // A file written anew with the same definition (its order brought up to date) leaves the
    // order known here as it is.
    const bool sameDefinition = m_defBytes.size() == used && bytes.compare(0, used, m_defBytes) == 0;
    if (!sameDefinition) {
        m_def = std::move(def);
        m_defBytes = bytes.substr(0, used);
        bindBox();
        m_exprOk = parseExpressions() == DTM_OK;
        m_valid = false;
        ++m_version;
    }
    markChecked();
    return DTM_OK;
}

void Index::markChecked()
{
    m_checkedMark = m_box && m_box->current() ? m_box->changeMark() : 0;
}

Index *Index::base()
{
    if (m_def.mode != DTM_INDEX_LIVE || m_def.state != IndexDef::Grouped || m_def.baseName.empty())
        return nullptr;
    const std::string path = folderOf(m_path) + "/" + m_def.baseName;
    if (path == m_path)
        return nullptr;
    Index *base = &Library::instance().index(followLink(path));
    // A base that is gone, of another box, or grouped (in a loop) from this one leaves the
    // filter alone.
    if (base->m_inSync || base->load() != DTM_OK || base->box() != m_box || base->sync() != DTM_OK)
        return nullptr;
    return base;
}

void Index::bindBox()
{
    const std::string name = m_def.boxName();
    std::shared_ptr<Box> box;
    if (!name.empty() && name.find('/') == std::string::npos)
        box = Library::instance().box(followLink(folderOf(m_path) + "/" + name));
    if (box == m_box)
        return;
    if (m_box)
        m_box->detach(this);
    m_box = box;
    if (m_box)
        m_box->attach(this);
}

DtmResult Index::parseExpressions()
{
    m_keys.clear();
    m_filter.clear();
    m_static.clear();
    for (const auto &member : m_def.members)
        m_static[member.first] = member.second;
    const std::string sort = effectiveSort();
    if (!sort.empty() && !parseSortExpression(sort.data(), sort.size(), m_keys))
        return DTM_ERR_EXPRESSION;
    if (m_def.mode == DTM_INDEX_LIVE && m_def.state == IndexDef::Grouped) {
        const auto it = m_def.info.find(DTM_INFO_SEARCH);
        if (it == m_def.info.end() || !parseSearchExpression(it->second.data(), it->second.size(), m_filter))
            return DTM_ERR_EXPRESSION;
    }
    return DTM_OK;
}

std::string Index::effectiveSort() const
{
    const auto it = m_def.info.find(DTM_INFO_SORT);
    if (it != m_def.info.end() && !it->second.empty())
        return it->second;
    return m_def.inheritedSort;
}

std::string Index::fileBytes()
{
    std::string bytes = m_def.encode();
    const std::string tail = m_box && m_valid ? m_box->bytesBefore(m_box->validEnd()) : std::string();
    if (tail.empty())
        return bytes;
    ByteWriter w;
    w.u64(m_box->epoch());
    w.u64(m_box->validEnd());
    w.bytes(tail.data(), tail.size());
    readFileOrder();
    std::vector<uint16_t> ids;
    ids.reserve(size());
    for (uint16_t pos = 1; pos <= size(); ++pos)
        ids.push_back(cardAt(pos));
    w.u32(uint32_t(ids.size()));
    StoredOrder::encode(w, ids);
    const Name item = m_keys.empty() ? Name{} : m_keys.front().name;
    const auto source = [this, &item](size_t place, uint8_t &attr, std::string_view &value) {
        const uint16_t pos = uint16_t(place + 1);
        attr = attrAt(pos);
        return m_box->value(cardAt(pos), item, value) == DTM_OK;
    };
    const std::string copy = ValueCopy::encode(item, size(), source);
    return bytes + w.data() + copy + m_box->categories().encode();
}

void Index::persist()
{
    if (!m_box || !m_valid || !m_exprOk)
        return;
    // Under the box's lock: a definition changes under it, and must not be written over.
    BoxLock lock(*m_box, false);
    if (lock.result() != DTM_OK || load() != DTM_OK || !m_valid || sync() != DTM_OK)
        return;
    std::vector<uint16_t> changed;
    const int builtItem = m_box->categories().item();
    // A file of an earlier version, or with a damaged copy or order, is written again.
    if (m_stored.end != 0 && m_stored.version == kVersion && m_stored.copySection && !m_copy.damaged() && !m_orderDamaged
        && m_box->changedSince(m_stored.epoch, m_stored.end, m_stored.tail, changed) && changed.size() <= kIncrementalLimit
        && (builtItem < 0 || builtItem == m_stored.sets.item()))
        return; // the next open catches up with these few itself
    writeOrder();
}

void Index::carryOver()
{
    if (!m_box || !m_exprOk)
        return;
    // The new file's replay named every card as changed: none did.
    for (uint16_t id : m_pending)
        m_isPending[id] = false;
    m_pending.clear();
    m_valid = true;
    m_orderStored = false;
    m_boxLoadCount = m_box->loadCount();
    m_posDirty = true;
    writeOrder();
}

void Index::writeOrder()
{
    const int builtItem = m_box->categories().item();
    // The category sets the file keeps are brought up to date with the order, not dropped.
    const int categoryItem = builtItem >= 0 ? builtItem : m_stored.sets.item();
    if (categoryItem >= 0 && m_box->categoryMembers(categoryItem, 0))
        m_box->completeCategories();
    if (replaceFile(m_path, fileBytes()) == DTM_OK) {
        m_orderDamaged = false;
        m_size = -1;
        load();
    }
}

void Index::expand()
{
    if (!m_compact || !readFileOrder())
        return;
    m_entries.clear();
    m_entries.reserve(m_order.size());
    for (uint16_t id : m_order)
        m_entries.push_back(Entry{std::string(), id, false});
    std::vector<uint16_t>().swap(m_order);
    m_compact = false;
}

bool Index::adoptStored()
{
    std::vector<uint16_t> changed;
    if (m_stored.end == 0 || m_stored.idsTaken || !m_box->changedSince(m_stored.epoch, m_stored.end, m_stored.tail, changed)
        || changed.size() > kIncrementalLimit)
        return false;
    m_entries.clear();
    // Taken, not copied: a second adoption (after a reload) makes the order again.
    m_fileOrder = std::move(m_stored.order);
    m_stored.order.clear();
    m_stored.idsTaken = true;
    m_compact = true;
    m_orderDamaged = false;
    m_copy = std::move(m_stored.copy);
    m_copy.activate(changed);
    for (uint16_t id : changed) {
        if (!m_isPending[id]) {
            m_isPending[id] = true;
            m_pending.push_back(id);
        }
    }
    return true;
}

DtmResult Index::save()
{
    const DtmResult r = replaceFile(m_path, m_def.encode());
    m_size = -1; // read back on the next load, so the file's identity is the new one
    if (m_box)
        m_box->noteChange();
    if (r != DTM_OK)
        return r;
    return load();
}

DtmResult Index::replace(const IndexDef &def, uint16_t changed)
{
    const bool keepOrder = changed != 0 && m_valid;
    m_def = def;
    const DtmResult r = save();
    if (r == DTM_OK && keepOrder && m_exprOk) {
        m_valid = true;
        noteChanged(changed);
    }
    return r;
}

void Index::noteChanged(uint16_t id)
{
    m_copy.markChanged(id);
    if (!m_valid || m_isPending[id])
        return;
    m_isPending[id] = true;
    m_pending.push_back(id);
}

DtmResult Index::evaluate(uint16_t id, bool &member, std::string &key)
{
    member = false;
    if (!isOrdinaryCard(id) || !m_box->exists(id) || m_def.state == IndexDef::Empty)
        return DTM_OK;
    if (m_def.mode == DTM_INDEX_STATIC) {
        const auto it = m_static.find(id);
        if (it == m_static.end() || it->second != m_box->serial(id))
            return DTM_OK;
    }
    const bool filtered = m_def.mode == DTM_INDEX_LIVE && m_def.state == IndexDef::Grouped;
    if (!filtered && m_keys.empty()) {
        member = true;
        key.clear();
        return DTM_OK;
    }
    if (!filtered && keyFromCopy(id, key)) {
        member = true;
        return DTM_OK;
    }
    const Card *card = nullptr;
    const DtmResult r = m_box->card(id, card);
    if (r != DTM_OK)
        return r;
    if (filtered && !matches(m_filter, *card, m_box->items()))
        return DTM_OK;
    member = true;
    key = sortKeyOf(m_keys, *card, m_box->items());
    return DTM_OK;
}

uint8_t Index::attrAt(uint16_t pos)
{
    const uint16_t id = cardAt(pos);
    if (m_orderStored && m_copy.unattributed(id, pos))
        return 0;
    uint8_t attr = 0;
    if (m_copy.active() && !m_box->directoryRead(id) && m_copy.attr(id, m_orderStored ? pos : 0, attr))
        return attr;
    return m_box->attr(id);
}

bool Index::keyFromCopy(uint16_t id, std::string &key)
{
    // Worth it only when the card's place in the copy is at hand: reading the file's ids for it
    // costs more than the few cards a search for a place reads.
    std::string_view value;
    if (m_keys.size() != 1 || (!m_copy.placesKnown() && storedPlace(id) == 0)
        || !copiedValue(id, m_keys.front().name, value))
        return false;
    Card card;
    card.set(m_keys.front().name, value);
    key = sortKeyOf(m_keys, card, m_box->items());
    return true;
}

DtmResult Index::place(Entry &&e)
{
    expand();
    if (m_base && !m_base->positionOf(e.id)) {
        m_excluded[e.id] = std::move(e.key);
        return DTM_OK;
    }
    // The keys of cards taken from the file are computed as the search meets them, and kept.
    const auto at = [this](size_t i, const std::string *&key, uint16_t &id) -> DtmResult {
        Entry &m = m_entries[i];
        if (!m.known) {
            bool member = false;
            if (const DtmResult r = evaluate(m.id, member, m.key))
                return r;
            m.known = true;
        }
        key = &m.key;
        id = m.id;
        return DTM_OK;
    };
    size_t place = 0;
    if (const DtmResult r = searchPlace(m_entries.size(), e.key, e.id, at, place))
        return r;
    m_entries.insert(m_entries.begin() + ptrdiff_t(place), std::move(e));
    return DTM_OK;
}

DtmResult Index::rebuild()
{
    // What is known of cards that did not change is kept: only changed cards are read again.
    // An order kept as ids knows no key.
    if (m_compact)
        dropCompactOrder();
    std::vector<int> old(m_entries.empty() ? 0 : 0x10000, -1);
    for (size_t i = 0; i < m_entries.size(); ++i)
        old[m_entries[i].id] = int(i);
    std::unordered_map<uint16_t, std::string> excluded;
    ++testHooks().indexRebuilds;
    m_box->readAll();
    const std::vector<uint16_t> cards = m_box->ordinaryCards();
    std::vector<Entry> entries;
    entries.reserve(cards.size());
    for (uint16_t id : cards) {
        Entry e{std::string(), id};
        bool member = false;
        const auto out = m_excluded.empty() ? m_excluded.end() : m_excluded.find(id);
        if (m_isPending[id]) {
            if (const DtmResult r = evaluate(id, member, e.key))
                return r;
        } else if (!old.empty() && old[id] >= 0 && m_entries[size_t(old[id])].known) {
            e = std::move(m_entries[size_t(old[id])]);
            member = true;
        } else if (out != m_excluded.end()) {
            e.key = std::move(out->second);
            member = true;
        } else if (!m_nonMember[id]) {
            if (const DtmResult r = evaluate(id, member, e.key))
                return r;
        }
        m_nonMember[id] = !member;
        if (!member)
            continue;
        if (m_base && !m_base->positionOf(id))
            excluded[id] = std::move(e.key);
        else
            entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end());
    m_entries = std::move(entries);
    m_excluded = std::move(excluded);
    return DTM_OK;
}

DtmResult Index::reposition(uint16_t id)
{
    expand();
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [id](const Entry &e) { return e.id == id; });
    if (it != m_entries.end())
        m_entries.erase(it);
    m_excluded.erase(id);
    Entry e{std::string(), id};
    bool member = false;
    const DtmResult r = evaluate(id, member, e.key);
    m_nonMember[id] = !member;
    if (r == DTM_OK && member)
        return place(std::move(e));
    return r;
}

DtmResult Index::repositionCompact()
{
    if (m_pending.empty())
        return DTM_OK;
    DtmResult made = DTM_OK;
    if (!readFileOrder(&made))
        return made; // made from the cards, the changed ones with them
    // The changed cards leave the order first, so that the search for a place meets unchanged
    // cards only; their keys are computed as the search meets them and not kept.
    m_order.erase(std::remove_if(m_order.begin(), m_order.end(), [this](uint16_t id) { return bool(m_isPending[id]); }),
                  m_order.end());
    std::string key, probe;
    for (uint16_t id : m_pending) {
        m_excluded.erase(id);
        bool member = false;
        if (const DtmResult r = evaluate(id, member, key))
            return r;
        m_nonMember[id] = !member;
        if (!member)
            continue;
        if (m_base && !m_base->positionOf(id)) {
            m_excluded[id] = key;
            continue;
        }
        const auto at = [this, &probe](size_t i, const std::string *&probeKey, uint16_t &probeId) -> DtmResult {
            bool probeMember = false;
            probeId = m_order[i];
            probeKey = &probe;
            return evaluate(probeId, probeMember, probe);
        };
        size_t place = 0;
        if (const DtmResult r = searchPlace(m_order.size(), key, id, at, place))
            return r;
        m_order.insert(m_order.begin() + ptrdiff_t(place), id);
    }
    return DTM_OK;
}

DtmResult Index::sync()
{
    if (!m_box)
        return DTM_ERR_ABSENT;
    if (!m_exprOk)
        return DTM_ERR_EXPRESSION;
    m_inSync = true;
    const DtmResult r = syncOrder();
    m_inSync = false;
    return r;
}

DtmResult Index::syncOrder()
{
    // A grouped index follows its base: when the base's cards change, its own are sorted out again.
    m_base = base();
    const uint64_t baseVersion = m_base ? m_base->version() : 0;
    const bool baseChanged = baseVersion != m_baseVersion;
    m_baseVersion = baseVersion;
    const bool known = m_valid && m_boxLoadCount == m_box->loadCount();
    if (known && !baseChanged && m_pending.empty())
        return DTM_OK;
    bool adopted = false;
    if (!known) {
        m_copy.clear();
        m_entries.clear();
        dropCompactOrder();
        m_excluded.clear();
        m_nonMember.assign(0x10000, false);
        adopted = adoptStored();
    }
    m_orderStored = adopted && m_pending.empty() && !baseChanged;
    DtmResult r = DTM_OK;
    // An order taken from the file was in step with its base when written: the few cards
    // changed since are placed again, in this index and against the base.
    if ((!known && !adopted) || (baseChanged && !adopted) || m_pending.size() > kIncrementalLimit) {
        r = rebuild();
    } else if (m_compact) {
        r = repositionCompact();
    } else {
        for (uint16_t id : m_pending) {
            r = reposition(id);
            if (r != DTM_OK)
                break;
        }
    }
    for (uint16_t id : m_pending)
        m_isPending[id] = false;
    m_pending.clear();
    m_posDirty = true;
    m_valid = r == DTM_OK;
    m_boxLoadCount = m_box->loadCount();
    ++m_version;
    if (!m_valid) {
        m_entries.clear();
        dropCompactOrder();
        m_excluded.clear();
    }
    return r;
}

uint16_t Index::orderFromCards(uint16_t pos)
{
    readFileOrder(); // lets go of the file's order, whole or not
    return cardAt(pos);
}

bool Index::readFileOrder(DtmResult *made)
{
    if (!orderInFile())
        return true;
    std::vector<uint16_t> ids;
    const bool read = m_fileOrder.readAll(ids);
    m_orderDamaged = m_fileOrder.damaged();
    m_fileOrder.clear();
    if (read) {
        m_order = std::move(ids);
        return true;
    }
    dropCompactOrder();
    m_orderStored = false;
    m_copy.clear();
    const DtmResult r = rebuild();
    if (made)
        *made = r;
    m_posDirty = true;
    ++m_version;
    if (r != DTM_OK) {
        m_valid = false;
        m_entries.clear();
        m_excluded.clear();
    }
    return false;
}

void Index::dropCompactOrder()
{
    m_fileOrder.clear();
    std::vector<uint16_t>().swap(m_order);
    m_compact = false;
}

void Index::forgetTakenOrder()
{
    // The file's order went into the one dropped here, and a close that found the file in step
    // left it as it is: the next load reads it again instead of the cards.
    if (m_stored.idsTaken)
        m_size = -1;
}

void Index::release()
{
    forgetTakenOrder();
    m_copy.clear();
    if (m_stored.end != 0 || m_stored.copy.copies()) {
        // What the file keeps, and its descriptor, go with the box: the next open reads the
        // file again.
        m_stored = Stored();
        m_size = -1;
    }
    m_valid = false;
    std::vector<Entry>().swap(m_entries);
    dropCompactOrder();
    std::unordered_map<uint16_t, std::string>().swap(m_excluded);
    std::vector<uint16_t>().swap(m_pending);
    std::vector<uint16_t>().swap(m_pos);
    m_isPending.assign(0x10000, false);
    m_posDirty = true;
}

bool Index::namedPosition(uint16_t id, int64_t now, uint16_t &pos) const
{
    if (m_namedMark == 0 || id != m_namedId || !m_valid || m_version != m_namedVersion || !m_box
        || !m_box->current(now) || m_box->changeMark() != m_namedMark)
        return false;
    pos = m_namedPos;
    return true;
}

void Index::countPasses(uint8_t mask, uint8_t value)
{
    const uint64_t mark = m_box->current() ? m_box->changeMark() : 0;
    const size_t blocks = (size_t(size()) + kPassBlock - 1) / kPassBlock;
    if (mark != 0 && mark == m_passMark && m_version == m_passVersion && mask == m_passMask && value == m_passValue
        && m_passBefore.size() == blocks + 1)
        return;
    // A card outside the box's set of cards with attributes has none: with the set at hand (kept
    // in an index file), no card's own attributes are looked at but those in it. It is taken
    // only for a block counted card by card.
    int sets = -1; // -1: not looked for yet
    const auto withSets = [this, &sets] {
        if (sets < 0) {
            int item = -1;
            for (size_t i = 0; i < m_box->items().items.size() && item < 0; ++i)
                item = m_box->items().items[i].type == DTM_TYPE_CATEGORY ? int(i) : -1;
            std::vector<uint16_t> changed;
            sets = item >= 0 && (m_box->categories().item() == item || m_box->savedCategories(item, changed))
                && m_box->categoryMembers(item, 0) != nullptr;
        }
        return sets == 1;
    };
    const CategoryIndex &categories = m_box->categories();
    const uint64_t version = m_version;
    const bool plainPasses = (0 & mask) == value; // a card without attributes
    m_passBefore.assign(blocks + 1, 0);
    m_passing.assign(blocks, Passing::Some);
    m_passWithin.reset(new uint16_t[size()]);
    for (size_t block = 0; block < blocks; ++block) {
        const uint32_t first = uint32_t(block * kPassBlock) + 1;
        const uint32_t last = std::min<uint32_t>(size(), first + kPassBlock - 1);
        uint32_t passed = 0;
        if (mask == 0 || (m_orderStored && m_copy.pageUnattributed(first))) {
            m_passing[block] = plainPasses ? Passing::All : Passing::None;
            passed = plainPasses ? last - first + 1 : 0;
        } else {
            const bool attributedKnown = withSets();
            for (uint32_t pos = first; pos <= last; ++pos) {
                const uint16_t id = cardAt(uint16_t(pos));
                const uint8_t attr = attributedKnown && !categories.attributed(id) ? 0 : attrAt(uint16_t(pos));
                passed += (attr & mask) == value ? 1 : 0;
                m_passWithin[pos - 1] = uint16_t(passed);
            }
        }
        m_passBefore[block + 1] = m_passBefore[block] + passed;
    }
    if (m_version != version) {
        // A page of the file's order did not check and the order was made from the cards.
        m_passMark = 0;
        countPasses(mask, value);
        return;
    }
    m_passMark = mark;
    m_passVersion = m_version;
    m_passMask = mask;
    m_passValue = value;
}

uint32_t Index::passedUpTo(uint8_t mask, uint8_t value, uint32_t pos)
{
    countPasses(mask, value);
    pos = std::min<uint32_t>(pos, size());
    if (pos == 0)
        return 0;
    const size_t block = (pos - 1) / kPassBlock;
    const uint32_t before = m_passBefore[block];
    switch (m_passing[block]) {
    case Passing::All:
        return before + pos - uint32_t(block * kPassBlock);
    case Passing::None:
        return before;
    case Passing::Some:
        break;
    }
    return before + m_passWithin[pos - 1];
}

uint16_t Index::nthPassing(uint8_t mask, uint8_t value, uint32_t n)
{
    countPasses(mask, value);
    if (n == 0 || n > m_passBefore.back())
        return 0;
    // The block whose cards hold the n-th, then the place in it.
    const size_t block = size_t(std::lower_bound(m_passBefore.begin(), m_passBefore.end(), n) - m_passBefore.begin()) - 1;
    const uint32_t k = n - m_passBefore[block];
    const size_t first = block * kPassBlock;
    if (m_passing[block] == Passing::All)
        return uint16_t(first + k);
    const size_t end = std::min<size_t>(size(), first + kPassBlock);
    return uint16_t(std::lower_bound(m_passWithin.get() + first, m_passWithin.get() + end, k) - m_passWithin.get() + 1);
}

uint16_t Index::positionOf(uint16_t id)
{
    if (m_posDirty) {
        readFileOrder();
        m_pos.assign(0x10000, 0);
        for (uint16_t pos = 1; pos <= size(); ++pos)
            m_pos[cardAt(pos)] = pos;
        m_posDirty = false;
    }
    return m_pos[id];
}

} // namespace pdtm
