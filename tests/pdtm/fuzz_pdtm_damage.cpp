// libFuzzer target for what the record store makes of damage, with its checksums as they are: the
// input describes a workload of calls (cards written, retitled and deleted, closes, collections)
// and a few damages of the box file it leaves. The library writes and seals the records and the
// slots itself, so every record the input does not damage checks; the damaged file then meets the
// replay's choice between damage and an interrupted append.
// The box is met in this version's format or as format 3 or 4 wrote it; after the damage a
// collection may run, and the first writer's flushes may fail (EIO) once or twice.
// It checks what holds whatever the damage: a card that reads holds bytes written to it; a card
// whose records all lie before the first damaged byte reads as written (or, deleted, as absent or
// damaged); a card no damaged byte reaches reads what it read before the damage, never damaged,
// and so after a collection and a writer (where the records cannot be followed past the damage,
// a card with records past it may read damaged or a version it had, and once the box is written
// anew nothing, its bytes beside the box); the box (its header whole) opens, takes a change and a
// collection; no writer cuts the file below the end a slot claims; and a card written after the
// damage reads back.
#include "earlierformats.h"
#include "fuzzhome.h"
#include "record_p.h"
#include "syncwatch.h"

#include <pdtm/pdtm.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string g_folder;
constexpr const char *kBox = "F0:D.BOX";
constexpr unsigned kMostCards = 12;

std::string boxPath()
{
    return g_folder + "/D.BOX";
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void replaceFile(const std::string &path, const std::string &bytes)
{
    const std::string temp = path + ".tmp";
    std::ofstream(temp, std::ios::binary | std::ios::trunc) << bytes;
    ::rename(temp.c_str(), path.c_str());
}

uint64_t sizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

ino_t inodeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string g_input; // what the input asked for, told when an invariant breaks

[[noreturn]] void violated(const char *what, unsigned id)
{
    std::fprintf(stderr, "invariant broken: %s (card %u)\n%s", what, id, g_input.c_str());
    std::abort();
}

// What the calls made of each card, told by the calls, not by the library.
struct Card
{
    std::set<std::string> held; // every title it had
    std::string title;          // the last one
    bool present = false;
    uint64_t recordsEnd = 0; // the box file's size after the last call that wrote of it
};

struct Workload
{
    std::map<unsigned short, Card> cards;
};

std::string readTitle(DtmHandle h, unsigned short id, DtmResult &r)
{
    DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
    char buf[64];
    unsigned long length = sizeof buf;
    r = _CardRead(h, &ref, buf, &length);
    return r == DTM_OK || r == DTM_HAS_DATA ? std::string(buf, std::min<unsigned long>(length, sizeof buf)) : std::string();
}

void writeTitle(DtmHandle h, unsigned short id, const std::string &title)
{
    DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
    _CardWrite(h, &ref, title.data(), title.size());
}

// Runs the input's calls on a new box; the handle stays open, as a cut would find it.
DtmHandle run(FuzzedDataProvider &in, Workload &w)
{
    if (_BoxCreate(kBox, 1) != DTM_OK)
        std::abort();
    BoxItemRecord item{};
    item.type = DTM_TYPE_TEXT;
    std::copy_n("TITL", 4, item.name);
    int added = 0;
    _BoxItemAppend(kBox, &item, 1, &added);
    DtmHandle h = _BoxOpen(kBox);
    const auto wrote = [&w](unsigned short id) { w.cards[id].recordsEnd = sizeOf(boxPath()); };
    for (int calls = in.ConsumeIntegralInRange(1, 24); calls > 0 && h && in.remaining_bytes() > 0; --calls) {
        const unsigned short id = in.ConsumeIntegralInRange<unsigned short>(1, kMostCards);
        Card &card = w.cards[id];
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: { // a title, the card made first where there is none
            unsigned short made = id;
            if (!card.present && _CardCreate(h, &made) == DTM_OK) {
                card.present = true;
                card.title.clear();
                card.held.insert(std::string());
            }
            if (!card.present)
                break;
            const std::string title = in.ConsumeRandomLengthString(40);
            writeTitle(h, id, title);
            card.title = title;
            card.held.insert(title);
            wrote(id);
            break;
        }
        case 1:
            if (card.present && _CardDelete(h, id) == DTM_OK) {
                card.present = false;
                wrote(id);
            }
            break;
        case 2: // a close, whose flush has a slot say the end, and an open
            _BoxClose(h);
            h = _BoxOpen(kBox);
            break;
        case 3: // a collection writes every card anew
            if (_BoxGarbageCollect(kBox) == DTM_OK) {
                for (auto &entry : w.cards)
                    entry.second.recordsEnd = sizeOf(boxPath());
            }
            break;
        default:
            DtmUpdateSyncId(h);
            break;
        }
    }
    return h;
}

