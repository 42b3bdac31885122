// The record list view over address books of 1,000, 10,000 and 65,000 cards: opening it and
// painting its first screen, then scrolling to the end and painting again, with the resident
// memory each adds, against a QTreeWidget filled the usual way (every card's texts read into
// its rows) over the same box in the same run. The list view's first screen should cost the
// same at every size apart from one placeholder row per card; the anchor's grows with the box.
// Usage: bench_pim_views [largest card count, default 65000]
#include <benchcards.h>
#include <benchsupport.h>

#include <oz/ozdblistview.h>
#include <oz/ozpdatamanager.h>

#include <pdtm/pdtm.h>

#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using OzPDtm::OzPDataManager;
using Clock = std::chrono::steady_clock;

const char *const kItems[] = {"FULL", "CPNY", "TEL1"};
constexpr int kRuns = 3;

std::string boxName(int n)
{
    return "F0:VIEWS" + std::to_string(n) + ".BOX";
}

std::string indexName(int n)
{
    return "F0:VIEWS" + std::to_string(n) + ".IDX";
}

// An address book of n cards sorted by name; the box by the access object, the cards straight
// through the library for speed.
bool makeBox(int n)
{
    OzPDtm::OzPDataManagerItemInfo items;
    for (const char *name : kItems)
        items.addTextItem(name, QString::fromLatin1(name));
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("FULL", true, true);
    if (!OzPDataManager::createFile(boxName(n).c_str(), indexName(n).c_str(), 1, true, items, keys,
                                    OzPDtm::OzPDataManagerIndexInfo()))
        return false;
    const DtmHandle h = _BoxOpen(boxName(n).c_str());
    if (!h)
        return false;
    for (int i = 0; i < n; ++i)
        OzBench::addAddressCard(h, i, kItems, std::size(kItems));
    _BoxClose(h);
    return true;
}

struct Figures
{
    double openMs = 0;  // the view made and bound, rows made
    double firstMs = 0; // open plus the first screen painted
    double endMs = 0;   // scrolled to the end and painted
    double memoryMb = 0;
};

double residentMb()
{
    return double(OzBench::memoryStatus("VmRSS")) / (1024.0 * 1024.0);
}

// Shows the view at the device's screen size and paints what it shows.
void paint(QTreeWidget &view)
{
    view.viewport()->repaint();
    QCoreApplication::processEvents();
}

void show(QTreeWidget &view)
{
    view.resize(240, 320);
    view.show();
    QCoreApplication::processEvents();
}

// Times open (making the view and its rows), its first screen and a scroll to the end,
// and the resident memory the view adds.
Figures measure(const std::function<std::unique_ptr<QTreeWidget>()> &open)
{
    Figures f;
    malloc_trim(0);
    const double before = residentMb();
    const auto start = Clock::now();
    const std::unique_ptr<QTreeWidget> view = open();
    f.openMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    show(*view);
    paint(*view);
    f.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    f.endMs = OzBench::millisecondsOf([&] {
        view->scrollToBottom();
        paint(*view);
    });
    f.memoryMb = residentMb() - before;
    return f;
}

std::unique_ptr<QTreeWidget> ours(OzPDataManager &manager)
{
    auto view = std::make_unique<OzDbListView>();
    view->setColumns({OzDbListViewColumn("FULL", QStringLiteral("Name")),
                      OzDbListViewColumn("CPNY", QStringLiteral("Company")),
                      OzDbListViewColumn("TEL1", QStringLiteral("Phone"))});
    view->setDb(&manager);
    return view;
}

// Every card's texts read into the rows, as a list without placeholder rows is filled.
std::unique_ptr<QTreeWidget> anchor(OzPDataManager &manager)
{
    auto view = std::make_unique<QTreeWidget>();
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Company"), QStringLiteral("Phone")});
    QList<QTreeWidgetItem *> rows;
    for (bool more = manager.first(); more; more = manager.next()) {
        QStringList texts;
        for (const char *item : kItems)
            texts.append(manager.readItem(item));
        rows.append(new QTreeWidgetItem(texts));
    }
    view->addTopLevelItems(rows);
    return view;
}

// The run with the median first-screen time.
Figures median(std::vector<Figures> runs)
{
    std::sort(runs.begin(), runs.end(), [](const Figures &a, const Figures &b) { return a.firstMs < b.firstMs; });
    return runs.at(runs.size() / 2);
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(root.path()));
    qputenv("QPEDIR", QFile::encodeName(root.path() + QLatin1String("/qpe")));
    qputenv("OZ_SYSROOT", QFile::encodeName(root.path() + QLatin1String("/sys")));
    QDir().mkpath(root.path() + QLatin1String("/Applications/dtm"));
    QApplication app(argc, argv);
    const int largest = argc > 1 ? std::atoi(argv[1]) : 65000;

    std::printf("%8s  %-6s %9s %9s %9s %10s\n", "cards", "side", "open ms", "first ms", "end ms", "memory MB");
    for (const int n : {1000, 10000, 65000}) {
        if (n > largest)
            break;
        if (!makeBox(n)) {
            std::fprintf(stderr, "cannot make the box of %d cards\n", n);
            return 1;
        }
        OzPDataManager manager(boxName(n).c_str());
        if (!manager.isOpened() || manager.count() != n) {
            std::fprintf(stderr, "the box of %d cards does not open whole\n", n);
            return 1;
        }
        std::vector<Figures> ourRuns;
        std::vector<Figures> anchorRuns;
        for (int run = 0; run < kRuns; ++run) {
            ourRuns.push_back(measure([&] { return ours(manager); }));
            anchorRuns.push_back(measure([&] { return anchor(manager); }));
        }
        const Figures o = median(ourRuns);
        const Figures a = median(anchorRuns);
        std::printf("%8d  %-6s %9.2f %9.2f %9.2f %10.2f\n", n, "ours", o.openMs, o.firstMs, o.endMs, o.memoryMb);
        std::printf("%8d  %-6s %9.2f %9.2f %9.2f %10.2f\n", n, "anchor", a.openMs, a.firstMs, a.endMs, a.memoryMb);
        std::printf("%8d  %-6s %9.3f %9.3f %9.3f %10.3f\n", n, "ratio", ratio(o.openMs, a.openMs),
                    ratio(o.firstMs, a.firstMs), ratio(o.endMs, a.endMs), ratio(o.memoryMb, a.memoryMb));
        // What the first screen costs beyond making the rows: flat across sizes.
        std::printf("%8d  paint of the first screen alone: ours %.2f ms, anchor %.2f ms\n", n,
                    o.firstMs - o.openMs, a.firstMs - a.openMs);
    }
    return 0;
}
