// The postal dictionary engine over the national code list: code-to-address lookups and
// nearest-code steps of 10,000 random codes against a linear scan of the same list in memory,
// ZipInit, and address-to-code searches of 1,000 addresses of the list. Prints both sides and the
// ratio. Usage: bench_postal [national list folder]
#include "postalnationallist.h"

#include <oz/ydic.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Lookups = 10000;
constexpr int MaxRecords = 10;

// The anchor: the list in memory, each code with its listed text, scanned whole for every question.
struct Entry
{
    // The code as a number, so that a scan compares integers. Leading zeros drop out on both
    // sides: 0600000 is stored and asked for as 600000.
    quint32 code;
    QByteArray text;
};

// Writes the matching texts one after another, each with its terminating NUL, and returns how
// many. The pass runs to the end of the list even after MaxRecords hits, so the cost hardly
// depends on where a code stands. out must have room for that many texts.
int scanLookup(const std::vector<Entry> &list, quint32 code, char *out)
{
    int count = 0;
    for (const Entry &entry : list) {
        if (entry.code == code && count < MaxRecords) {
            memcpy(out, entry.text.constData(), std::size_t(entry.text.size()) + 1);
            out += entry.text.size() + 1;
            ++count;
        }
    }
    return count;
}

// Finds the smallest code above the given one in a first pass, then collects its entries with
// scanLookup in a second. With codes 10, 20, 20 and 30, a question for 10 settles on 20 and
// returns 2; one for 30 finds nothing higher and returns 0.
int scanNext(const std::vector<Entry> &list, quint32 code, char *out)
{
    quint32 next = std::numeric_limits<quint32>::max();
    for (const Entry &entry : list) {
        if (entry.code > code && entry.code < next)
            next = entry.code;
    }
    return next == std::numeric_limits<quint32>::max() ? 0 : scanLookup(list, next, out);
}

double microseconds(Clock::duration duration, int count)
{
    return std::chrono::duration<double, std::micro>(duration).count() / count;
}

// Runs step once per code and returns the mean in microseconds. The buffer is allocated before the
// clock starts, and the steps reuse it. Record counts are added to *checksum without resetting it,
// so one sum can span several runs.
template<typename Step>
double timeAll(const std::vector<QByteArray> &codes, Step step, long *checksum)
{
    std::vector<char> out(MaxRecords * 81);
    const auto start = Clock::now();
    for (const QByteArray &code : codes)
        *checksum += step(code, out.data());
    return microseconds(Clock::now() - start, int(codes.size()));
}

void report(const char *what, double ours, double anchor)
{
    printf("%-28s ours %9.2f us   linear scan %9.2f us   ratio %7.0fx\n", what, ours, anchor, anchor / ours);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(OZ_POSTAL_NATIONAL_DIR);
    const QString dictionary = dir + QLatin1String("/yubin02.dat");
    const QList<OzTest::PostalRow> rows = OzTest::readNationalList(dir + QLatin1String("/package/zipdata"));
    // A missing list ends the run with 0, so it counts as skipped, not failed.
    if (rows.isEmpty() || !QFile::exists(dictionary)) {
        printf("bench_postal: no national code list in %s (the postal_national_list target fetches it)\n",
               qPrintable(dir));
        return 0;
    }
    QTemporaryDir root;
    const QString installed = root.path() + QLatin1String(Path_hrom_dic);
    // QFile::copy creates no folders, so the path is made first.
    QDir().mkpath(QFileInfo(installed).absolutePath());
    if (!QFile::copy(dictionary, installed))
        return 1;
    // ZipInit is given no path, so the variable has to name the temporary root before the first
    // call.
    qputenv("OZ_SYSROOT", QFile::encodeName(root.path()));

    std::vector<Entry> list;
    for (const OzTest::PostalRow &row : rows)
        list.push_back({row.code.toUInt(), OzTest::PostalDictionaryWriter::listedText(row)});
    // The fixed seed repeats the same draws on each run over the same list. Rows are drawn, not
    // distinct codes, so a code can come up more than once.
    std::mt19937 random(7);
    std::uniform_int_distribution<qsizetype> pick(0, rows.size() - 1);
    std::vector<QByteArray> codes;
    for (int i = 0; i < Lookups; ++i)
        codes.push_back(rows.at(pick(random)).code);

    ydic_info *dic = nullptr;
    const auto initStart = Clock::now();
    constexpr int Inits = 200;
    // The clock covers the 200 ZipInit calls and the 199 ZipFin calls between them. The dictionary
    // of the last round stays open for the searches below.
    for (int i = 0; i < Inits; ++i) {
        if (dic)
            ZipFin(dic);
        dic = nullptr;
        if (ZipInit(&dic) != 1) {
            printf("bench_postal: ZipInit failed\n");
            return 1;
        }
    }
    const double init = microseconds(Clock::now() - initStart, Inits);

    long ours = 0;
    long anchor = 0;
    const double lookup = timeAll(codes, [dic](const QByteArray &code, char *out) {
        return Zip2AdrSearch(code.constData(), MaxRecords, out, dic);
    }, &ours);
    const double scan = timeAll(codes, [&list](const QByteArray &code, char *out) {
        return scanLookup(list, code.toUInt(), out);
    }, &anchor);
    // Address to code: 1,000 addresses of the list, mean and worst.
    constexpr int Addresses = 1000;
    // Rows without a town are drawn again. The texts are converted here so that encoding stays
    // outside the timing.
    std::vector<QByteArray> addresses;
    while (int(addresses.size()) < Addresses) {
        const OzTest::PostalRow &row = rows.at(pick(random));
        if (!row.town.isEmpty())
            addresses.push_back(OzTest::PostalDictionaryWriter::prefectureName(row.prefecture)
                                + OzTest::PostalDictionaryWriter::jis(row.municipality + row.town));
    }
    double worstAddress = 0;
    const auto addressStart = Clock::now();
    // Each search is timed alone for the worst case, while the outer clock gives the mean, which
    // therefore includes the inner clock reads.
    for (const QByteArray &address : addresses) {
        char codesOut[20 * 8];
        const auto one = Clock::now();
        Adr2ZipSearch(address.constData(), 20, codesOut, dic);
        worstAddress = std::max(worstAddress, microseconds(Clock::now() - one, 1));
    }
    const double addressMean = microseconds(Clock::now() - addressStart, Addresses);

    char near[8];
    const double step = timeAll(codes, [dic, &near](const QByteArray &code, char *out) {
        return Zip2AdrSearchNP(code.constData(), MaxRecords, 0, near, out, dic);
    }, &ours);
    const double scanStep = timeAll(codes, [&list](const QByteArray &code, char *out) {
        return scanNext(list, code.toUInt(), out);
    }, &anchor);
    ZipFin(dic);

    printf("national list: %lld codes, %lld dictionary bytes, %d random codes\n", qlonglong(rows.size()),
           qlonglong(QFileInfo(dictionary).size()), Lookups);
    report("code to address", lookup, scan);
    report("nearest code (next)", step, scanStep);
    printf("%-28s %9.2f us\n", "ZipInit", init);
    printf("%-28s mean %9.2f us   worst %9.2f us (%d addresses)\n", "address to code", addressMean, worstAddress,
           Addresses);
    printf("records found: ours %ld, scan %ld%s\n", ours, anchor, ours == anchor ? "" : "  (DIFFER)");
    printf("goals: lookup < 50 us and >= 100x the scan; ZipInit < 5000 us; address to code < 2000 us mean\n");
    // Both totals cover the lookups and the next-code steps. The goals above are only printed;
    // they do not affect the exit code.
    return ours == anchor ? 0 : 1;
}
