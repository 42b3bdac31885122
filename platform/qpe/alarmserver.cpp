// The registrations file: "<local moment, ISO 8601>\t<channel>\t<message>\t<data>" a line,
// channel and message percent-encoded; replaced whole under a lock, so that applications
// changing it at once lose nothing.
#include "qpe/alarmserver.h"
#include "qpelogging_p.h"

#include "qpe/ozplatform.h"
#include "qpe/safefile.h"

#include <QDir>
#include <QFile>
#include <QLockFile>

#include <functional>

namespace {

// How long change() waits for another holder of the lock before it gives up and leaves the file as
// it is.
constexpr int lockMilliseconds = 5000;

QString registrationsPath()
{
    return OzPlatform::settingsDir() + QLatin1String("/alarmserver");
}

// Gives the registrations in file order, or an empty list when the file cannot be opened. A line
// counts only with exactly four fields, a valid moment and a whole number as data.
QList<AlarmServer::Registration> readRegistrations()
{
    QList<AlarmServer::Registration> list;
    QFile file;
    if (!OzPlatform::openRegularFile(file, registrationsPath()))
        return list;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split('\t');
        // The split after the last line break leaves an empty piece, which has one field and drops
        // out here too.
        if (fields.size() != 4)
            continue;
        bool ok = false;
        AlarmServer::Registration r;
        r.when = QDateTime::fromString(QString::fromLatin1(fields[0]), Qt::ISODate);
        r.channel = QByteArray::fromPercentEncoding(fields[1]);
        r.message = QByteArray::fromPercentEncoding(fields[2]);
        r.data = fields[3].toInt(&ok);
        if (ok && r.when.isValid())
            list.append(r);
    }
    return list;
}

// Reads, edits and writes under one lock: with the read outside it, a change another application
// made before our write would be lost. When the lock is not had in time, edit is not called and
// the callers learn nothing of it but the warning.
void change(const std::function<void(QList<AlarmServer::Registration> &)> &edit)
{
    QDir().mkpath(OzPlatform::settingsDir());
    // Held until the function returns, so past the write below.
    QLockFile lock(registrationsPath() + QLatin1String(".lock"));
    if (!lock.tryLock(lockMilliseconds)) {
        qCWarning(lcQpe, "AlarmServer: the registrations are locked");
        return;
    }
    QList<AlarmServer::Registration> list = readRegistrations();
    edit(list);
    QByteArray bytes;
    for (const AlarmServer::Registration &r : std::as_const(list)) {
        // Percent-encoding turns a tab or line break within channel or message into %09 or %0A, so
        // that raw ones only separate fields and lines.
        bytes += r.when.toString(Qt::ISODate).toLatin1() + '\t' + r.channel.toPercentEncoding() + '\t'
            + r.message.toPercentEncoding() + '\t' + QByteArray::number(r.data) + '\n';
    }
    if (!OzPlatform::SafeFileWriter::writeFile(registrationsPath(), bytes))
        qCWarning(lcQpe, "AlarmServer: the registrations could not be written");
}

AlarmServer::Registration registration(const QDateTime &when, const QByteArray &channel, const QByteArray &message,
                                       int data)
{
    // Moments are kept to the second, as local time.
    QDateTime moment = when.toLocalTime();
    // The file's ISO form has no milliseconds: 10:15:30.250 comes back as 10:15:30, and without
    // this cut a moment just passed in would not equal the one read for it.
    moment.setTime(QTime(moment.time().hour(), moment.time().minute(), moment.time().second()));
    return {moment, channel, message, data};
}

} // namespace

bool AlarmServer::Registration::operator==(const Registration &other) const
{
    return when == other.when && channel == other.channel && message == other.message && data == other.data;
}

// A registration equal in all four values to one already there is not added twice.
void AlarmServer::addAlarm(QDateTime when, const QByteArray &channel, const QByteArray &message, int data)
{
    const Registration r = registration(when, channel, message, data);
    change([&r](QList<Registration> &list) {
        if (!list.contains(r))
            list.append(r);
    });
}

// Removes what equals all four values after registration() has brought the moment to local whole
// seconds, so the caller may give it in another time zone.
void AlarmServer::deleteAlarm(QDateTime when, const QByteArray &channel, const QByteArray &message, int data)
{
    const Registration r = registration(when, channel, message, data);
    change([&r](QList<Registration> &list) { list.removeAll(r); });
}

void AlarmServer::deleteAllAlarm()
{
    change([](QList<Registration> &list) { list.clear(); });
}

QList<AlarmServer::Registration> AlarmServer::registrations()
{
    return readRegistrations();
}