// One damage of a file: a byte flipped, a range zeroed, or the file cut at a byte.
struct Damage
{
    enum { Flip, Zeros, Cut } what;
    size_t at; // taken modulo the size of the file damaged
    int mask;  // a flip's bits
    size_t length; // a range's
};

// The damages an input asks for, told for a file of size bytes.
std::vector<Damage> damagePlan(FuzzedDataProvider &in, size_t size)
{
    std::vector<Damage> plan;
    for (int n = in.ConsumeIntegralInRange(1, 3); n > 0 && size > 0; --n) {
        Damage d{Damage::Cut, in.ConsumeIntegralInRange<size_t>(0, size - 1), 0, 0};
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            d.what = Damage::Flip;
            d.mask = in.ConsumeIntegralInRange(1, 255);
            break;
        case 1:
            d.what = Damage::Zeros;
            d.length = in.ConsumeIntegralInRange<size_t>(1, 64);
            break;
        default:
            break;
        }
        plan.push_back(d);
    }
    return plan;
}

uint64_t claimedEnd(const std::string &bytes);

// What the damage reached of the records of the file as it was: those a damaged byte is in, and
// those past both the first damaged byte and the end a slot claims (an append a cut may have
// interrupted, which the next writer may cut off).
struct Reached
{
    uint64_t first = UINT64_MAX;   // the first damaged byte past the slots
    std::set<unsigned short> cards; // cards of a card's record a damaged byte is in
    bool items = false;             // an item table (or one past the first damaged byte)
    bool deletion = false;          // a deletion: its cards may come back
    bool header = false;            // the file's header: the box need not open
    // Of each card with records past the first damaged byte, the last one's bytes: where the
    // records cannot be followed past the damage, the card may read damaged, an earlier version,
    // or, once the box is written anew, nothing, its record's bytes then beside the box.
    std::map<unsigned short, std::string> past;
    bool pastDeletion = false; // a deletion among them: its cards may come back
    bool unfollowed = false;   // the records could not be followed past the damage, at some open
};

