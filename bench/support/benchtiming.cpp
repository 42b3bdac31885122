/*
 * Times Qt's file dialog and keeps each benchmark's time for later comparison. runAndPrint passes
 * one reporter through the whole run, so its map is filled before print looks names up in it. The
 * dialog listing is timed by hand, which keeps building and showing the dialog out of the figure.
 */
#include "benchtiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>

namespace OzBench {

void TimesReporter::ReportRuns(const std::vector<Run> &runs)
{
    for (const Run &run : runs) {
        // Aggregates and failed runs are left out; a repetition under the same name overwrites the
        // earlier time. The value is in the benchmark's own time unit, so it is milliseconds only
        // where that unit is set.
        if (run.run_type == Run::RT_Iteration && !run.error_occurred)
            m_milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
}

double TimesReporter::find(const std::string &name) const
{
    for (const auto &[run, time] : m_milliseconds) {
        // The extra character compared is the "/": "List" finds "List/8" but not "ListAll". The
        // map is in text order, so "List/1000" comes before "List/200".
        if (run == name || run.compare(0, name.size() + 1, name + "/") == 0)
            return time;
    }
    return 0;
}

int runAndPrint(int &argc, char **argv, const std::function<void(const TimesReporter &)> &print)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print(reporter);
    benchmark::Shutdown();
    return 0;
}

double fileDialogListingSeconds(const QString &start, const QString &folder, int *rows)
{
    QFileDialog dialog(nullptr, QString(), start);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.show();
    auto *model = dialog.findChild<QFileSystemModel *>();
    if (!model)
        return -1;
    QEventLoop loop;
    // Connected before setDirectory so the signal cannot be missed; loads of other folders, such
    // as start, are ignored.
    QObject::connect(model, &QFileSystemModel::directoryLoaded, &loop, [&](const QString &path) {
        if (QDir(path) == QDir(folder))
            loop.quit();
    });
    // Ends the wait after 120 seconds if folder never loads; the caller then has only the row
    // count to tell.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    dialog.setDirectory(folder);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    *rows = model->rowCount(model->index(folder));
    return seconds;
}

void runFileDialogListing(benchmark::State &state, const QString &start, const QString &folder, int expected)
{
    for (auto _ : state) {
        int rows = 0;
        const double seconds = fileDialogListingSeconds(start, folder, &rows);
        if (seconds < 0) {
            state.SkipWithError("the dialog has no file system model");
            return;
        }
        state.SetIterationTime(seconds);
        if (rows != expected)
            state.SkipWithError("the dialog did not list the whole folder");
    }
}

} // namespace OzBench
