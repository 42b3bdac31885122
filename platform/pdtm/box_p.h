#ifndef PDTM_BOX_P_H
#define PDTM_BOX_P_H

#include "boxcache_p.h"
#include "categoryindex_p.h"
#include "files_p.h"
#include "lockfile_p.h"
#include "model_p.h"
#include "pdtm/pdtm.h"
#include "record_p.h"
#include "recordreader_p.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pdtm {

// The first bytes of a box's directory file ("<box>.dir").
extern const std::string_view kDirectoryFileMagic;
// The file beside a box that a collection appends the bytes of damage naming no card to.
constexpr char kDamagedSuffix[] = ".damaged";

// The state of one box file as this process knows it, shared by every handle and index of
// the process on that box. The file is a header followed by checksummed records that are
// only ever appended (whole cards, or the changed items of one); the latest state is the
// replay of all records, or of those after the end the box's directory describes. Other
// processes append too: refresh() replays what they added (or reloads after a collection
// replaced the file). Every public call but the static ones expects a BoxLock in scope.
class Box
{
public:
    explicit Box(std::string path);
    ~Box();
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;

    // The name the box file was reached by for the call under way (a handle's, an index's, a
    // caller's path): every look, lock, directory and file of the call is by it, so that what
    // becomes of another name of the file never moves this call.
    const std::string &path() const { return m_path; }
    std::string folder() const;
    // Names the box file as the call under way reached it, before its lock. A look by another
    // name tells nothing of this one: it is looked at before it is trusted (current()).
    void reachedBy(const std::string &path)
    {
        if (m_path == path)
            return;
        m_path = path;
        m_freshUntil = 0;
    }

    // The box's lock for a call (LockFile: a lock lives within one call of the library); a
    // nested call counts. Exclusive for a change, shared for a read. DTM_ERR_BUSY, and
    // nameTakenElsewhere(), where the name now names a file another box of the process has.
    DtmResult lock(bool exclusive);
    void unlock() { m_lock.release(); }

    // The change counter's contract. Every process of the box shares one counter (the box
    // file's). A process that saw it last at a value it still holds, and looked at the box file
    // recently (current()), trusts what it read of the box and its index files without looking
    // at them again. So every write of a file a reader may hold in step (the box file, its
    // directory, its index files and views) moves the counter, and is made under the exclusive
    // lock after refreshing what it replaces: append(), writeFile() and makeFile() are the only
    // ways the library writes them, and each checks the lock and moves the counter.

    // What a power cut leaves. Appends reach the medium when a flush (fdatasync) covers them;
    // until then a cut may leave any of their pages written and the others as zeros, as the
    // bytes there before (the file's earlier life, another file's blocks) or torn within. So
    // the box knows a durable end D: the largest of the end of its header, the end of a
    // directory of this version (written only after a flush up to its end) and the end of a
    // slot of the box file's header (record_p.h) that the replay meets with its chain value;
    // a slot is written only after a flush that covered it succeeded, and never past what a
    // failed one covered. A failed flush is written again and flushed once more; where that
    // fails too the file has failed: its slots are capped, no record is appended to it, and the
    // next change of any process writes the box anew first (replaceFailedFile).
    // Each record is checked whole, header and payload, before anything of it is applied; one
    // that fails is never applied. It is damage, never cut off, when it checked (the state did
    // not take it) or the records after it lead past D (or, in a box without slots, when the
    // record after it checks). Damage only adds: it names a card only through bytes that checked
    // (damagedCard), and that card reads DTM_ERR_DAMAGED, the others read, the box takes
    // changes. Damage that names no card (the item table, the counters, a deletion, a header
    // that failed, a card's record in a box whose headers name no card) leaves the box open with
    // what the records that checked say, and the check says DTM_ERR_DAMAGED. A collection
    // carries a damaged card as kept records (record_p.h), which check, so that a directory may
    // stand for them, and moves the bytes of damage that names no card into the file beside the
    // box (kDamagedSuffix), after which the box checks. Where the records after a bad record
    // below D (or below what a slot claims) cannot be followed, the box opens with the records
    // before it, is damaged, and takes no change nor collection: nothing is cut. Past D the first bad record ends the box,
    // as an append the cut interrupted, and the next writer cuts the file there. The chain of
    // the records' checksums keeps whatever comes after it from passing as records of the box.

