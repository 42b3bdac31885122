#ifndef PDTM_INDEX_P_H
#define PDTM_INDEX_P_H

#include "categoryindex_p.h"
#include "model_p.h"
#include "pdtm/pdtm.h"
#include "storedorder_p.h"
#include "valuecopy_p.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdtm {

class Box;

// What an index file stores: its mode, information records and membership.
struct IndexDef
{
    enum State : uint8_t {
        Empty = 0,   // made, never filled
        AllCards = 1, // every ordinary card (live) / a copy of them (static)
        Grouped = 2, // the cards matching record 3 (live) / those that matched (static)
    };

    uint8_t mode = DTM_INDEX_LIVE;
    uint8_t state = Empty;
    std::string language;
    std::map<int, std::string> info;
    std::string inheritedSort; // order of the index it was grouped or copied from
    std::string baseName;      // live grouped: the index whose cards it filters (same folder)
    std::vector<std::pair<uint16_t, uint32_t>> members; // static: card id and its serial

    // The definition's bytes, as the index file begins with them.
    std::string encode() const;
    // Reads the definition at the start of an index file; *used = its length.
    DtmResult decode(const std::string &bytes, size_t *used = nullptr);
    // Record 1 up to its terminating zero.
    std::string boxName() const;
};

// An index file and, while its box is locked and refreshed, its ordered cards. Ordering
// follows record 2 (else the order it inherited, else card ids), ties by card id; the box
// tells the index which cards changed, and sync() repositions them.
class Index
{
public:
    // The order the file holds, and the state of the box it is the order of.
    struct Stored
    {
        uint32_t version = 0; // of the file
        uint64_t epoch = 0;
        uint64_t end = 0; // 0: none
        std::string tail;
        StoredOrder order;
        SavedSets sets;           // the box's category index, when it was built
        bool idsTaken = false;    // the order moved into the index's
        ValueCopy copy;           // of the sort item, moved out with the ids
        bool copySection = false; // the file holds one (it may copy nothing)
    };
    explicit Index(std::string path);
    ~Index();
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    const std::string &path() const { return m_path; }
    // Reads the file again when it changed since the last look; DTM_ERR_ABSENT when gone.
    DtmResult load();
    // Writes the definition whole, through a new file and a rename, with the order when it is
    // known.
    DtmResult save();
    // Writes the order when the file's is missing or far behind the box (at a close: an open
    // then reads it instead of reading the cards). The box is locked here.
    void persist();
    // The box's file was rewritten with the same cards (a collection): the order, in step before
    // it, stays, and the file is written with the new file's stamp. The box is locked here.
    void carryOver();
    // Sets a new definition (validated by the caller) and saves it. With a card id, only
    // that card's membership changed: the order is kept and the card repositioned.
    DtmResult replace(const IndexDef &def, uint16_t changed = 0);
    const IndexDef &def() const { return m_def; }
    const Stored &stored() const { return m_stored; }
    const std::shared_ptr<Box> &box() const { return m_box; }

    // Orders the cards (the box locked and refreshed). DTM_ERR_EXPRESSION for a bad record.
    DtmResult sync();
    uint16_t size() const
    {
        return uint16_t(m_compact ? (orderInFile() ? m_fileOrder.size() : m_order.size()) : m_entries.size());
    }
    // Card at position 1..size(), 0 at any other.
    uint16_t cardAt(uint16_t pos)
    {
        const size_t i = size_t(pos) - 1; // position 0 falls out of every range
        if (!m_compact)
            return i < m_entries.size() ? m_entries[i].id : 0;
        if (!orderInFile())
            return i < m_order.size() ? m_order[i] : 0;
        if (i >= m_fileOrder.size())
            return 0;
        const uint16_t id = m_fileOrder.at(i);
        return id ? id : orderFromCards(pos);
    }
    // Position of a card, 0 when it is not in the index.
    uint16_t positionOf(uint16_t id);
    // Remembers the card a call (the index brought up to date) named for a position.
    void notePosition(uint16_t id, uint16_t pos)
    {
        m_namedId = id;
        m_namedPos = pos;
        m_namedMark = m_checkedMark;
        m_namedVersion = m_version;
    }
    // The position of the card last named, while the order is the one it was named in and
    // nothing of the box changed since: a walk asks for the card it was just given, and that
    // needs no look at the files.
    // now is the coarse time of the call (coarseMilliseconds).
    bool namedPosition(uint16_t id, int64_t now, uint16_t &pos) const;
    // How many of the positions 1..pos hold a card that passes the attribute filter.
    uint32_t passedUpTo(uint8_t mask, uint8_t value, uint32_t pos);
    // The position of the n-th card (from 1) that passes the filter, 0 when fewer pass.
    uint16_t nthPassing(uint8_t mask, uint8_t value, uint32_t n);

    // The sort expression that orders the index (empty: card id order).
    std::string effectiveSort() const;

    // Counts changes of the ordered cards, for the indexes grouped from this one.
    uint64_t version() const { return m_version; }

    void noteChanged(uint16_t id);
    void invalidate()
    {
        forgetTakenOrder();
        m_copy.clear();
        m_valid = false;
    }
    // A card's value of item from the copy the file kept of the state its order is of, when the
    // card is in it and unchanged since; false otherwise.
    bool copiedValue(uint16_t id, const Name &item, std::string_view &out)
    {
        return m_copy.active() && sameName(m_copy.item(), item) && m_copy.value(id, storedPlace(id), out);
    }
    // The attribute byte of the card at a position (1..size()), from the copy when the box has
    // not read that part of its directory.
    uint8_t attrAt(uint16_t pos);
    // Stops answering from the copy (the box's item table changed).
    void forgetCopy() { m_copy.clear(); }
    // Frees the order; it is rebuilt when next needed.
    void release();

private:
    struct Entry
    {
        std::string key;
        uint16_t id;
        bool known = true; // false: taken from the file, the key not computed yet
        bool operator<(const Entry &o) const { return key < o.key || (key == o.key && id < o.id); }
    };