// Damages bytes as planned; returns what it reached of their records.
Reached damage(const std::vector<Damage> &plan, std::string &bytes)
{
    const std::string before = bytes;
    Reached reached;
    std::vector<std::pair<size_t, size_t>> ranges;
    for (const Damage &d : plan) {
        if (bytes.empty())
            break;
        const size_t at = d.at % bytes.size();
        size_t end = at + 1;
        switch (d.what) {
        case Damage::Flip:
            bytes[at] = char(bytes[at] ^ d.mask);
            break;
        case Damage::Zeros:
            end = std::min(bytes.size(), at + d.length);
            std::fill(bytes.begin() + long(at), bytes.begin() + long(end), '\0');
            break;
        case Damage::Cut:
            end = before.size();
            bytes.resize(at);
            break;
        }
        ranges.push_back({at, end});
        // The header, or a cut through the slots of a file that has them, leaves no box.
        const bool slotted = loadNumber(before, 8, 4) >= pdtm::kSlottedBoxVersion;
        reached.header = reached.header || at < pdtm::kHeaderSize
            || (d.what == Damage::Cut && slotted && at < pdtm::kSlottedHeaderSize);
        // A damaged slot claims less and reaches no card: the records after it count.
        const bool slotsOnly = loadNumber(before, 8, 4) >= pdtm::kSlottedBoxVersion && at >= pdtm::kHeaderSize
            && end <= pdtm::kSlottedHeaderSize;
        if (!slotsOnly)
            reached.first = std::min<uint64_t>(reached.first, at);
    }
    const uint64_t durable = std::max(claimedEnd(bytes), reached.first);
    for (size_t at = firstRecord(before); at + pdtm::kRecordHeaderSize <= before.size();
         at += pdtm::kRecordHeaderSize + loadNumber(before, at, 4)) {
        const size_t end = at + pdtm::kRecordHeaderSize + loadNumber(before, at, 4);
        const uint8_t kind = uint8_t(before[at + 4]);
        if (end > durable)
            ranges.push_back({at, end});
        if (at >= reached.first && pdtm::isCardKind(kind) && end >= at + pdtm::kRecordHeaderSize + 2)
            reached.past[(unsigned short)loadNumber(before, at + pdtm::kRecordHeaderSize, 2)] = before.substr(at, end - at);
        reached.pastDeletion = reached.pastDeletion || (at >= reached.first && kind == pdtm::RecordDelete);
        // Not followed, it leaves the box without the items it added.
        reached.items = reached.items || (at >= reached.first && kind == pdtm::RecordItems);
        for (const auto &[from, to] : ranges) {
            if (from >= end || to <= at)
                continue;
            if (pdtm::isCardKind(kind) && end >= at + pdtm::kRecordHeaderSize + 2)
                reached.cards.insert((unsigned short)loadNumber(before, at + pdtm::kRecordHeaderSize, 2));
            reached.items = reached.items || kind == pdtm::RecordItems;
            reached.deletion = reached.deletion || kind == pdtm::RecordDelete;
        }
    }
    return reached;
}

// The farthest end a slot of the file claims within it; 0: none.
uint64_t claimedEnd(const std::string &bytes)
{
    uint32_t version = 0;
    const auto *p = reinterpret_cast<const uint8_t *>(bytes.data());
    if (bytes.size() < pdtm::kSlottedHeaderSize
        || pdtm::parseHeader(p, bytes.size(), nullptr, nullptr, nullptr, &version) != DTM_OK
        || version < pdtm::kSlottedBoxVersion)
        return 0;
    uint64_t end = 0;
    for (const pdtm::DurableSlot &slot : pdtm::parseSlots(p + pdtm::kHeaderSize, pdtm::headerChain(bytes.data()))) {
        if (slot.end <= bytes.size())
            end = std::max(end, slot.end);
    }
    return end;
}

// What each card reads, by id: its title, or the code.
using Reads = std::map<unsigned short, std::pair<DtmResult, std::string>>;

Reads readAll(DtmHandle h)
{
    Reads reads;
    for (unsigned short id = 1; id <= kMostCards; ++id) {
        DtmResult r = DTM_OK;
        const std::string title = readTitle(h, id, r);
        reads[id] = {r == DTM_HAS_DATA ? DTM_OK : r, title};
    }
    return reads;
}

bool isRead(DtmResult r)
{
    return r == DTM_OK || r == DTM_HAS_DATA;
}

