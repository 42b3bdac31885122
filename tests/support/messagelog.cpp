/*
 * Routes Qt's messages into the living logs through one shared handler, capture. The first log
 * installs it and the last one to go puts the earlier handler back, in whatever order the logs
 * end.
 */
#include "messagelog.h"

#include <QList>
#include <QtGlobal>

namespace OzTest {

namespace {

// The logs alive now, innermost last; every line goes to each of them.
QList<QStringList *> &activeLogs()
{
    static QList<QStringList *> logs;
    return logs;
}

QtMessageHandler &previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    for (QStringList *lines : std::as_const(activeLogs()))
        lines->append(message);
    if (type != QtDebugMsg && previousHandler())
        previousHandler()(type, context, message);
}

} // namespace

MessageLog::MessageLog()
{
    // A nested log must not install again: qInstallMessageHandler would return capture as the
    // earlier handler, and capture would then call itself without end on a warning.
    if (activeLogs().isEmpty())
        previousHandler() = qInstallMessageHandler(capture);
    activeLogs().append(&m_lines);
}

MessageLog::~MessageLog()
{
    activeLogs().removeAll(&m_lines);
    if (activeLogs().isEmpty())
        qInstallMessageHandler(previousHandler());
}

const QStringList &MessageLog::lines() const
{
    return m_lines;
}

int MessageLog::count(const QString &line) const
{
    return int(m_lines.count(line));
}

bool MessageLog::contains(const QString &text) const
{
    for (const QString &line : m_lines) {
        if (line.contains(text))
            return true;
    }
    return false;
}

void MessageLog::clear()
{
    m_lines.clear();
}

} // namespace OzTest