    // Whether the state is known to be the file's without looking: nobody changed the box
    // through the library since the last refresh (the counter says so) and the last look at the
    // file itself is recent, for changes made behind the library's back.
    bool current() const;
    // The same, with the coarse time (coarseMilliseconds) the caller read already.
    bool current(int64_t now) const;
    // Brings the state up to the file's; DTM_ERR_ABSENT when the box is gone. A writer (lookAlways)
    // looks at the file even when nothing seems changed: a box replaced under its name (a restore
    // by a copy) must be read before anything is written to it.
    DtmResult refresh(bool lookAlways = false);
    // The change count as last seen, 0 when the box has no shared counter; a value that stays
    // the same while current() means nothing of the box changed.
    uint64_t changeMark() const { return m_lock.counter() ? m_seenCounter + 1 : 0; }
    // Replaces (writeFile) or creates (makeFile, DTM_ERR_EXISTS when it exists) a file of the
    // box: the box file itself, its directory, an index file. DTM_ERR_LOCKED unless the exclusive
    // lock is held.
    // writeFile tells in placed whether the new file is there (a failed flush of the folder
    // after the rename leaves it), when placed is given.
    DtmResult writeFile(const std::string &path, const std::string &bytes, Flush flush = Flush::Now,
                        bool *placed = nullptr);
    DtmResult makeFile(const std::string &path, const std::string &bytes, Flush flush = Flush::Now);
    // Whether a call under way holds the box's lock.
    bool locked() const { return m_lock.state() != LockFile::State::None; }
    // Whether this call may write the box's files: it holds the exclusive lock.
    bool writable() const { return m_lock.exclusive(); }
    // Within a call that holds the lock, after a refresh: whether the box file locked is the one
    // the state was read from (the one the path named at the refresh's look), and else the lock
    // moved there.
    bool lockedFileIsRead() const { return m_lock.holds(m_dev, m_ino); }
    DtmResult lockFileRead() { return m_lock.lockAgain(); }
    // Whether the box is the state of the file of that device and inode: the file it holds open
    // to lock, or the one it read. The library's table gives a file one box that so claims it.
    bool claims(uint64_t dev, uint64_t ino) const
    {
        return m_lock.holds(dev, ino) || (m_loaded && m_dev == dev && m_ino == ino);
    }
    // Whether the box, holding no file now, last read that one by that path: what it keeps (a
    // failure nobody was told of yet) is for the next call by that name on that file.
    bool readLast(const std::string &path, uint64_t dev, uint64_t ino) const
    {
        return !m_loaded && !m_lock.holdsAny() && m_dev == dev && m_ino == ino && m_path == path;
    }
    // Forgets the file it last read where it holds none now: another box read a file of that
    // device and inode since, an earlier one's number used again, or the same file by another name.
    void forgetFile()
    {
        if (!m_loaded && !m_lock.holdsAny())
            m_dev = m_ino = 0;
    }
    // Whether the box never had a file: it was never read nor locked (an index named it).
    bool knowsNoFile() const { return m_ino == 0 && !m_lock.holdsAny(); }
    // Whether the last lock or refresh found the call's name naming the file another box of the
    // process claims: the call goes to that box instead (the table's), this one left as it was.
    bool nameTakenElsewhere() const { return m_nameTaken; }
    // Tells every process that the box or one of its files changed, for what the three above do
    // not write (files removed).
    void noteChange();
    // Flushes appended records to the medium (at close; a thread does it soon after writing);
    // returns the failure of this flush, else one the flusher's thread kept (takeFlushFailure).
    DtmResult flush();
    // In a forked child: the flush due for the parent's appends is the parent's thread's, the
    // child's next append asks its own.
    void forgetFlushesInChild() { m_flushedBy = 0; }
    // A flush of the box's files that failed where no caller could be told (the flusher's
    // thread, a release after a call by path), once; DTM_OK when none. The changing calls and
    // the close return it.
    DtmResult takeFlushFailure();
    // The start of a changing call, under the exclusive lock: a box file whose flush failed, as
    // this process was told, or whose records could not all be followed, is written anew first
    // (replaceFailedFile), and a failure kept for the call is returned, once.
    DtmResult beginChange();
    // Keeps the failure of a write of the box's files that nobody can be told of now (a close's
    // index orders, a release's flushes), for the next changing call or close to return.
    void keepFailure(DtmResult r);
    // What the flusher knows of the box: its failures, the end written, the durable end's hook.
    const std::shared_ptr<FlushState> &flushState() const { return m_flushState; }
    // Lets go of a handle: the records flushed, and the directory that lets the next open skip
    // them written when it is out of date; with the last handle, unload().
    DtmResult closeHandle();
    bool loaded() const { return m_loaded; }
    // Counts the handles open on the box (change 1 at an open, -1 at a close).
    void hold(int change) { m_holders += change; }
    bool held() const { return m_holders > 0; }
    // Whether this process changed the box since it was last let go.
    bool wrote() const { return m_wrote; }
    // Counts full (re)loads, so indexes know when to rebuild.
    uint64_t loadCount() const { return m_loadCount; }

