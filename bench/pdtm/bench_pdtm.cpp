// The record store under address-book-like load: create, open, walk, sort, count, search.
// Each benchmark reports cards per second for boxes of 10,000 and 65,000 cards (a box holds at most 65,279: ids are 16-bit).
#include <pdtm/pdtm.h>

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const char *const kItems[] = {"FULL", "CPNY", "TEL1", "MAL1", "HSTR", "MEM1"};
constexpr int kTextItems = 6;

std::string boxPath(int n)
{
    return "F0:BENCH" + std::to_string(n) + ".BOX";
}

std::string indexPath(int n)
{
    return "F0:BENCH" + std::to_string(n) + ".IDX";
}

void writeText(DtmHandle h, unsigned short id, const char *name, const std::string &text)
{
    DtmCardRef ref{id, {name[0], name[1], name[2], name[3]}};
    _CardWrite(h, &ref, text.data(), text.size());
}

// One new card through the work card, as the access object makes it.
unsigned short addContact(DtmHandle h, int i)
{
    unsigned short work = DTM_CARD_WORK;
    _CardDelete(h, DTM_CARD_WORK);
    _CardCreate(h, &work);
    const std::string n = std::to_string((i * 7919) % 1000003);
    writeText(h, DTM_CARD_WORK, "FULL", "Person " + n);
    writeText(h, DTM_CARD_WORK, "CPNY", "Company " + std::to_string(i % 997));
    writeText(h, DTM_CARD_WORK, "TEL1", "+81-3-" + n);
    writeText(h, DTM_CARD_WORK, "MAL1", "person" + n + "@example.com");
    writeText(h, DTM_CARD_WORK, "HSTR", std::to_string(i % 300) + " Sakura-dori, Chiyoda");
    writeText(h, DTM_CARD_WORK, "MEM1", "met at conference " + std::to_string(i % 50));
    DtmCardRef ctgr{DTM_CARD_WORK, {'C', 'T', 'G', 'R'}};
    const unsigned char category = (unsigned char)(1 + i % 10);
    _CardWrite(h, &ctgr, &category, 1);
    unsigned short id = 0;
    _CardCopy(h, DTM_CARD_WORK, &id);
    _CardDelete(h, DTM_CARD_WORK);
    return id;
}

void createBox(const std::string &box, const std::string &index)
{
    _BoxDelete(box.c_str());
    _BoxCreate(box.c_str(), 1);
    std::vector<BoxItemRecord> records;
    for (const char *name : kItems) {
        BoxItemRecord r = {};
        r.type = DTM_TYPE_TEXT;
        std::memcpy(r.name, name, 4);
        records.push_back(r);
    }
    BoxItemRecord category = {};
    category.type = DTM_TYPE_CATEGORY;
    std::memcpy(category.name, "CTGR", 4);
    records.push_back(category);
    int added = 0;
    _BoxItemAppend(box.c_str(), records.data(), int(records.size()), &added);
    const DtmHandle h = _BoxOpen(box.c_str());
    _IndexCreate(index.c_str(), DTM_INDEX_LIVE);
    const std::string name = std::string(DtmGetBaseNamePtr(box.c_str())) + std::string(1, '\0');
    _IndexInfoWrite(index.c_str(), DTM_INFO_BOXNAME, name.data(), name.size());
    _IndexUnGroup(index.c_str(), h);
    const std::string sort = std::string("FULL\xFE\x80", 6) + std::string(1, '\0');
    _IndexInfoWrite(index.c_str(), DTM_INFO_SORT, sort.data(), sort.size());
    _BoxClose(h);
}

// A filled box of n cards, made once per size.
void prepare(int n)
{
    static std::map<int, bool> made;
    if (made[n])
        return;
    createBox(boxPath(n), indexPath(n));
    const DtmHandle h = _BoxOpen(boxPath(n).c_str());
    for (int i = 0; i < n; ++i)
        addContact(h, i);
    _BoxClose(h);
    made[n] = true;
}

void BM_Create(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        createBox("F0:CREATE.BOX", "F0:CREATE.IDX");
        const DtmHandle h = _BoxOpen("F0:CREATE.BOX");
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(addContact(h, i));
        state.PauseTiming();
        _BoxClose(h);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_Open(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepare(n);
    for (auto _ : state) {
        // The last close drops the loaded state, so every open reads the box again.
        const DtmHandle h = _BoxOpen(boxPath(n).c_str());
        benchmark::DoNotOptimize(h);
        _BoxClose(h);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Walks the main index, sorted by name, from a fresh open.
void BM_WalkIndex(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepare(n);
    const std::string index = indexPath(n);
    for (auto _ : state) {
        const DtmHandle h = _BoxOpen(boxPath(n).c_str());
        unsigned short pos = DTM_POS_BEFORE_FIRST;
        int seen = 0;
        while (_NextIndexNo(index.c_str(), 0x40, 0, 0, &pos) == DTM_OK) {
            unsigned short id = 0;
            _IndexNoToCardID(index.c_str(), pos, &id);
            ++seen;
        }
        if (seen != n)
            state.SkipWithError("walk missed cards");
        _BoxClose(h);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// A sorted copy of the main index by another text item, as a list view's column sort makes it.
void BM_SortByText(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepare(n);
    const std::string sort = std::string("CPNY\xFE\x80", 6) + std::string(1, '\0');
    const std::string copy = "F0:qpinBEN" + std::to_string(n) + ".tdx";
    for (auto _ : state) {
        const DtmHandle h = _BoxOpen(boxPath(n).c_str());
        _IndexDelete(copy.c_str());
        _IndexCopy(indexPath(n).c_str(), copy.c_str(), 2, sort.data(), sort.size());
        _IndexSort(copy.c_str(), h);
        unsigned short pos = DTM_POS_BEFORE_FIRST;
        _NextIndexNo(copy.c_str(), 0x40, 0, 0, &pos);
        _BoxClose(h);
    }
    _IndexDelete(copy.c_str());
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_CountCategory(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepare(n);
    const std::string exp = std::string("CTGR\xFE\x92\x0C\x03", 8) + std::string(1, '\0');
    const DtmHandle h = _BoxOpen(boxPath(n).c_str());
    for (auto _ : state) {
        unsigned short pos = 0, count = 0;
        _IndexCount(indexPath(n).c_str(), h, exp.data(), 0, 0x40, 0, 0, 0, &pos, &count);
        if (count != n / 10)
            state.SkipWithError("wrong count");
    }
    _BoxClose(h);
    state.SetItemsProcessed(state.iterations() * n);
}

// A "contains" search over every text item that finds nothing, so it reads the whole box.
void BM_SearchContains(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepare(n);
    const std::string exp = std::string("    \xFE\x92\x11", 7) + "no such text" + std::string(1, '\0');
    const DtmHandle h = _BoxOpen(boxPath(n).c_str());
    for (auto _ : state) {
        unsigned short found = 0;
        if (_IndexSearch(indexPath(n).c_str(), h, exp.data(), 0, 0x40, 0, 0, 0, &found) != DTM_ERR_ABSENT)
            state.SkipWithError("search found a card");
    }
    _BoxClose(h);
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Create)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Open)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkIndex)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByText)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountCategory)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchContains)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // A home of its own: the record store lives in $HOME/Applications/dtm.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    ::setenv("HOME", home.path().toLocal8Bit().constData(), 1);
    CheckFINFO();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
