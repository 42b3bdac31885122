#include "index_p.h"

#include "box_p.h"
#include "files_p.h"
#include "flusher_p.h"
#include "library_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace pdtm {

namespace {

// Up to this many changed cards are moved one by one; more rebuild the order.
constexpr size_t kIncrementalLimit = 8;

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
    // Files of a box change under its lock, which counts every change: while the box needs no
    // lock and its mark is the one of the last look, the file is the one read last time.
    if (m_size >= 0 && m_box && BoxLock::needless(*m_box, coarseMilliseconds()) && m_checkedMark == m_box->changeMark()
        && m_checkedMark != 0)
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
    StoredIndex stored;
    if (const DtmResult r = readIndexFile(m_path, bytes, def, used, stored)) {
        m_size = -1;
        return r;
    }
    // The order in use is the file's own: it goes with the file it was read from.
    if (m_state == State::Stored)
        dropOrder();
    m_stored = std::move(stored);
    m_size = st.st_size;
    m_ino = st.st_ino;
    m_dev = st.st_dev;
    m_mtime = mtime;
    // A file written anew with the same definition (its order brought up to date) leaves the
    // order known here as it is.
    if (m_defBytes.size() != used || bytes.compare(0, used, m_defBytes) != 0) {
        m_def = std::move(def);
        m_defBytes = bytes.substr(0, used);
        bindBox();
        m_exprOk = parseExpressions() == DTM_OK;
        dropOrder();
        ++m_version;
    }
    // Only an open box needs what the file keeps: a look at a definition holds no descriptor.
    if (!m_box || !m_box->loaded()) {
        m_stored = StoredIndex();
        m_size = -1;
    }
    markChecked();
    return DTM_OK;
}

void Index::markChecked()
{
    m_checkedMark = m_box && m_box->current() ? m_box->changeMark() : 0;
}

bool Index::namesBase() const
{
    return m_def.mode == DTM_INDEX_LIVE && m_def.state == IndexDef::Grouped && !m_def.baseName.empty();
}

Index *Index::base()
{
    if (!namesBase())
        return nullptr;
    const std::string path = folderOf(m_path) + "/" + m_def.baseName;
    if (path == m_path)
        return nullptr;
    Index *base = &Library::instance().index(followLink(path));
    // A base that is gone, of another box, or grouped (in a loop) from this one leaves the
    // filter alone.
    if (base->m_syncing || base->load() != DTM_OK || base->box() != m_box || base->sync() != DTM_OK
        || base->readWhole() != DTM_OK)
        return nullptr;
    return base;
}

void Index::followBoxName()
{
    const std::shared_ptr<Box> left = m_box;
    bindBox();
    if (m_box == left)
        return;
    dropOrder();
    m_checkedMark = 0;
    m_size = -1; // read again with the new box's stamp
}

void Index::bindBox()
{
    const std::string name = m_def.boxName();
    std::shared_ptr<Box> box;
    m_boxPath.clear();
    if (!name.empty() && name.find('/') == std::string::npos) {
        m_boxPath = followLink(folderOf(m_path) + "/" + name);
        box = Library::instance().box(m_boxPath);
    }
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
    m_keptKeys.clear();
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
    const BoxStamp stamp = m_box && m_state != State::Unknown ? BoxStamp::of(*m_box) : BoxStamp();
    if (stamp.tail.empty())
        return bytes;
    std::vector<uint16_t> ids;
    ids.reserve(size());
    for (uint16_t pos = 1; pos <= size(); ++pos)
        ids.push_back(cardAt(pos));
    const Name item = m_keys.empty() ? Name{} : m_keys.front().name;
    const auto source = [this, &item](size_t place, uint8_t &attr, std::string_view &value) {
        const uint16_t pos = uint16_t(place + 1);
        const uint16_t id = cardAt(pos);
        attr = attrAt(pos, id);
        return m_box->value(id, item, value) == DTM_OK;
    };
    const std::string copy = ValueCopy::encode(item, ids.size(), source);
    return bytes + encodeStoredOrder(stamp, ids) + copy + m_box->categories().encode();
}