    uint32_t appId() const { return m_appId; }
    const std::string &language() const { return m_language; }
    const ItemTable &items() const { return m_items; }
    // The item of the table named n, null when none. Every item access looks one up, so the
    // names found are remembered until the table changes.
    const ItemDef *item(const Name &n) const;
    uint32_t syncId() const { return m_syncId; }
    uint64_t garbage() const { return m_garbage; }
    const std::vector<std::string> &registry() const { return m_registry; }

    bool exists(uint16_t id) const
    {
        const Chunk *chunk = m_loaded ? chunkOf(id) : nullptr;
        return chunk && (chunk->state[id % kChunkCards] & kPresent);
    }
    uint8_t attr(uint16_t id) const { return exists(id) ? uint8_t(m_chunks[id / kChunkCards]->state[id % kChunkCards]) : 0; }
    // Whether the part of the directory that holds the card was read.
    bool directoryRead(uint16_t id) const { return m_loaded && loadedChunk(id); }
    // Whether the card may be there without reading the directory: its id is within the box's.
    bool mayHold(uint16_t id) const { return m_loaded && id / kChunkCards < m_chunkCount; }
    // Asks the processor for a card's data ahead of its use (a walk step names the next ones).
    void prefetchSlot(uint16_t id) const
    {
        if (const Chunk *chunk = loadedChunk(id))
            __builtin_prefetch(&chunk->cards[id % kChunkCards]);
    }
    void prefetchCard(uint16_t id) const
    {
        if (const Chunk *chunk = loadedChunk(id))
            chunk->cards[id % kChunkCards].prefetch();
    }
    uint32_t serial(uint16_t id) const { return exists(id) ? m_chunks[id / kChunkCards]->slots[id % kChunkCards].serial : 0; }
    // Every chunk, read: what the directory holds of them in one read, ahead of a walk that
    // visits them all.
    void loadAllChunks() const;
    // The box file's generation and the end of its last good record: what a cache of the box
    // names to tell the state it describes.
    uint64_t epoch() const { return m_epoch; }
    uint64_t validEnd() const { return m_validEnd; }
    // The chain value at the valid end (0 in a box without the chain).
    uint32_t validChain() const { return m_chain; }
    // Whether the records lead to end, with the chain value chain there: a record ends at end,
    // the valid end or one whose next header checks seeded with chain. In a box without the
    // chain, whether end is within the records.
    bool leadsTo(uint64_t end, uint32_t chain) const;
    // The kDirectoryTail bytes before end in the box file; empty when they cannot be read.
    std::string bytesBefore(uint64_t end) const;
    // The cards that records between from and the valid end changed, when from is the end of a
    // record of this file (tail: the bytes before it) and the records there are few; false
    // otherwise (another generation, a changed item table, too much to read).
    bool changedSince(uint64_t epoch, uint64_t from, const std::string &tail, std::vector<uint16_t> &ids) const;
    // The card's items; DTM_ERR_ABSENT or DTM_ERR_DAMAGED. The pointer lives until the next change.
    DtmResult card(uint16_t id, const Card *&out);
    // A card's item: from the card when it is decoded, else from an index's copy of it, else
    // read. The view lives until the next change.
    DtmResult value(uint16_t id, const Name &item, std::string_view &out);
    // Decodes every card not decoded yet, reading the file in large blocks: for work that is
    // about to look at every card.
    void readAll();
    // The cards whose category item (of the table's item index item) holds the id, as a bitset
    // over card ids; kept up to date as cards change. Null when a card cannot be read.
    const std::vector<uint64_t> *categoryMembers(int item, uint8_t id) { return m_categories.members(*this, item, id); }
    const CategoryIndex &categories() const { return m_categories; }
    // Reads the category sets still in an index file, before they are written to another.
    void completeCategories() { m_categories.complete(*this); }
    // The category sets for item an index file of the box keeps in step with the box but for
    // the cards in changed; null when none fits.
    SavedSets *savedCategories(int item, std::vector<uint16_t> &changed) const;
    // Ids of the ordinary cards (1 to DTM_CARD_MAX), ascending.
    std::vector<uint16_t> ordinaryCards() const;
    // How many ordinary cards the box holds.
    size_t cardCount() const;
    // The id the next allocation gives, 0 when every id is taken.
    uint16_t nextFreeId() const;

