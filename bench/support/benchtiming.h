#ifndef OZBENCH_BENCHTIMING_H
#define OZBENCH_BENCHTIMING_H

#include <QString>

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace OzBench {

// The console table, keeping each run's time so that a benchmark can print ratios of its own
// side against its anchor from the same run afterwards.
class TimesReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override;

    // Milliseconds of the run named exactly so, or of the first whose name goes on after it
    // with "/"; 0 when none ran.
    double find(const std::string &name) const;

private:
    std::map<std::string, double> m_milliseconds;
};

// Runs the benchmarks the command line selects with a TimesReporter, then hands the reporter
// to print for the figures taken from the run. Returns main's exit code.
int runAndPrint(int &argc, char **argv, const std::function<void(const TimesReporter &)> &print);

// Seconds Qt's own (non-native) QFileDialog, opened on start, takes from being pointed at
// folder until its model has loaded it; the rows it then lists go to rows. Negative when the
// dialog has no file system model.
double fileDialogListingSeconds(const QString &start, const QString &folder, int *rows);

// The body of a benchmark of that listing with manual time: each iteration's seconds, and an
// error when the dialog lists other than expected rows.
void runFileDialogListing(benchmark::State &state, const QString &start, const QString &folder, int expected);

} // namespace OzBench

#endif