void Index::closing()
{
    // A process that wrote cards leaves each index of the box in step in its file, so that the
    // next open takes it as it is; one that only read writes nothing it did not make.
    if (!m_box || !m_exprOk || (m_state == State::Unknown && !m_box->wrote() && !m_sortOwed))
        return;
    // Under the exclusive lock, from the file as it is now: a definition another process wrote
    // since this one was read stands, and so does its order, that process's own to write.
    const std::string held = m_defBytes;
    const BoxLock lock(*m_box, true);
    if (lock.result() != DTM_OK || load() != DTM_OK || m_defBytes != held || m_def.state == IndexDef::Empty)
        return;
    // An order made here is brought up to date first: its sync may find the file's order
    // damaged. One not made needs no making to tell that the file's is good enough, and the
    // file is looked at once either way.
    const bool made = m_state != State::Unknown;
    if ((made && sync() != DTM_OK) || fileCatchesUp() || (!made && sync() != DTM_OK))
        return;
    writeOrder();
}

bool Index::fileCatchesUp() const
{
    std::vector<uint16_t> changed;
    const int builtItem = m_box->categories().item();
    const BoxStamp &stamp = m_stored.stamp;
    // A file of an earlier version, or with a damaged part, is written again.
    return stamp.end != 0 && m_stored.version == kIndexFileVersion && m_stored.copySection && !m_stored.copy.damaged()
        && !m_box->categories().savedDamaged() && stamp.heldBy(*m_box)
        && m_box->changedSince(stamp.epoch, stamp.end, stamp.tail, changed) && changed.size() <= kIncrementalLimit
        && (builtItem < 0 || builtItem == m_stored.setsItem);
}

bool Index::rewriting()
{
    return sync() == DTM_OK && (m_state != State::Stored || takeIds());
}

void Index::rewritten()
{
    if (!m_box || !m_exprOk || m_state == State::Unknown)
        return;
    // The new file's replay named every card as changed: none did.
    for (uint16_t id : m_pending)
        m_isPending[id] = false;
    m_pending.clear();
    m_boxLoadCount = m_box->loadCount();
    m_pos.clear();
    m_stored.copy.clear();
    ++m_version;
    writeOrder();
}

void Index::writeOrder()
{
    if (readWhole() != DTM_OK)
        return;
    const int builtItem = m_box->categories().item();
    // The category sets the file keeps are brought up to date with the order, not dropped; a
    // writer leaves them for the next open too.
    const int categoryItem = builtItem >= 0 ? builtItem
        : m_stored.setsItem >= 0            ? m_stored.setsItem
        : m_box->wrote()                    ? m_box->items().categoryItem()
                                            : -1;
    if (categoryItem >= 0 && m_box->categoryMembers(categoryItem, 0))
        m_box->completeCategories();
    // The order goes on in memory; the file's parts are read anew from the new file.
    if (m_state == State::Stored && !takeIds())
        return;
    // Members believed in the box as it is are its members now: the file says so (a file of an
    // earlier version from now on too), and a collection's new generation vouches for them.
    if (m_def.mode == DTM_INDEX_STATIC) {
        m_def.made = BoxStamp::of(*m_box);
        m_defBytes = m_def.encode();
    }
    // Made at a close or a collection, which cannot return it yet: a failure is kept on the box.
    // A file in place whose folder's flush failed is read back all the same.
    bool placed = false;
    if (const DtmResult r = m_box->writeFile(m_path, fileBytes(), Flush::Now, &placed))
        m_box->keepFailure(r);
    if (!placed)
        return;
    m_size = -1;
    load();
}

DtmResult Index::save(bool heldCards)
{
    // A file that held no cards yet is a view being made, which a power cut can only send back
    // to be made again: it is flushed with the box's appends, within half a second, not at once.
    // A live index that takes its cards is flushed at once: a program cannot do without it.
    const bool now = heldCards || (m_def.mode == DTM_INDEX_LIVE && m_def.state != IndexDef::Empty);
    // An index no box names yet is no file of a box: nobody can hold it in step.
    const Flush flush = now ? Flush::Now : Flush::Soon;
    bool placed = false;
    const DtmResult r = m_box ? m_box->writeFile(m_path, m_def.encode(), flush, &placed)
                              : replaceFile(m_path, m_def.encode(), flush, nullptr, {}, &placed);
    m_size = -1; // read back on the next load, so the file's identity is the new one
    if (!placed)
        return r;
    // A file in place whose folder's flush failed is read back all the same.
    const DtmResult loaded = load();
    return r != DTM_OK ? r : loaded;
}