// A card the damage did not reach reads what it read before (its item table damaged, it may
// answer that the item is not there), never damaged; a card that came back after a damaged
// deletion holds a title it had.
// The card written after the damage (added) is not looked at.
void checkUnreached(const char *when, const Workload &w, const Reads &before, Reached &reached, DtmHandle h,
                    unsigned short added = 0)
{
    // A card never made reads damaged only where the records cannot be followed (a directory may
    // follow them at one open and not at the next); once they could not, a card past the damage
    // may have gone beside the box.
    DtmResult probe = DTM_OK;
    readTitle(h, kMostCards + 1, probe);
    reached.unfollowed = reached.unfollowed || probe == DTM_ERR_DAMAGED;
    for (const auto &[id, read] : readAll(h)) {
        if (id == added || reached.cards.count(id))
            continue;
        const auto &[was, title] = before.at(id);
        const auto &[r, now] = read;
        const bool same = r == was && (!isRead(r) || now == title);
        const bool noItem = reached.items && r == DTM_ERR_NOITEM;
        const auto it = w.cards.find(id);
        const bool back = (reached.deletion || (reached.unfollowed && reached.pastDeletion)) && was == DTM_ERR_ABSENT && isRead(r) && it != w.cards.end()
            && it->second.held.count(now);
        // A card that held nothing may read damaged where the records after the damage cannot be
        // followed: the box cannot tell it from one of theirs, and no bytes of it are lost.
        const bool unfollowed = was == DTM_ERR_ABSENT && r == DTM_ERR_DAMAGED;
        const auto past = reached.past.find(id);
        const bool pastDamage = reached.unfollowed && past != reached.past.end() && it != w.cards.end()
            && (r == DTM_ERR_DAMAGED || (isRead(r) && it->second.held.count(now))
                || (r == DTM_ERR_ABSENT && fileBytes(boxPath() + ".damaged").find(past->second) != std::string::npos));
        if (!same && !noItem && !back && !unfollowed && !pastDamage) {
            std::fprintf(stderr, "%s: read %d \"%s\", before the damage %d \"%s\"\n", when, r, now.c_str(), was,
                         title.c_str());
            violated("a card the damage does not reach reads otherwise than before it", id);
        }
    }
}

