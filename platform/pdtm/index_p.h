#ifndef PDTM_INDEX_P_H
#define PDTM_INDEX_P_H

#include "box_p.h"
#include "boxcache_p.h"
#include "indexfile_p.h"
#include "keptkeys_p.h"
#include "model_p.h"
#include "passcounts_p.h"
#include "pdtm/pdtm.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdtm {


// An index file and, while its box is locked and refreshed, its ordered cards. Ordering
// follows record 2 (else the order it inherited, else card ids), ties by card id; the box
// tells the index which cards changed, and sync() repositions them. The order an index file
// keeps is taken when it fits the box, checked as it is read: damage met during a call is
// reported (damageFound()), and the caller has the order made from the cards and calls again.
class Index final : public BoxCache
{
public:
    explicit Index(std::string path);
    ~Index();
    Index(const Index &) = delete;
    Index &operator=(const Index &) = delete;

    const std::string &path() const { return m_path; }
    // Reads the file again when it changed since the last look; DTM_ERR_ABSENT when gone.
    DtmResult load();
    // Sets a new definition (validated by the caller) and writes it whole, through a new file
    // and a rename. With a card id, only that card's membership changed: the order is kept and
    // the card repositioned.
    DtmResult replace(const IndexDef &def, uint16_t changed = 0);
    const IndexDef &def() const { return m_def; }
    const std::shared_ptr<Box> &box() const { return m_box; }
    // The path of the box the definition names (beside the index, a link followed), which every
    // call through the index reaches its box by; empty when it names none.
    const std::string &boxPath() const { return m_boxPath; }
    // The box name named the file of another box at a call: the index goes to the box of the
    // file it names now, its order dropped.
    void followBoxName();

    // Orders the cards (the box locked and refreshed). DTM_ERR_EXPRESSION for a bad record.
    DtmResult sync();
    // Whether load() and sync() would find nothing to do and the box nothing changed: a call
    // that reads the index then needs no lock and no look. now is the coarse time of the call.
    bool inStep(int64_t now) const;
    // Whether sync() would read and sort every card of an index that holds them all: a count
    // then asks positionOfGreatest() rather than sort.
    bool wouldSort();
    // The position the order gives the greatest of a set of cards of the box (0: none), found
    // without sorting the cards; the order is left as it is.
    DtmResult positionOfGreatest(const CategoryBits &cards, uint16_t &pos);
    // Reads an order taken from the file whole, checking every page, before a call that changes
    // the index or looks at every card; one that does not check is made from the cards.
    DtmResult readWhole();
    // Whether a part of the file's order read during this call did not check (or named a card
    // the box lacks): what the call answered is not to be trusted.
    bool damageFound() const { return m_damageFound; }
    // Drops the order taken from the file for one made from the cards; the file is written
    // again at the close.
    DtmResult rebuildFromCards();
    // Takes ids, in this index's order, as its order for the box as it is: a grouping that
    // found its members along the order of the index they come from.
    void takeOrder(std::vector<uint16_t> ids);