    // Changes: each appends one record (the lock held exclusively, refreshed).
    // With a synchronisation id, the card and the id are set in one change.
    DtmResult putCard(uint16_t id, Card card, std::optional<uint32_t> syncId = std::nullopt);
    DtmResult deleteCards(const std::vector<uint16_t> &ids);
    DtmResult setSyncId(uint32_t value);
    DtmResult setItems(const ItemTable &items);
    DtmResult setRegistry(const std::vector<std::string> &names);
    // Rewrites the file with the live state only, in this version's format; a damaged card goes
    // as kept records of its records' bytes as they were, and reads damaged in the new file too;
    // the bytes of damage that names no card go beside the box first (moveNamelessDamage),
    // and so do those from a bad record on whose records after it could not be followed.
    DtmResult collect();
    // Verifies every record, header and payload, below a directory's end too, and every card.
    DtmResult verifyAll();
    // Whether every record up to the valid end checks whole and, chained, forms the chain, and
    // none is a kept record (damage a collection carried).
    bool recordsHold() const;

    // The caches kept of the box, told of its changes.
    void attach(BoxCache *cache);
    void detach(BoxCache *cache);
    // Forgets the loaded state and its memory and lets go of its files, when no handle needs it
    // any more; the next call reads the file again. keepCaches writes the indexes' orders.
    void unload(bool keepCaches = true);

    // Whether the record of a card of encodedSize item bytes (Card::encodedSize) stays within
    // what a reader of the box accepts.
    static bool fits(size_t encodedSize);
    static DtmResult create(const std::string &path, uint32_t appId, const std::string &language);
    // Reads the header of a box file: DTM_OK, DTM_ERR_ABSENT, DTM_ERR_NOTBOX, DTM_ERR_VERSION, ...
    static DtmResult readHeader(const std::string &path, uint32_t *appId, std::string *language);