void checkCards(const Workload &w, uint64_t firstDamage)
{
    const DtmHandle h = _BoxOpen(kBox);
    if (!h)
        return;
    for (unsigned short id = 1; id <= kMostCards; ++id) {
        DtmResult r = DTM_OK;
        const std::string title = readTitle(h, id, r);
        const auto it = w.cards.find(id);
        const bool read = r == DTM_OK || r == DTM_HAS_DATA;
        if (read && (it == w.cards.end() || !it->second.held.count(title)))
            violated("a card reads bytes never written to it", id);
        if (it == w.cards.end() || it->second.recordsEnd == 0 || it->second.recordsEnd > firstDamage)
            continue;
        // Where the records after the damage cannot be followed, a card not met before it may
        // have been made again past it: it reads damaged rather than absent.
        if (it->second.present ? !read || title != it->second.title : r != DTM_ERR_ABSENT && r != DTM_ERR_DAMAGED)
            violated("a card whose records the damage does not reach reads otherwise", id);
    }
    _BoxClose(h);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_folder = makeFuzzHome("pdtmdamage");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    for (const char *suffix : {"", ".dir"})
        ::unlink((boxPath() + suffix).c_str());
    Workload w;
    const DtmHandle h = run(in, w);
    const bool keepDirectory = in.ConsumeBool();
    std::string bytes = fileBytes(boxPath());
    _BoxClose(h); // its directory describes the bytes taken
    const std::vector<Damage> plan = damagePlan(in, bytes.size());
    // Taken last, so that an input without them is one of this version's format, undisturbed.
    static constexpr uint32_t kFormats[] = {pdtm::kBoxVersion, 4, 3};
    const uint32_t format = kFormats[in.ConsumeIntegralInRange(0, 2)];
    const bool collect = in.ConsumeBool();
    const int failedFlushes = in.ConsumeIntegralInRange(0, 2);
    g_input = "format " + std::to_string(format) + ", " + std::to_string(bytes.size()) + " bytes, directory "
        + std::to_string(keepDirectory) + ", collection " + std::to_string(collect) + ", failed flushes "
        + std::to_string(failedFlushes) + "\n";
    for (const Damage &d : plan)
        g_input += "damage " + std::to_string(int(d.what)) + " at " + std::to_string(d.at) + " mask "
            + std::to_string(d.mask) + " length " + std::to_string(d.length) + "\n";
    if (format != pdtm::kBoxVersion) {
        // The box as that format wrote it, with the directory this version writes of it.
        bytes = asVersion(bytes, format);
        ::unlink((boxPath() + ".dir").c_str());
        replaceFile(boxPath(), bytes);
        _BoxClose(_BoxOpen(kBox));
    }
    Reads before;
    if (const DtmHandle reader = _BoxOpen(kBox)) {
        before = readAll(reader);
        _BoxClose(reader);
    }
    Reached reached = damage(plan, bytes);
    replaceFile(boxPath(), bytes);
    if (!keepDirectory)
        ::unlink((boxPath() + ".dir").c_str());
    _DTMFileCheckLevel(kBox, 255);
    // The workload's ends are offsets of this version's file; format 3 has no slots.
    checkCards(w, reached.first == UINT64_MAX ? UINT64_MAX : reached.first + pdtm::kSlottedHeaderSize - pdtm::recordsStart(format));
    if (reached.header)
        return 0; // no box, or another one: nothing of it need hold
    unsigned short id = 0;
    const auto checkBox = [&](const char *when) {
        const DtmHandle reader = _BoxOpen(kBox);
        if (!reader)
            violated("the damaged box does not open", 0);
        checkUnreached(when, w, before, reached, reader, id);
        _BoxClose(reader);
    };
    checkBox("met");
    if (collect) {
        if (const DtmResult r = _BoxGarbageCollect(kBox); r != DTM_OK) {
            std::fprintf(stderr, "collection %d\n", r);
            violated("the damaged box takes no collection", 0);
        }
        checkBox("collected");
    }
    // A writer after the damage (and the collection): it cuts nothing a slot claims, and its card
    // is there. (The first change of a box of format 3 or 4 writes it anew in this version's.)
    const std::string current = fileBytes(boxPath());
    const uint64_t claimed = loadNumber(current, 8, 4) >= pdtm::kNamingBoxVersion ? claimedEnd(current) : 0;
    const ino_t file = inodeOf(boxPath());
    if (failedFlushes > 0)
        SyncWatch::fail(SyncWatch::fileAt(boxPath()), SyncWatch::Call::Fdatasync, EIO, failedFlushes);
    const DtmHandle writer = _BoxOpen(kBox);
    if (!writer)
        violated("the damaged box does not open for a writer", 0);
    const std::string title = "written after";
    DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
    const DtmResult created = _CardCreate(writer, &id);
    ref.id = id;
    const DtmResult wrote = created == DTM_OK ? _CardWrite(writer, &ref, title.data(), title.size()) : created;
    const DtmResult closed = _BoxClose(writer);
    SyncWatch::reset();
    // A flush that failed is returned, and nothing else refuses the change.
    const auto refused = [failedFlushes](DtmResult r) { return r != DTM_OK && (failedFlushes == 0 || r != DTM_ERR_IO); };
    // Without its item table the box has no item to write.
    const bool noItem = reached.items && wrote == DTM_ERR_NOITEM;
    if (refused(created) || (refused(wrote) && !noItem) || refused(closed)) {
        std::fprintf(stderr, "create %d, write %d, close %d\n", created, wrote, closed);
        violated("the damaged box takes no change", id);
    }
    const bool written = created == DTM_OK && wrote == DTM_OK && closed == DTM_OK;
    // (A box whose records cannot all be followed is written anew at its first change, what it
    // could not follow moved beside it: the cards' checks below tell what the new file holds.)
    if (inodeOf(boxPath()) == file && sizeOf(boxPath()) < claimed)
        violated("a writer cut the file below a slot's end", id);
    checkBox("changed");
    if (const DtmResult r = _BoxGarbageCollect(kBox); r != DTM_OK) {
        std::fprintf(stderr, "collection %d\n", r);
        violated("the damaged box takes no collection after a change", 0);
    }
    checkBox("changed and collected");
    if (written) {
        const DtmHandle again = _BoxOpen(kBox);
        DtmResult r = DTM_OK;
        if (!again || readTitle(again, id, r) != title)
            violated("a card written after the damage is not there", id);
        _BoxClose(again);
    }
    return 0;
}