    uint16_t size() const
    {
        switch (m_state) {
        case State::Stored:
            return uint16_t(m_stored.order.size());
        case State::Ids:
            return uint16_t(m_ids.size());
        case State::Keyed:
            return uint16_t(m_entries.size());
        case State::Unknown:
            break;
        }
        return 0;
    }
    // Card at position 1..size(), 0 at any other (and where the file's order is damaged).
    uint16_t cardAt(uint16_t pos)
    {
        const size_t i = size_t(pos) - 1; // position 0 falls out of every range
        switch (m_state) {
        case State::Stored:
            return i < m_stored.order.size() ? storedCard(i) : 0;
        case State::Ids:
            return i < m_ids.size() ? m_ids[i] : 0;
        case State::Keyed:
            return i < m_entries.size() ? m_entries[i].id : 0;
        case State::Unknown:
            break;
        }
        return 0;
    }
    // The card at a position as a call hands it out: one the file's order names but the box
    // lacks (as far as the box knows without reading its directory) is damage.
    uint16_t cardGiven(uint16_t pos)
    {
        const uint16_t id = cardAt(pos);
        if (m_state == State::Stored && id != 0 && !cardPresent(id))
            m_damageFound = true;
        return id;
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
    // needs no look at the files. now is the coarse time of the call (coarseMilliseconds).
    bool namedPosition(uint16_t id, int64_t now, uint16_t &pos) const;
    // How many of the positions 1..pos hold a card that passes the attribute filter.
    uint32_t passedUpTo(uint8_t mask, uint8_t value, uint32_t pos);
    // The position of the n-th card (from 1) that passes the filter, 0 when fewer pass.
    uint16_t nthPassing(uint8_t mask, uint8_t value, uint32_t n);
    // The attribute byte of the card id at a position (1..size()), as cardAt() gave it, from the
    // copy when the box has not read that part of its directory.
    uint8_t attrAt(uint16_t pos, uint16_t id);

    // The sort expression that orders the index (empty: card id order).
    std::string effectiveSort() const;
    // Counts changes of the ordered cards, for the indexes grouped from this one.
    uint64_t version() const { return m_version; }

    // What the box tells and asks.
    void cardChanged(uint16_t id) override;
    void cardWritten(uint16_t id, const Card &card) override;
    void itemsChanged() override
    {
        m_stored.copy.clear();
        m_keptKeys.clear();
    }
    void reloaded() override;
    bool rewriting() override;
    void rewritten() override;
    void closing() override;
    void released() override;
    bool copiedValue(uint16_t id, const Name &item, std::string_view &out) override
    {
        ValueCopy &copy = m_stored.copy;
        return copy.active() && sameName(copy.item(), item) && copy.value(id, storedPlace(id), out);
    }
    SavedSets *categorySets(int item, std::vector<uint16_t> &changed) override;

private:
    // What the order is known as.
    enum class State : uint8_t {
        Unknown, // to be made at the next sync: from the file when it fits the box, else the cards
        Stored,  // the file's order as it was read, its ids read in pages when first asked for
        Ids,     // ids alone, in memory: the file's, with the cards changed since placed again
        Keyed,   // entries with their sort keys
    };
    struct Entry
    {
        std::string key;
        uint16_t id;
        bool known = true; // false: taken from the file, the key not computed yet
        bool operator<(const Entry &o) const { return key < o.key || (key == o.key && id < o.id); }
    };

    uint16_t storedCard(size_t i)
    {
        // An id past the box's own is told at once; one the box lacks among its ids, when the
        // card is handed out.
        const uint16_t id = m_stored.order.at(i);
        if (id == 0 || !m_box->mayHold(id)) [[unlikely]]
            m_damageFound = true;
        return id;
    }
    void bindBox();
    // Whether the definition names an index this one filters.
    bool namesBase() const;
    // The index this one filters, loaded and in order; null when it has none (or it is gone).
    Index *base();
    DtmResult parseExpressions();
    // Whether the card belongs to the index, and its sort key.
    DtmResult evaluate(uint16_t id, bool &member, std::string &key);
    // Whether the index keeps its cards' keys: it holds every card of the box.
    bool keepsKeys() const;
    // Keeps the key of a member not kept yet.
    DtmResult keepKey(uint16_t id);
    // The card's place in the file's order when it is at hand (the order still the file's, the
    // position known), else 0. A walk asks for the card it was just given.
    uint16_t storedPlace(uint16_t id)
    {
        if (m_state != State::Stored)
            return 0;
        const uint16_t pos = id == m_namedId ? m_namedPos : makePositions() ? m_pos[id] : 0;
        return pos >= 1 && pos <= size() && cardAt(pos) == id ? pos : 0;
    }
    // Whether the box holds the card, as far as it knows without reading its directory.
    bool cardPresent(uint16_t id) const
    {
        return m_box->directoryRead(id) ? m_box->exists(id) : m_box->mayHold(id);
    }
    // Makes the table of positions by card id; false when the file's order does not check.
    bool makePositions();
    // The sort key from the copy the file kept, for an index sorted by the copied item alone.
    bool keyFromCopy(uint16_t id, std::string &key);
    DtmResult syncOrder();
    DtmResult rebuild();
    // Puts a member in order, or aside when its base does not hold it.
    DtmResult place(Entry &&e);
    // Takes a static index's members again from the box as it is, by its search (every card,
    // for a copy of all cards): those it has were taken in a state the box does not hold. The
    // close writes them.
    void retakeMembers();
    // Whether the file's order is of this box and the cards changed since (given) are few.
    bool storedFits(std::vector<uint16_t> &changed) const;
    // Takes the file's order when it fits.
    bool adoptStored();
    // Whether the order in memory is of the box as it is, the changes since aside.
    bool orderKnown() const;
    // Whether an order of n cards, in step with the box, can be this index's.
    bool sizeFits(size_t n) const;
    // Writes the definition whole, through a new file and a rename, with the order when known;
    // heldCards: the file it replaces held cards.
    DtmResult save(bool heldCards);
    // Writes the file with the order, the copy and the category sets of the box as it is.
    void writeOrder();
    // Whether the file's order is in step with the box but for a few cards, which the next open
    // places itself: a close need not write it.
    bool fileCatchesUp() const;
    // The file's bytes: the definition, then the order when it is known.
    std::string fileBytes();
    // Reads the whole of the file's order into ids alone (State::Ids); false when it does not
    // check.
    bool takeIds();
    // Forgets what the file keeps, as damaged: the order is made from the cards, and the file
    // written again at the close.
    DtmResult dropStored();
    // Turns the order into entries that can be changed.
    DtmResult expand();
    // Forgets the order; the next sync makes it again.
    void dropOrder();
    DtmResult reposition(uint16_t id);
    // Places the changed cards again in ids alone.
    DtmResult repositionIds();
    // Notes the box's change mark at a look at the file.
    void markChecked();
    void countPasses(uint8_t mask, uint8_t value);

    std::string m_path;
    std::string m_boxPath;
    IndexDef m_def;
    std::string m_defBytes; // the definition as the file holds it
    // What the file keeps: State::Stored is its order, and its copy is used in place.
    StoredIndex m_stored;
    uint64_t m_checkedMark = 0;
    unsigned long m_dev = 0, m_ino = 0;
    int64_t m_size = -1, m_mtime = 0;
    std::shared_ptr<Box> m_box;

    bool m_exprOk = true;
    std::vector<SortKey> m_keys;
    std::vector<Condition> m_filter;
    std::unordered_map<uint16_t, uint32_t> m_static;

    State m_state = State::Unknown;
    bool m_syncing = false; // guards against indexes grouped from each other
    bool m_damageFound = false;
    bool m_sortOwed = false; // a count answered without the sort: the close makes the order
    uint64_t m_boxLoadCount = 0;
    uint64_t m_version = 0;
    Index *m_base = nullptr;
    uint64_t m_baseVersion = 0;
    std::vector<uint16_t> m_ids;  // State::Ids
    std::vector<Entry> m_entries; // State::Keyed
    PassCounts m_passes;
    KeptKeys m_keptKeys; // of the cards as they are, whatever the state of the order
    std::string m_writtenKey; // the buffer of cardWritten()

    std::unordered_map<uint16_t, std::string> m_excluded; // members by search whose base lacks them
    std::vector<uint16_t> m_pending;
    std::vector<bool> m_isPending;
    std::vector<bool> m_nonMember; // evaluated and found outside the index
    std::vector<uint16_t> m_pos;   // by card id; empty: to be made
    uint16_t m_namedId = 0;
    uint16_t m_namedPos = 0;
    uint64_t m_namedMark = 0; // 0: nothing remembered
    uint64_t m_namedVersion = 0;
};

} // namespace pdtm

#endif