    // Bytes before a position that a cache of the box keeps to recognise it.
    static constexpr size_t kDirectoryTail = 16;

private:
    // Where a record's payload lies in the file, its length and checksum.
    struct RecordPlace
    {
        uint64_t offset;
        uint32_t length;
        uint32_t crc;
        bool damaged = false; // the record failed its check: the card it is of reads as damaged
    };
    struct Slot
    {
        uint64_t offset = 0; // of the record's payload
        uint32_t length = 0;
        uint32_t crc = 0;
        uint32_t serial = 0;
        uint32_t itemBytes = 0;
        uint8_t attr = 0;
        bool present = false;
        bool damaged = false; // a record of the card is damaged
        std::vector<RecordPlace> patches; // item changes after the card's record, in order
    };
    // The cards of kChunkCards consecutive ids: the unit in which the directory is read, when
    // first needed, so that an open reads no more of it than the calls after it use.
    static constexpr size_t kChunkCards = 64;
    struct Chunk
    {
        // Per card kPresent and the attribute byte: the hot part, which stays in the cache.
        uint16_t state[kChunkCards] = {};
        uint64_t decoded = 0; // bit per card: cards[] holds it
        Slot slots[kChunkCards];
        Card cards[kChunkCards];
    };
    // Where the directory keeps a chunk.
    struct ChunkPlace
    {
        uint32_t offset = 0; // 0: no card
        uint32_t length = 0;
        uint32_t crc = 0;
    };
    // The chunk of id, read from the directory (or made empty) when first asked for; null
    // for an id past every chunk.
    const Chunk *chunkOf(uint16_t id) const
    {
        const size_t c = id / kChunkCards;
        if (c < m_chunks.size() && m_chunks[c])
            return m_chunks[c].get();
        return c < m_chunkCount ? loadChunk(c) : nullptr;
    }
    const Chunk *loadedChunk(uint16_t id) const
    {
        const size_t c = id / kChunkCards;
        return c < m_chunks.size() ? m_chunks[c].get() : nullptr;
    }
    Chunk *loadChunk(size_t c) const;
    // Reads chunk c from the directory; false when it cannot be read or does not check.
    bool readChunk(size_t c, Chunk &chunk) const;
    // Decodes chunk c from its bytes in the directory, checked against their checksum.
    bool parseChunk(size_t c, const char *bytes, Chunk &chunk) const;
    // Makes chunk c anew from every record of the file (its directory part was damaged).
    void rebuildChunk(size_t c) const;
    Slot &slotAt(uint16_t id) { return m_chunks[id / kChunkCards]->slots[id % kChunkCards]; }
    uint16_t &stateAt(uint16_t id) { return m_chunks[id / kChunkCards]->state[id % kChunkCards]; }
    Card &cardAt(uint16_t id) const { return m_chunks[id / kChunkCards]->cards[id % kChunkCards]; }
    bool decodedAt(uint16_t id) const { return m_chunks[id / kChunkCards]->decoded >> (id % kChunkCards) & 1; }
    void setDecoded(uint16_t id, bool on) const;
    // Whether a present card's slot says so (for ids of loaded or loadable chunks).
    bool presentAt(uint16_t id) const;
    // Ids of every card stored, the special ones too.
    std::vector<uint16_t> presentCards() const;