DtmResult Index::replace(const IndexDef &def, uint16_t changed)
{
    const bool keepOrder = changed != 0
        && (m_state == State::Ids || m_state == State::Keyed || (m_state == State::Stored && takeIds()));
    const bool heldCards = m_def.state != IndexDef::Empty;
    const bool membersTaken
        = def.mode == DTM_INDEX_STATIC && (def.state != m_def.state || def.members != m_def.members);
    m_def = def;
    if (membersTaken)
        m_def.made = m_box && m_box->loaded() ? std::optional<BoxStamp>(BoxStamp::of(*m_box)) : std::nullopt;
    // The new definition is known here: reading it back keeps the order.
    m_defBytes = m_def.encode();
    bindBox();
    m_exprOk = parseExpressions() == DTM_OK;
    ++m_version;
    if (!keepOrder || !m_exprOk)
        dropOrder();
    const DtmResult r = save(heldCards);
    if (r == DTM_OK && m_state != State::Unknown)
        cardChanged(changed);
    return r;
}

void Index::cardChanged(uint16_t id)
{
    m_keptKeys.forget(id);
    m_stored.copy.markChanged(id);
    if (m_state == State::Unknown || m_isPending[id])
        return;
    m_isPending[id] = true;
    m_pending.push_back(id);
}

void Index::cardWritten(uint16_t id, const Card &card)
{
    // Made while the card is at hand: a count before the order is sorted needs every key.
    if (!keepsKeys() || !isOrdinaryCard(id))
        return;
    sortKeyInto(m_keys, card, m_box->items(), m_writtenKey);
    m_keptKeys.keep(id, m_writtenKey);
}

void Index::reloaded()
{
    dropOrder();
    m_keptKeys.clear();
    // What the file keeps is read again, for the box as it is now.
    m_stored = StoredIndex();
    m_size = -1;
}

void Index::released()
{
    // As after a reload, with the memory of the tables given back.
    reloaded();
    m_sortOwed = false;
    std::vector<Entry>().swap(m_entries);
    std::unordered_map<uint16_t, std::string>().swap(m_excluded);
    std::vector<uint16_t>().swap(m_pending);
    std::vector<uint16_t>().swap(m_pos);
    m_isPending.assign(0x10000, false);
}

SavedSets *Index::categorySets(int item, std::vector<uint16_t> &changed)
{
    const BoxStamp &stamp = m_stored.stamp;
    if (m_stored.sets.item() != item || !stamp.heldBy(*m_box)
        || !m_box->changedSince(stamp.epoch, stamp.end, stamp.tail, changed))
        return nullptr;
    return &m_stored.sets;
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
    ++testHooks().cardsLookedAt;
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
    sortKeyInto(m_keys, *card, m_box->items(), key);
    return DTM_OK;
}

bool Index::makePositions()
{
    if (!m_pos.empty())
        return true;
    if (m_state == State::Stored && !m_stored.order.readAll()) {
        m_damageFound = true;
        return false;
    }
    m_pos.assign(0x10000, 0);
    for (uint16_t pos = 1; pos <= size(); ++pos)
        m_pos[cardAt(pos)] = pos;
    return true;
}

uint8_t Index::attrAt(uint16_t pos, uint16_t id)
{
    ValueCopy &copy = m_stored.copy;
    const bool stored = m_state == State::Stored;
    if (stored && copy.unattributed(id, pos))
        return 0;
    uint8_t attr = 0;
    if (copy.active() && !m_box->directoryRead(id) && copy.attr(id, stored ? pos : 0, attr))
        return attr;
    return m_box->attr(id);
}

bool Index::keyFromCopy(uint16_t id, std::string &key)
{
    // Worth it only when the card's place in the copy is at hand: reading the file's ids for it
    // costs more than the few cards a search for a place reads.
    std::string_view value;
    if (m_keys.size() != 1 || (!m_stored.copy.placesKnown() && storedPlace(id) == 0)
        || !copiedValue(id, m_keys.front().name, value))
        return false;
    Card card;
    card.set(m_keys.front().name, value);
    sortKeyInto(m_keys, card, m_box->items(), key);
    return true;
}

