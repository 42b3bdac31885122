// The access object over the record store: count, search, category views and the cursor walk
// through OzPDataManager, each timed in the same iteration as the library calls that do the
// same work on the same box, opening the box included where a list opens it before its first
// screen. Each line reports the access object's time, the library's ("lib_ms") and their ratio
// ("x_lib"); the goal is a ratio of at most 1.5.
#include <benchcards.h>
#include <benchsupport.h>

#include <oz/ozpdatamanager.h>
#include <oz/ozpdatamanagerexpression.h>

#include <pdtm/pdtm.h>

#include <benchmark/benchmark.h>

#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerExpression;

const char *const kTextItems[] = {"FULL", "CPNY", "TEL1", "MAL1", "HSTR", "MEM1"};
constexpr int kCategories = 10;

// "F0:ACCESS<n>.BOX" and its main index "F0:ACCESS<n>.IDX".
std::string accessFile(int n, const char *extension)
{
    return "F0:ACCESS" + std::to_string(n) + extension;
}

std::string accessBox(int n)
{
    return accessFile(n, ".BOX");
}

// An address book of n cards, one category each, made once per size: the box and its main
// index by the access object, the cards straight through the library for speed.
void prepareBox(int n)
{
    static std::map<int, bool> made;
    if (made[n])
        return;
    OzPDtm::OzPDataManagerItemInfo items;
    for (const char *name : kTextItems)
        items.addTextItem(name, QString::fromLatin1(name));
    items.addCategoryItem();
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    OzPDataManager::deleteFile(accessBox(n).c_str());
    OzPDataManager::createFile(accessBox(n).c_str(), accessFile(n, ".IDX").c_str(), 1, true, items, keys,
                               OzPDtm::OzPDataManagerIndexInfo());
    const DtmHandle h = _BoxOpen(accessBox(n).c_str());
    for (int i = 0; i < n; ++i)
        OzBench::addAddressCard(h, i, kTextItems, std::size(kTextItems), (unsigned char)(1 + i % kCategories));
    _BoxClose(h);
    made[n] = true;
}

std::string realIndex(int n)
{
    char real[256] = {};
    FileGetRealPath(real, accessFile(n, ".IDX").c_str());
    return real;
}

// Times ours and the library's work once per iteration; reports ours as the iteration time.
void compare(benchmark::State &state, const std::function<void()> &library, const std::function<void()> &ours)
{
    double libraryTotal = 0;
    double oursTotal = 0;
    for (auto _ : state) {
        libraryTotal += OzBench::millisecondsOf(library);
        const double mine = OzBench::millisecondsOf(ours);
        oursTotal += mine;
        state.SetIterationTime(mine / 1000.0);
    }
    const double iterations = double(state.iterations());
    state.counters["lib_ms"] = libraryTotal / iterations;
    state.counters["x_lib"] = libraryTotal > 0 ? oursTotal / libraryTotal : 0;
}

void BM_AccessCountCategory(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    OzPDataManager manager(accessBox(n).c_str());
    const std::string index = realIndex(n);
    const QByteArray expression = OzPDataManagerExpression::category(3);
    compare(
        state,
        [&] {
            unsigned short pos = 0, count = 0;
            _IndexCount(index.c_str(), manager.boxHandle(), expression.constData(), 0, 0x40, 0, 0, 0, &pos, &count);
            benchmark::DoNotOptimize(count);
        },
        [&] {
            int count = 0;
            if (!manager.count(&count, expression.constData()) || count != n / kCategories)
                state.SkipWithError("wrong count");
        });
}

// A "contains" search over every text item that finds nothing, so it reads every card.
void BM_AccessSearchContains(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    OzPDataManager manager(accessBox(n).c_str());
    const std::string index = realIndex(n);
    const QByteArray expression = OzPDataManagerExpression::text(nullptr, DTM_OP_CONTAINS, QStringLiteral("no such"));
    compare(
        state,
        [&] {
            unsigned short found = 0;
            _IndexSearch(index.c_str(), manager.boxHandle(), expression.constData(), 0, 0x40, 0, 0, 0, &found);
        },
        [&] {
            unsigned long card = 0;
            if (manager.search(&card, expression.constData(), true))
                state.SkipWithError("search found a card");
        });
}