    // Looks at the file and reads what changed.
    DtmResult look();
    // Whether the file is still the one read up to the valid end: its header's epoch and the
    // last record's header, which holds the chain of every record before it, are as read.
    bool prefixKept() const;
    // Whether the last record's header is known (m_tailAt, m_tail).
    bool tailKnown() const { return !m_tail.empty(); }
    // Finds the last record's header by the record headers from the first, when an open
    // through a directory of an earlier version did not tell it.
    void findTail();
    // Whether header is the record header at offset at of the file that ends the records at end.
    bool lastHeaderAt(uint64_t at, const std::string &header, uint64_t end) const;
    void resetState();
    // Makes the per-card tables hold id.
    void growTo(uint16_t id);
    std::string directoryBytes() const;
    // Takes the directory's header when it fits the file of fileSize bytes (its chunks are read
    // when needed); returns the offset the records are to be replayed from.
    uint64_t loadDirectory(uint64_t fileSize);
    void closeDirectory();
    // Reads the whole state anew; the caches are told unless the caller tells them itself.
    DtmResult fullLoad(bool tellCaches = true);
    DtmResult replay(uint64_t from, uint64_t to);
    // Applies a record checked whole (or, from a directory, its parts that checked there).
    DtmResult apply(uint8_t kind, std::string_view payload, const RecordPlace &place);
    // Whether a record on card id is applied (every one, but while one chunk is rebuilt).
    bool applies(uint16_t id) const;
    DtmResult applyItems(ByteReader &r);
    DtmResult applyCard(ByteReader &r, const RecordPlace &place);
    DtmResult applyPatch(ByteReader &r, const RecordPlace &place);
    DtmResult applyDelete(ByteReader &r);
    DtmResult applyCounters(ByteReader &r);
    DtmResult applyRegistry(ByteReader &r);
    DtmResult append(uint8_t kind, const std::string &payload);
    // Appends whole records (recordBytes, cardRecord, one after the other) in one write and
    // applies them: all of them, or none when one fails. They are sealed into the chain here.
    DtmResult append(std::string records);
    // Flushes the file's data to the medium, whoever appended it, and has a slot say the valid
    // end is durable when that succeeded.
    DtmResult syncRecords();
    // Where a flush of the box file failed and so did the rewrite after it, as this process
    // was told (the kernel tells one) or, askFile, as a capped slot tells another: writes the
    // box anew from the state (a collection, flushed, renamed, the folder flushed); so where the
    // records after a bad one could not be followed. DTM_ERR_IO (a broken walk: the collection's
    // failure) until that succeeds: no change goes after records the medium may lack.
    DtmResult replaceFailedFile(bool askFile);
    // Whether another process's flush may still fail and cap the slots: records read from the
    // file lie past what is known to be on the medium. Its flush covers its own appends, made
    // under the lock and so read here before this process appends; once they are known to be
    // on the medium no flush of theirs can fail, and an append needs no read of the slots.
    bool othersMayCap() const;
    // Reads the slots of the file's header anew.
    void readSlots();
    // Takes the slots as read, none past a capped one believed.
    void takeSlots(const DurableSlots &slots);
    // The end a capped slot says the file is durable only to (a flush past it failed, and the
    // file is replaced at its next change); UINT64_MAX: none.
    uint64_t cappedEnd() const;
    // Whether a slot says the records end at end with that chain value.
    bool slotMet(uint64_t end, uint32_t chain) const;
    // Where the record headers from off (chain: the value there) lead, each checked, a bad one
    // passed where the headers after it tell its end: it stops at to or past it, at a header
    // that cannot be passed, or at the end a slot meets.
    ChainPlace followChain(uint64_t off, uint32_t chain, uint64_t to) const;
    // The farthest end a slot claims within the file of fileSize bytes, met or not; 0: none.
    uint64_t claimedEnd(uint64_t fileSize) const;
    // Whether the file is known durable up to from (chain: the value there), or past it, as the
    // records that follow lead to a slot's end and chain value.
    bool durableThrough(uint64_t from, uint32_t chain, uint64_t to);
    // slotMet() as the reader asks it.
    std::function<bool(uint64_t, uint32_t)> slotMetHere() const;
    // Whether the record at off that failed, the records going on at next, is damage rather than
    // the end of the box.
    bool isDamage(uint64_t off, const ChainPlace &next, uint64_t to);
    // Takes the record from off to next that failed as damage: the card it names is damaged,
    // else the box. trusted: its header's first 12 bytes are as written.
    DtmResult applyDamaged(const char *header, bool trusted, uint64_t off, uint64_t next);
    // The card a failed record names through bytes that checked (trusted: its header's first 12
    // bytes; from kNamingBoxVersion the card there, before it a payload that checked); 0: none.
    uint16_t damagedCard(const char *header, bool trusted, const std::string &payload) const;
    // Card id reads damaged from the record (its payload at place) on, which is added to the
    // card's records (or is its first): none of those is replaced.
    void markDamaged(uint16_t id, const RecordPlace &place);
    DtmResult applyKept(ByteReader &r, const RecordPlace &place);
    // Appends to file the kept records of a card that reads damaged: its records' bytes as they
    // are (a kept record's after its id), its last version that checked and every record after
    // it, in their order, in as many records as they need.
    DtmResult keepCard(uint16_t id, std::string &file);
    // Where the records of card id (of the card a slot holds) lie: its record, then its patches
    // and damaged records.
    std::vector<RecordPlace> placesOf(uint16_t id);
    static std::vector<RecordPlace> placesIn(const Slot &slot);
    // Appends the bytes of the damage that names no card, as they are, to the file beside the
    // box (kDamagedSuffix), flushed.
    DtmResult moveNamelessDamage();
    // Whether the record header before a payload at place is the one of kind of card id it was
    // taken from (a directory stands for the records it describes: the card's read checks it).
    bool headerFits(const char *header, uint8_t kind, uint16_t id, const RecordPlace &place) const;
    // Decodes a card's record (its header, then the payload), checked, and its patches into the
    // cache.
    DtmResult decode(uint16_t id, const char *record);
    // The patch record of the items in which card differs from old; empty when it is better
    // written whole.
    std::string patchPayload(uint16_t id, const Card &old, const Card &card) const;
    void closeFile();
    void changed(uint16_t id);
    // After changed(): the card this process wrote is in memory.
    void written(uint16_t id);
    // Has the category index follow the cards this process writes.
    void keepCategoriesLive();
    // Keeps the count of ordinary cards as a card comes (change 1) or goes (-1).
    void countCard(uint16_t id, int change);