    void bindBox();
    // Has the next load read the file again when its order was moved out of it.
    void forgetTakenOrder();
    // The index this one filters, loaded and in order; null when it has none (or it is gone).
    Index *base();
    DtmResult parseExpressions();
    // Whether the card belongs to the index, and its sort key.
    DtmResult evaluate(uint16_t id, bool &member, std::string &key);
    // The card's position in the file's order when it is at hand: while the order is still the
    // file's, the position a walk just named or the table of positions holds; else 0.
    uint16_t storedPlace(uint16_t id)
    {
        if (!m_orderStored)
            return 0;
        const uint16_t pos = id == m_namedId ? m_namedPos : !m_posDirty ? m_pos[id] : 0;
        return pos >= 1 && pos <= size() && cardAt(pos) == id ? pos : 0;
    }
    // The sort key from the copy the file kept, for an index sorted by the copied item alone.
    bool keyFromCopy(uint16_t id, std::string &key);
    DtmResult syncOrder();
    DtmResult rebuild();
    // Puts a member in order, or aside when its base does not hold it.
    DtmResult place(Entry &&e);
    // Takes the file's order when it is of this box and the cards changed since are few.
    bool adoptStored();
    // Writes the file with the order, the copy and the category sets of the box as it is.
    void writeOrder();
    // The file's bytes: the definition, then the order when it is known.
    std::string fileBytes();
    // Turns an order taken from the file as it is into entries that can be changed.
    void expand();
    // A page of the order still in the file did not check: the order is made from the cards
    // (the same order, when the file kept it faithfully), and the card at pos is that order's.
    uint16_t orderFromCards(uint16_t pos);
    // Whether the order taken from the file is still there, its ids read in pages.
    bool orderInFile() const { return m_fileOrder.size() != 0; }
    // Reads the whole of an order still in the file, to change it or look at every card; false
    // when a page does not check or an id repeats, and the order was made from the cards (with
    // the result in *made).
    bool readFileOrder(DtmResult *made = nullptr);
    // Forgets the order for one made from the cards.
    void dropCompactOrder();
    DtmResult reposition(uint16_t id);
    // Places the changed cards again in an order taken from the file, keeping it ids alone.
    DtmResult repositionCompact();

    // Notes the box's change mark at a look at the file.
    void markChecked();
    // Counts the cards that pass an attribute filter along the order, in blocks of a copy page:
    // kept while neither the order nor the box changes.
    void countPasses(uint8_t mask, uint8_t value);

    std::string m_path;
    IndexDef m_def;
    std::string m_defBytes; // the definition as the file holds it
    Stored m_stored;
    uint64_t m_checkedMark = 0;
    unsigned long m_dev = 0, m_ino = 0;
    int64_t m_size = -1, m_mtime = 0;
    std::shared_ptr<Box> m_box;

    bool m_exprOk = true;
    std::vector<SortKey> m_keys;
    std::vector<Condition> m_filter;
    std::unordered_map<uint16_t, uint32_t> m_static;

    bool m_valid = false;
    uint64_t m_boxLoadCount = 0;
    uint64_t m_version = 0;
    Index *m_base = nullptr;
    bool m_inSync = false;
    uint64_t m_baseVersion = 0;
    std::vector<Entry> m_entries;
    // An order taken from the file and not changed since is kept as its ids alone: an open
    // that only reads it allocates no entry per card.
    std::vector<uint16_t> m_order;
    bool m_compact = false;
    // The order taken from the file and not read whole yet: its ids are read in pages.
    StoredOrder m_fileOrder;
    bool m_orderDamaged = false; // a page of the file's order did not check: it is written again
    ValueCopy m_copy; // the file's copy of the sort item, in use
    bool m_orderStored = false; // the order is the file's as it was read, unchanged

    std::unordered_map<uint16_t, std::string> m_excluded; // members by search whose base lacks them
    std::vector<uint16_t> m_pending;
    std::vector<bool> m_isPending;
    std::vector<bool> m_nonMember; // evaluated and found outside the index
    std::vector<uint16_t> m_pos;
    bool m_posDirty = true;
    // The counts of countPasses(): by block, the passing positions before it and whether all,
    // none or some of its cards pass; for the last, by position, the passing positions of its
    // block up to it. A block whose cards the file's copy shows without attributes is counted
    // from the copy's table, and its part of m_passWithin is never touched.
    enum class Passing : uint8_t { All, None, Some };
    static constexpr size_t kPassBlock = ValueCopy::kPageCards;
    std::vector<uint32_t> m_passBefore;
    std::vector<Passing> m_passing;
    std::unique_ptr<uint16_t[]> m_passWithin;
    uint8_t m_passMask = 0, m_passValue = 0;
    uint64_t m_passMark = 0; // 0: not kept
    uint64_t m_passVersion = 0;
    uint16_t m_namedId = 0;
    uint16_t m_namedPos = 0;
    uint64_t m_namedMark = 0; // 0: nothing remembered
    uint64_t m_namedVersion = 0;
};

} // namespace pdtm

#endif