// A category view made afresh and dropped again, against the library calls that build it.
void BM_AccessEnableFilter(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    OzPDataManager manager(accessBox(n).c_str());
    const std::string index = realIndex(n);
    const std::string view = index.substr(0, index.rfind('/') + 1) + "qplxBENCH.tdx";
    const QByteArray expression = OzPDataManagerExpression::category(3);
    const std::string boxName = "ACCESS" + std::to_string(n) + ".BOX";
    const unsigned char grouped = 1;
    compare(
        state,
        [&] {
            _IndexCreate(view.c_str(), DTM_INDEX_STATIC);
            _IndexInfoWriteWithCheck(view.c_str(), DTM_INFO_BOXNAME, boxName.c_str(), boxName.size() + 1);
            _IndexInfoWriteWithCheck(view.c_str(), DTM_INFO_SEARCH, expression.constData(), expression.size());
            _IndexInfoWriteWithCheck(view.c_str(), DTM_INFO_GROUPED, &grouped, 1);
            _IndexGroup(index.c_str(), view.c_str(), manager.boxHandle());
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            _NextIndexNo(view.c_str(), 0x40, 0, 0, &pos);
            _IndexDelete(view.c_str());
        },
        [&] {
            if (!manager.enableFilter(3) || !manager.first())
                state.SkipWithError("no category view");
            manager.disableFilter(true);
        });
}

// Back to a category view made before: a slot switch, no rebuild. Reported on its own.
void BM_AccessEnableFilterAgain(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    OzPDataManager manager(accessBox(n).c_str());
    manager.enableFilter(3);
    manager.enableFilter(4);
    for (auto _ : state) {
        manager.enableFilter(3);
        manager.enableFilter(4);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

// The cursor walk over a view sorted by another text item, from first to last.
void BM_AccessSortedWalk(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    OzPDataManager manager(accessBox(n).c_str());
    if (!manager.sort("CPNY", true)) {
        state.SkipWithError("no sorted view");
        return;
    }
    manager.first(); // the view is sorted on its first read
    const QString view = manager.current1stSortKey();
    benchmark::DoNotOptimize(view);
    std::string path;
    {
        // The sorted view is the newest temporary index of the box.
        char name[256] = {};
        int sticky = 0;
        for (int i = 1; _GetIndexName(accessBox(n).c_str(), i, name, sizeof name, &sticky) == DTM_OK; ++i)
            path = name;
    }
    compare(
        state,
        [&] {
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            int seen = 0;
            while (_NextIndexNo(path.c_str(), 0x40, 0, 0, &pos) == DTM_OK) {
                unsigned short id = 0;
                _IndexNoToCardID(path.c_str(), pos, &id);
                ++seen;
            }
            benchmark::DoNotOptimize(seen);
        },
        [&] {
            int seen = 0;
            for (bool more = manager.first(); more; more = manager.next())
                ++seen;
            if (seen != n)
                state.SkipWithError("walk missed cards");
        });
}

// Opening the box and counting its main index, as a list does before its first screen: the
// access object's own open (its index slots, its item table) against the library's.
void BM_AccessOpenCount(benchmark::State &state)
{
    const int n = int(state.range(0));
    prepareBox(n);
    const std::string index = realIndex(n);
    const char empty[] = {char(DTM_EXP_END)};
    compare(
        state,
        [&] {
            const DtmHandle h = _BoxOpen(accessBox(n).c_str());
            unsigned short pos = 0, count = 0;
            _IndexCount(index.c_str(), h, empty, 0, 0x40, 0, 0, 0, &pos, &count);
            benchmark::DoNotOptimize(count);
            _BoxClose(h);
        },
        [&] {
            OzPDataManager manager(accessBox(n).c_str());
            if (manager.count() != n)
                state.SkipWithError("wrong count");
        });
}

// Opening the box and reading the names of a first screen: 20 lines from the first, by position
// and then card by card.
void BM_AccessOpenFirstScreen(benchmark::State &state)
{
    constexpr int lines = 20;
    const int n = int(state.range(0));
    prepareBox(n);
    const std::string index = realIndex(n);
    compare(
        state,
        [&] {
            const DtmHandle h = _BoxOpen(accessBox(n).c_str());
            unsigned short pos = DTM_POS_BEFORE_FIRST;
            char name[64];
            for (int line = 0; line < lines && _NextIndexNo(index.c_str(), 0x40, 0, 0, &pos) == DTM_OK; ++line) {
                DtmCardRef ref{0, {'F', 'U', 'L', 'L'}};
                _IndexNoToCardID(index.c_str(), pos, &ref.id);
                unsigned long length = sizeof name;
                _CardRead(h, &ref, name, &length);
            }
            _BoxClose(h);
        },
        [&] {
            OzPDataManager manager(accessBox(n).c_str());
            int read = 0;
            for (unsigned long card = manager.cardIdFromNumber(1); card && read < lines; card = manager.nextCard(card)) {
                benchmark::DoNotOptimize(manager.readItem("FULL", card));
                ++read;
            }
            if (read != lines)
                state.SkipWithError("short first screen");
        });
}

BENCHMARK(BM_AccessCountCategory)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AccessSearchContains)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AccessEnableFilter)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AccessEnableFilterAgain)->Arg(10000)->Arg(65000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AccessSortedWalk)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AccessOpenCount)->Arg(1000)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AccessOpenFirstScreen)->Arg(1000)->Arg(10000)->Arg(65000)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