    // Writes the directory that lets the next open skip the records, when it is out of date.
    void saveDirectory();
    // Whether saveDirectory() would write.
    bool directoryStale() const;
    // Removes what writers that died left of the store's files in the box's folder (their
    // temporary copies), once a process, as the box is first read.
    void sweepLeftovers();

    std::string m_path;
    int m_fd = -1;
    const std::shared_ptr<FlushState> m_flushState; // shared with the flushes due
    LockFile m_lock;
    uint64_t m_seenCounter = 0;  // the shared counter at the last refresh
    uint64_t m_seenGeneration = 0; // and the lock's generation of counters
    int64_t m_freshUntil = 0;    // the coarse time until which the last look at the file holds
    bool m_leftoversRemoved = false;
    bool m_nameTaken = false; // see nameTakenElsewhere()
    bool m_dirty = false;     // appended since the last flush
    bool m_wrote = false;     // appended since the box was last let go
    int64_t m_flushedBy = 0;  // the flush thread covers writes until then
    bool m_loaded = false;
    uint64_t m_loadCount = 0;
    unsigned long m_dev = 0;
    unsigned long m_ino = 0;
    uint64_t m_validEnd = 0; // end of the last good record
    uint64_t m_readEnd = 0;  // end of the records read from the file rather than appended here
    uint64_t m_seenSize = 0; // file size when last replayed
    int64_t m_mtime = 0;     // and its modification time
    int64_t m_knownUntil = 0; // the real time the changes read or made are known until, when
                              // they came after the last look at the times; 0: none
    int64_t m_timesTick = 0;  // the coarse clock at the last look at the times
    bool m_tornTail = false;  // bytes after m_validEnd are an interrupted append
    uint32_t m_version = 0;    // of the box file
    bool m_upgradeTried = false; // the first change of a box of an earlier version collected it
    bool m_chained = false;    // the records' checksums form a chain (kChainedBoxVersion)
    bool m_slotted = false;    // the header has durable-end slots (kSlottedBoxVersion)
    uint64_t m_recordsStart = kHeaderSize;
    uint32_t m_firstChain = 0; // the chain value before the first record (0: no chain)
    uint32_t m_chain = 0;      // and at m_validEnd
    uint64_t m_tailAt = 0;     // the last record's header, which tells the file's bytes before
    std::string m_tail;        // it and the chain there: as read there; empty: not known
    DurableSlots m_slots; // as last read
    uint64_t m_durableEnd = 0; // what this process knows is on the medium
    unsigned m_damagedRecords = 0; // bad records below the durable end, taken as damage (a kept
                                   // record checks: it is none)
    struct FileRange
    {
        uint64_t offset;
        uint64_t length;
    };
    std::vector<FileRange> m_namelessDamage; // the bytes of those that name no card (and of the
                                             // kept records of no card earlier versions wrote)
    bool m_walkBroken = false;     // the records after one of them could not be followed

