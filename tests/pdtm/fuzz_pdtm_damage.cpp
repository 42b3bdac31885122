// libFuzzer target for what the record store makes of damage, with its checksums as they are: the
// input describes a workload of calls (cards written, retitled and deleted, closes, collections)
// and a few damages of the box file it leaves. The library writes and seals the records and the
// slots itself, so every record the input does not damage checks; the damaged file then meets the
// replay's choice between damage and an interrupted append.
// It checks what holds whatever the damage: a card that reads holds bytes written to it; a card
// whose records all lie before the first damaged byte reads as written (or, deleted, as absent or
// damaged); no writer cuts the file below the end a slot claims; and a card written after the
// damage reads back.
#include "fuzzhome.h"
#include "record_p.h"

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

[[noreturn]] void violated(const char *what, unsigned id)
{
    std::fprintf(stderr, "invariant broken: %s (card %u)\n", what, id);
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

// Damages bytes; returns the first damaged byte past the slots (the file's size when none).
uint64_t damage(FuzzedDataProvider &in, std::string &bytes)
{
    uint64_t first = bytes.size();
    for (int n = in.ConsumeIntegralInRange(1, 3); n > 0 && !bytes.empty(); --n) {
        const size_t at = in.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1);
        size_t end = at + 1;
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0:
            bytes[at] = char(bytes[at] ^ in.ConsumeIntegralInRange(1, 255));
            break;
        case 1:
            end = std::min(bytes.size(), at + in.ConsumeIntegralInRange<size_t>(1, 64));
            std::fill(bytes.begin() + long(at), bytes.begin() + long(end), '\0');
            break;
        default:
            bytes.resize(at);
            end = at;
            break;
        }
        // A damaged slot claims less and reaches no card: the records after it count.
        const bool slotsOnly = at >= pdtm::kHeaderSize && end <= pdtm::kSlottedHeaderSize && end > at;
        if (!slotsOnly)
            first = std::min<uint64_t>(first, at);
    }
    return first;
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
    const uint64_t firstDamage = damage(in, bytes);
    replaceFile(boxPath(), bytes);
    if (!keepDirectory)
        ::unlink((boxPath() + ".dir").c_str());
    _DTMFileCheckLevel(kBox, 255);
    checkCards(w, firstDamage);
    // A writer after the damage: it cuts nothing a slot claims, and its card is there.
    const uint64_t claimed = claimedEnd(bytes);
    const DtmHandle writer = _BoxOpen(kBox);
    if (!writer)
        return 0;
    unsigned short id = 0;
    const std::string title = "written after";
    DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
    bool written = _CardCreate(writer, &id) == DTM_OK;
    ref.id = id;
    written = written && _CardWrite(writer, &ref, title.data(), title.size()) == DTM_OK;
    written = _BoxClose(writer) == DTM_OK && written;
    if (sizeOf(boxPath()) < claimed)
        violated("a writer cut the file below a slot's end", id);
    if (written) {
        const DtmHandle again = _BoxOpen(kBox);
        DtmResult r = DTM_OK;
        if (!again || readTitle(again, id, r) != title)
            violated("a card written after the damage is not there", id);
        _BoxClose(again);
    }
    return 0;
}
