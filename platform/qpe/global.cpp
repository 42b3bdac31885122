/*
 * Starts programs and asks the task bar over QCop to show or hide the input method. A program name
 * is first resolved to an executable file, then handed with its document to the installed starter
 * or, when there is none, to a detached process.
 */
#include "qpe/global.h"
#include "qpelogging_p.h"

#include "qpe/qcopchannel.h"
#include "qpe/qpeapplication.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace OzPlatform {

namespace {

ProgramStarter &currentStarter()
{
    static ProgramStarter starter;
    return starter;
}

} // namespace

ProgramStarter setProgramStarter(ProgramStarter starter)
{
    // The move leaves the stored function in an unspecified state, so the assignment must follow.
    // Passing an empty starter brings back QProcess.
    ProgramStarter previous = std::move(currentStarter());
    currentStarter() = std::move(starter);
    return previous;
}

} // namespace OzPlatform

namespace {

// The file to run for program: a path as given, a bare name from $QPEDIR/bin or PATH.
QString resolveProgram(const QString &program)
{
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo file(program);
        // A folder or a file without execute permission gives an empty string, which execute()
        // takes as not found.
        return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
    }
    // The install folder comes first, so its program wins over one of the same name in PATH.
    const QString installed = QStandardPaths::findExecutable(program, {QPEApplication::qpeDir() + QLatin1String("bin")});
    return installed.isEmpty() ? QStandardPaths::findExecutable(program) : installed;
}

} // namespace

bool Global::execute(const QString &program, const QString &document)
{
    if (program.isEmpty())
        return false;
    const QString file = resolveProgram(program);
    if (file.isEmpty()) {
        qCWarning(lcQpe, "Global::execute: no program %s", qPrintable(program));
        return false;
    }
    QStringList arguments;
    // A document named "-v" would look like an option; "--" marks the end of options for programs
    // that follow that convention.
    if (document.startsWith(QLatin1Char('-')))
        arguments << QStringLiteral("--");
    if (!document.isEmpty())
        arguments << document;
    if (const OzPlatform::ProgramStarter &starter = OzPlatform::currentStarter())
        return starter(file, arguments);
    return QProcess::startDetached(file, arguments);
}

void Global::showInputMethod()
{
    QCopChannel::send("QPE/TaskBar", "showInputMethod()");
}

void Global::hideInputMethod()
{
    QCopChannel::send("QPE/TaskBar", "hideInputMethod()");
}