    uint64_t m_epoch = 0;
    uint32_t m_appId = 0;
    std::string m_language;
    ItemTable m_items;
    // Names found in m_items, as given, with their index there; cleared whenever m_items changes.
    struct FoundItem
    {
        uint32_t name = 0;
        int16_t index = -1;
    };
    mutable std::array<FoundItem, 16> m_foundItems{};
    mutable unsigned m_nextFound = 0;
    uint32_t m_syncId = 1;
    uint16_t m_cursor = 1;
    uint32_t m_nextSerial = 1;
    uint64_t m_garbage = 0;
    std::vector<std::string> m_registry;
    static constexpr uint16_t kPresent = 0x100;
    mutable std::vector<std::unique_ptr<Chunk>> m_chunks;
    size_t m_chunkCount = 0;             // chunks there are, read or not
    int m_directoryFd = -1;              // the directory the unread chunks come from
    std::vector<ChunkPlace> m_directory; // its chunks
    uint64_t m_directoryEnd = 0;         // the end of the box file it describes; 0: none
    bool m_directoryCurrent = false;     // it need not be written anew (it holds the card
                                         // count and, in a box with the chain, the last
                                         // record's header)
    mutable int m_onlyChunk = -1;        // a replay that rebuilds one chunk applies only its cards
    mutable bool m_allDecoded = true;    // every present card is decoded
    static constexpr unsigned kSingleReads = 512;
    unsigned m_singleReads = 0;          // cards read one by one since the state was loaded
    mutable int64_t m_cardCount = 0; // ordinary cards; -1: to be counted from the chunks
    std::vector<BoxCache *> m_caches;
    CategoryIndex m_categories;
    uint64_t m_categoriesSought = 0; // the load whose writes looked for the category sets
    int m_holders = 0;               // handles open on the box
};

// Holds a box's lock for a scope and refreshes the box; a reader of a box that is current()
// takes no lock, nobody having changed it.
class BoxLock
{
public:
    // Whether a reader of the box may go without the lock and without a look at its files, at
    // the coarse time now (coarseMilliseconds): the one rule for every call that skips the lock.
    // Every write of the box's files is made under the exclusive lock and moves the counter,
    // which still holds what the last refresh saw, and is the counter of the file read; and that
    // refresh looked at the box file recently enough for changes made without the library.
    static bool needless(const Box &box, int64_t now) { return box.current(now); }
    BoxLock(Box &box, bool exclusive);
    ~BoxLock();
    BoxLock(const BoxLock &) = delete;
    BoxLock &operator=(const BoxLock &) = delete;
    // The result of locking and refreshing.
    DtmResult result() const { return m_result; }
    // Whether the call's name named the file of another box of the process (the result is then
    // DTM_ERR_BUSY): the caller finds that box by the name and locks it instead.
    bool moved() const { return m_moved; }

private:
    Box &m_box;
    bool m_locked = false;
    bool m_moved = false;
    DtmResult m_result;
};

} // namespace pdtm

#endif