DtmResult Index::place(Entry &&e)
{
    if (const DtmResult r = expand())
        return r;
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
    // An order of ids alone knows no key.
    if (m_state != State::Keyed)
        m_entries.clear();
    std::vector<int> old(m_entries.empty() ? 0 : 0x10000, -1);
    for (size_t i = 0; i < m_entries.size(); ++i)
        old[m_entries[i].id] = int(i);
    std::unordered_map<uint16_t, std::string> excluded;
    if (m_def.state == IndexDef::Empty) {
        // Made, never filled: no card to look at.
        m_entries.clear();
        m_excluded.clear();
        m_state = State::Keyed;
        return DTM_OK;
    }
    ++testHooks().indexRebuilds;
    m_box->readAll();
    const std::vector<uint16_t> cards = m_box->ordinaryCards();
    std::vector<Entry> entries;
    entries.reserve(cards.size());
    for (uint16_t id : cards) {
        Entry e{std::string(), id};
        bool member = false;
        const auto out = m_excluded.empty() ? m_excluded.end() : m_excluded.find(id);
        if (m_keptKeys.has(id)) {
            e.key = m_keptKeys.key(id); // a member's, as it is now
            member = true;
        } else if (m_isPending[id]) {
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
    std::vector<uint16_t>().swap(m_ids);
    m_entries = std::move(entries);
    m_excluded = std::move(excluded);
    m_state = State::Keyed;
    return DTM_OK;
}

DtmResult Index::reposition(uint16_t id)
{
    if (const DtmResult r = expand())
        return r;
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

DtmResult Index::repositionIds()
{
    if (m_pending.empty())
        return DTM_OK;
    if (m_state == State::Stored && !takeIds())
        return dropStored();
    // The changed cards leave the order first, so that the search for a place meets unchanged
    // cards only; their keys are computed as the search meets them and not kept.
    m_ids.erase(std::remove_if(m_ids.begin(), m_ids.end(), [this](uint16_t id) { return bool(m_isPending[id]); }),
                m_ids.end());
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
            probeId = m_ids[i];
            probeKey = &probe;
            return evaluate(probeId, probeMember, probe);
        };
        size_t place = 0;
        if (const DtmResult r = searchPlace(m_ids.size(), key, id, at, place))
            return r;
        m_ids.insert(m_ids.begin() + ptrdiff_t(place), id);
    }
    return DTM_OK;
}

DtmResult Index::sync()
{
    if (!m_box)
        return DTM_ERR_ABSENT;
    if (!m_exprOk)
        return DTM_ERR_EXPRESSION;
    m_syncing = true;
    const DtmResult r = syncOrder();
    m_syncing = false;
    return r;
}

bool Index::orderKnown() const
{
    return m_state != State::Unknown && m_boxLoadCount == m_box->loadCount();
}

bool Index::wouldSort()
{
    if (!m_box || !m_exprOk || m_def.mode != DTM_INDEX_LIVE || m_def.state != IndexDef::AllCards)
        return false;
    std::vector<uint16_t> changed;
    return orderKnown() ? m_pending.size() > kIncrementalLimit : !storedFits(changed);
}

DtmResult Index::positionOfGreatest(const CategoryBits &cards, uint16_t &pos)
{
    // Position 1 + the cards that sort before the greatest, in the order of key, then id. The
    // keys of cards this process wrote are at hand; the others are made once and kept.
    pos = 0;
    const bool allKept = m_keptKeys.size() == m_box->cardCount(); // the kept keys are of present cards
    if (!allKept) {
        m_box->readAll();
        for (size_t word = 0; word < cards.size(); ++word) {
            for (uint64_t bits = cards[word]; bits; bits &= bits - 1) {
                if (const DtmResult r = keepKey(uint16_t(word * 64 + size_t(__builtin_ctzll(bits)))))
                    return r;
            }
        }
    }
    const uint16_t greatest = m_keptKeys.greatestOf(cards);
    if (greatest == 0)
        return DTM_OK;
    // The close sorts and keeps the order, as it would have after the sort this answer spared.
    m_sortOwed = true;
    if (!allKept) {
        for (const uint16_t id : m_box->ordinaryCards()) {
            if (const DtmResult r = keepKey(id))
                return r;
        }
    }
    pos = uint16_t(m_keptKeys.countBefore(greatest) + 1);
    return DTM_OK;
}

bool Index::keepsKeys() const
{
    return m_box && m_exprOk && m_def.mode == DTM_INDEX_LIVE && m_def.state == IndexDef::AllCards;
}

DtmResult Index::keepKey(uint16_t id)
{
    if (m_keptKeys.has(id))
        return DTM_OK;
    bool member = false;
    std::string key;
    if (const DtmResult r = evaluate(id, member, key))
        return r;
    if (member)
        m_keptKeys.keep(id, key);
    return DTM_OK;
}

DtmResult Index::syncOrder()
{
    // A grouped index follows its base: when the base's cards change, its own are sorted out again.
    m_base = base();
    const uint64_t baseVersion = m_base ? m_base->version() : 0;
    const bool baseChanged = baseVersion != m_baseVersion;
    m_baseVersion = baseVersion;
    const bool known = orderKnown();
    if (known && !baseChanged && m_pending.empty())
        return DTM_OK;
    bool adopted = false;
    if (!known) {
        dropOrder();
        m_nonMember.assign(0x10000, false);
        if (m_def.made && m_def.state != IndexDef::Empty && m_box->loaded() && !m_def.made->heldBy(*m_box))
            retakeMembers();
        adopted = adoptStored();
    }
    DtmResult r = DTM_OK;
    // An order taken from the file was in step with its base when written: the few cards
    // changed since are placed again, in this index and against the base.
    if ((!known && !adopted) || (baseChanged && !adopted) || m_pending.size() > kIncrementalLimit)
        r = rebuild();
    else if (m_state == State::Keyed) {
        for (uint16_t id : m_pending) {
            r = reposition(id);
            if (r != DTM_OK)
                break;
        }
    } else {
        r = repositionIds();
    }
    // A file's order in step with the box holds as many cards as the box can give the index.
    if (r == DTM_OK && adopted && m_state != State::Keyed && !sizeFits(size()))
        r = dropStored();
    for (uint16_t id : m_pending)
        m_isPending[id] = false;
    m_pending.clear();
    m_pos.clear();
    m_boxLoadCount = m_box->loadCount();
    ++m_version;
    if (r != DTM_OK)
        dropOrder();
    return r;
}

void Index::retakeMembers()
{
    // The order and copy the file keeps are of the members that go.
    m_stored = StoredIndex();
    m_def.members.clear();
    std::vector<Condition> search;
    const auto it = m_def.info.find(DTM_INFO_SEARCH);
    const bool grouped = m_def.state == IndexDef::Grouped;
    if (!grouped || (it != m_def.info.end() && parseSearchExpression(it->second.data(), it->second.size(), search))) {
        m_box->readAll();
        for (const uint16_t id : m_box->ordinaryCards()) {
            const Card *card = nullptr;
            if (!grouped || (m_box->card(id, card) == DTM_OK && matches(search, *card, m_box->items())))
                m_def.members.emplace_back(id, m_box->serial(id));
        }
    }
    m_def.made = BoxStamp::of(*m_box);
    m_defBytes = m_def.encode();
    m_exprOk = parseExpressions() == DTM_OK;
    ++m_version;
}

bool Index::storedFits(std::vector<uint16_t> &changed) const
{
    const BoxStamp &stamp = m_stored.stamp;
    return stamp.heldBy(*m_box) && m_box->changedSince(stamp.epoch, stamp.end, stamp.tail, changed)
        && changed.size() <= kIncrementalLimit;
}

bool Index::adoptStored()
{
    std::vector<uint16_t> changed;
    if (!storedFits(changed))
        return false;
    m_state = State::Stored;
    m_damageFound = false;
    m_stored.copy.activate(changed);
    for (uint16_t id : changed) {
        if (!m_isPending[id]) {
            m_isPending[id] = true;
            m_pending.push_back(id);
        }
    }
    return true;
}

bool Index::sizeFits(size_t n) const
{
    const size_t cards = m_box->cardCount();
    return m_def.mode == DTM_INDEX_LIVE && m_def.state == IndexDef::AllCards ? n == cards : n <= cards;
}

bool Index::takeIds()
{
    std::vector<uint16_t> ids;
    if (!m_stored.order.readAll(ids))
        return false;
    m_stored.copy.setPlaces(ids);
    m_ids = std::move(ids);
    m_state = State::Ids;
    return true;
}

DtmResult Index::dropStored()
{
    m_stored = StoredIndex();
    if (m_state == State::Stored)
        m_state = State::Unknown;
    m_damageFound = false;
    return rebuild();
}

DtmResult Index::expand()
{
    if (m_state == State::Stored && !takeIds())
        return dropStored();
    if (m_state != State::Ids)
        return DTM_OK;
    m_entries.clear();
    m_entries.reserve(m_ids.size());
    for (uint16_t id : m_ids)
        m_entries.push_back(Entry{std::string(), id, false});
    std::vector<uint16_t>().swap(m_ids);
    m_state = State::Keyed;
    return DTM_OK;
}

void Index::dropOrder()
{
    m_state = State::Unknown;
    m_entries.clear();
    std::vector<uint16_t>().swap(m_ids);
    m_excluded.clear();
    m_pos.clear();
    m_passes.clear();
}

DtmResult Index::readWhole()
{
    if (m_state != State::Stored || m_stored.order.readAll())
        return DTM_OK;
    return rebuildFromCards();
}

DtmResult Index::rebuildFromCards()
{
    dropOrder();
    m_stored = StoredIndex();
    m_damageFound = false;
    return sync();
}

void Index::takeOrder(std::vector<uint16_t> ids)
{
    dropOrder();
    m_ids = std::move(ids);
    m_state = State::Ids;
    m_nonMember.assign(0x10000, false);
    m_boxLoadCount = m_box->loadCount();
    ++m_version;
}

bool Index::inStep(int64_t now) const
{
    // As load() and sync() find it without a look at the files: the file looked at since the
    // box's last change, and nothing of the box to place again.
    return m_box && m_size >= 0 && m_checkedMark != 0 && BoxLock::needless(*m_box, now)
        && m_box->changeMark() == m_checkedMark && m_exprOk && !namesBase() && m_baseVersion == 0 && orderKnown()
        && m_pending.empty();
}

bool Index::namedPosition(uint16_t id, int64_t now, uint16_t &pos) const
{
    if (m_namedMark == 0 || id != m_namedId || m_state == State::Unknown || m_version != m_namedVersion || !m_box
        || !BoxLock::needless(*m_box, now) || m_box->changeMark() != m_namedMark)
        return false;
    pos = m_namedPos;
    return true;
}

void Index::countPasses(uint8_t mask, uint8_t value)
{
    const uint64_t mark = m_box->current() ? m_box->changeMark() : 0;
    const uint32_t n = size();
    if (m_passes.current(mask, value, mark, m_version, n))
        return;
    // A card outside the box's set of cards with attributes has none: with the set at hand (kept
    // in an index file), no card's own attributes are looked at but those in it. It is taken
    // only for a block counted card by card.
    int sets = -1; // -1: not looked for yet
    const auto withSets = [this, &sets] {
        if (sets < 0) {
            const int item = m_box->items().categoryItem();
            std::vector<uint16_t> changed;
            sets = item >= 0 && (m_box->categories().item() == item || m_box->savedCategories(item, changed))
                && m_box->categoryMembers(item, 0) != nullptr;
        }
        return sets == 1;
    };
    const CategoryIndex &categories = m_box->categories();
    const auto plain = [this](uint32_t first) {
        return m_state == State::Stored && m_stored.copy.pageUnattributed(first);
    };
    const auto passes = [&](uint32_t pos) {
        const uint16_t id = cardAt(uint16_t(pos));
        const uint8_t attr = withSets() && !categories.attributed(id) ? 0 : attrAt(uint16_t(pos), id);
        return (attr & mask) == value;
    };
    m_passes.count(mask, value, mark, m_version, n, plain, passes);
}

uint32_t Index::passedUpTo(uint8_t mask, uint8_t value, uint32_t pos)
{
    countPasses(mask, value);
    return m_passes.passedUpTo(pos);
}

uint16_t Index::nthPassing(uint8_t mask, uint8_t value, uint32_t n)
{
    countPasses(mask, value);
    return m_passes.nthPassing(n);
}

uint16_t Index::positionOf(uint16_t id)
{
    if (m_pos.empty() && (readWhole() != DTM_OK || !makePositions()))
        return 0;
    return m_pos[id];
}

} // namespace pdtm
