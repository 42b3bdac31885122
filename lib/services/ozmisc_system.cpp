/*
 * Reports on memory, flash space, Samba locks, running processes and the battery, and sends
 * requests to other programs over QCop channels. File contents are read up to fixed limits, and
 * odd or missing figures lead to fallback results instead of errors. A request is sent when its
 * QCopEnvelope goes out of scope, which is why some functions do no more than construct one. The
 * Samba checks build on each other, from finding a file's share record down to testing the mode
 * bits in its entries.
 */
#include "oz/ozmisc.h"
#include "ozserviceslogging_p.h"

#include "oz/ozpowerstatusmanager.h"
#include "ozdevicefile_p.h"

#include <qpe/modal.h>
#include <qpe/ozplatform.h>
#include <qpe/qcopenvelope.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <QtNumeric>

#include <array>
#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <sys/stat.h>

namespace {

// Memory kept back for the system when telling an application what it may use.
constexpr quint64 reservedMemoryKB = 2048;
// More than any real "/proc/meminfo" holds; the rest of a damaged file is not looked at.
constexpr qint64 memInfoLimit = 64 * 1024;
// The flash free-space figure is a short decimal text.
constexpr size_t flashFigureLimit = 32;
// The longest command line looked at.
constexpr qint64 commandLineLimit = 1023;
// Stands for a figure that can't be read. As the largest int, it lets a comparison with a needed
// size pass.
constexpr int unreadableFlashKB = std::numeric_limits<int>::max();

// Larger values become the largest int, where a plain cast could turn them negative.
int clampToInt(quint64 value)
{
    return int(qMin<quint64>(value, quint64(std::numeric_limits<int>::max())));
}

// Stops at the largest value, so that absurd figures from a damaged file can't wrap around to a
// small sum.
quint64 saturatingAdd(quint64 a, quint64 b)
{
    quint64 sum = 0;
    return qAddOverflow(a, b, &sum) ? std::numeric_limits<quint64>::max() : sum;
}

quint64 saturatingMultiply(quint64 a, quint64 b)
{
    quint64 product = 0;
    return qMulOverflow(a, b, &product) ? std::numeric_limits<quint64>::max() : product;
}

// Free memory, buffers and cache, in bytes.
struct MemoryFigures
{
    quint64 free = 0;
    quint64 buffers = 0;
    quint64 cached = 0;
};

// The old layout: a header line, then "Mem:" with total, used, free, shared, buffers and
// cached in bytes. Figures after the first one that is not a number stay 0.
MemoryFigures parseOldMemInfo(const QList<QByteArray> &fields)
{
    MemoryFigures figures;
    // Entry i receives field i + 1, as field 0 is the label; nullptr skips a figure. "Mem: 100 60
    // 40 0 8 16" gives free 40, buffers 8 and cached 16.
    quint64 *const targets[] = {nullptr, nullptr, &figures.free, nullptr, &figures.buffers, &figures.cached};
    for (int i = 0; i < int(std::size(targets)) && i + 1 < fields.size(); ++i) {
        bool ok = false;
        const quint64 value = fields.at(i + 1).toULongLong(&ok);
        if (!ok)
            break;
        if (targets[i])
            *targets[i] = value;
    }
    return figures;
}

// The current layout: one "Label: value kB" line per figure.
MemoryFigures parseLabelledMemInfo(const QList<QByteArray> &lines)
{
    MemoryFigures figures;
    for (const QByteArray &line : lines) {
        // simplified() folds the padding between label and number into one space. "MemFree:   1234
        // kB" becomes three fields, and 1234 is stored as 1263616 bytes.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        // Labels are compared whole, so "SwapCached:" isn't taken for "Cached:". A line with
        // another label leaves target null and is passed over.
        quint64 *target = nullptr;
        if (fields.at(0) == "MemFree:")
            target = &figures.free;
        else if (fields.at(0) == "Buffers:")
            target = &figures.buffers;
        else if (fields.at(0) == "Cached:")
            target = &figures.cached;
        bool ok = false;
        const quint64 kilobytes = fields.at(1).toULongLong(&ok);
        if (target && ok)
            *target = saturatingMultiply(kilobytes, 1024);
    }
    return figures;
}

// The first word of the second line decides between the two layouts. A file that can't be opened
// gives zeros, which availableMemory() turns into 0.
MemoryFigures readMemInfo()
{
    QFile file;
    if (!OzPlatform::openRegularFile(file, OzPlatform::devicePath(QStringLiteral("/proc/meminfo"))))
        return MemoryFigures();
    const QList<QByteArray> lines = file.read(memInfoLimit).split('\n');
    if (lines.size() > 1) {
        // Splitting an empty line still yields one empty field, so at(0) is valid.
        const QList<QByteArray> fields = lines.at(1).simplified().split(' ');
        if (fields.at(0) == "Mem:")
            return parseOldMemInfo(fields);
    }
    return parseLabelledMemInfo(lines);
}

void sendScreenSaverMode(int mode)
{
    QCopEnvelope envelope("QPE/System", "setScreenSaverMode(int)");
    envelope << qint32(mode);
}

void sendFileRequest(const QByteArray &message, const QString &path)
{
    QCopEnvelope envelope("QPE/System", message);
    // The order follows the two QString arguments in the message's signature: the path, then the
    // application's name.
    envelope << path << QCoreApplication::applicationName();
}

// Header of a Samba share-mode file: an ignored integer, the entry count and the name length.
constexpr qint64 shareHeaderSize = 10;
// Entries are records of fixed size that follow each other; the byte at shareModeOffset is the one
// tested.
constexpr qint64 shareEntrySize = 20;
constexpr int shareModeOffset = 8;

} // namespace

// Result in kB. With 4096 kB free, 1024 kB of buffers, which count twice, and 2048 kB cached, the
// sum is 8192 and the result 6144.
int OzMisc::availableMemory()
{
    const MemoryFigures figures = readMemInfo();
    const quint64 bytes = saturatingAdd(saturatingAdd(figures.free, saturatingMultiply(figures.buffers, 2)),
                                        figures.cached);
    const quint64 kilobytes = bytes / 1024;
    // Compared before subtracting, because the unsigned difference would wrap around below the
    // reserve.
    return kilobytes > reservedMemoryKB ? clampToInt(kilobytes - reservedMemoryKB) : 0;
}

// Reads a decimal byte count and returns whole kB: "1048576" gives 1024. Reading stops at the
// first character that isn't a digit, so text without a leading digit gives 0.
int OzMisc::availableInternalStorage()
{
    const OzDeviceFile file(QStringLiteral("/proc/fs/jffs2/1f:03/reliable_free_size"), O_RDONLY);
    if (!file.isOpen()) {
        qCDebug(lcOzServices, "DtmFileGetFsAvail: cannot open a proc file");
        return unreadableFlashKB;
    }
    std::array<char, flashFigureLimit> buffer{};
    const ssize_t length = file.read(buffer.data(), buffer.size());
    if (length < 0) {
        qCDebug(lcOzServices, "DtmFileGetFsAvail: read len is not avail %d", int(length));
        return unreadableFlashKB;
    }
    // Past this the figure no longer fits the result anyway.
    constexpr quint64 cap = quint64(std::numeric_limits<int>::max()) * 1024 + 1023;
    // Capping after each digit keeps bytes * 10 far below the quint64 limit. Once at the cap,
    // further digits leave it there, and cap / 1024 is exactly the largest int.
    quint64 bytes = 0;
    for (ssize_t i = 0; i < length && buffer[i] >= '0' && buffer[i] <= '9'; ++i)
        bytes = qMin(cap, bytes * 10 + quint64(buffer[i] - '0'));
    return clampToInt(bytes / 1024);
}

void OzMisc::enableAutoPowerOff(bool enable)
{
    sendScreenSaverMode(enable ? 200 : 2);
}

// With enable set, the other two flags are ignored. Otherwise second chooses between modes 0 and
// 2, and third adds mode 300 as a separate message after it.
void OzMisc::enableAutoPowerOff(bool enable, bool second, bool third)
{
    if (enable) {
        sendScreenSaverMode(200);
        return;
    }
    sendScreenSaverMode(second ? 0 : 2);
    if (third)
        sendScreenSaverMode(300);
}

void OzMisc::enableLockApplication(bool lock)
{
    QCopEnvelope envelope("QPE/TaskBar", "lockApplication(bool)");
    // Streaming a bool would write a single byte; the flag travels as a 32-bit 0 or 1.
    envelope << qint32(lock ? 1 : 0);
}

void OzMisc::requestCloseFile(const QString &path)
{
    sendFileRequest("closeFile(QString,QString)", path);
}

void OzMisc::requestOpenFile(const QString &path)
{
    sendFileRequest("openFile(QString,QString)", path);
}

// Looks for one entry whose masked mode byte equals value, or with equal false, one whose masked
// byte differs from it. A file that is absent, cut short or without entries gives false.
bool OzMisc::checkTheSmbShareFileMode(const QString &shareFile, char mask, char value, bool equal)
{
    // The lock folder is not ours: whatever stands under the name must not block the caller.
    QFile file;
    if (!OzPlatform::openRegularFile(file, OzPlatform::devicePath(shareFile)))
        return false;
    std::array<char, shareHeaderSize> header;
    if (file.read(header.data(), shareHeaderSize) != shareHeaderSize)
        return false;
    const quint32 entries = qFromLittleEndian<quint32>(header.data() + 4);
    const quint16 nameLength = qFromLittleEndian<quint16>(header.data() + 8);
    // The name stands between header and entries and is skipped: with a length of 12, the first
    // entry starts at byte 22.
    if (entries == 0 || nameLength == 0 || !file.seek(shareHeaderSize + nameLength))
        return false;
    // The server rewrites these files as it goes: trust the file's real end, not its count.
    std::array<char, shareEntrySize> entry;
    for (quint32 i = 0; i < entries; ++i) {
        if (file.read(entry.data(), shareEntrySize) != shareEntrySize)
            return false;
        // The casts to quint8 keep a signed char from being widened to a negative number, which
        // would spoil the comparison.
        const quint8 bits = quint8(entry[shareModeOffset]) & quint8(mask);
        if ((bits == quint8(value)) == equal)
            return true;
    }
    return false;
}

// True once an entry has one of its low four mode bits set: 0x20 masks to 0 and is passed over,
// 0x21 masks to 1 and counts.
bool OzMisc::isTheSmbShareFileHasWriteEntry(const QString &shareFile)
{
    return checkTheSmbShareFileMode(shareFile, 0x0F, 0x00, false);
}

// Both bits of 0x11 must be set in the same entry: 0x13 masks to 0x11 and matches, 0x10 doesn't.
bool OzMisc::isTheSmbShareFileNowCopy(const QString &shareFile)
{
    return checkTheSmbShareFileMode(shareFile, 0x11, 0x11, true);
}

bool OzMisc::isTheFileLockedBySmbd(const QString &file)
{
    struct stat status;
    if (::stat(QFile::encodeName(file).constData(), &status) != 0)
        return true; // what cannot be examined may be in use
    // The share file is named after the device and inode numbers, so device 7 and inode 42 give
    // "share.7.42". Different paths to one file thus lead to the same record.
    const QString shareFile = QStringLiteral("/var/lock/samba/share.%1.%2")
                                  .arg(quint64(status.st_dev))
                                  .arg(quint64(status.st_ino));
    if (!QFile::exists(OzPlatform::devicePath(shareFile)))
        return false;
    // The unmapped name is passed on, because checkTheSmbShareFileMode() applies devicePath()
    // itself.
    return isTheSmbShareFileHasWriteEntry(shareFile);
}

// Judged by the presence of the pid file; its content isn't read.
bool OzMisc::isSambaForked()
{
    return QFile::exists(OzPlatform::devicePath(QStringLiteral("/var/lock/samba/smbd.pid")));
}

void OzMisc::stopSamba()
{
    QCopEnvelope envelope("QPE/System", "stopSamba()");
}

void OzMisc::startSamba()
{
    QCopEnvelope envelope("QPE/System", "startSamba()");
}

// Returns up to max matches in the order of the folder names. These sort as text, so process 10
// comes before process 9.
QStringList OzMisc::procList(const QRegularExpression &pattern, unsigned int max, ListType type)
{
    const QString procDir = OzPlatform::devicePath(QStringLiteral("/proc"));
    const QStringList names = QDir(procDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList result;
    unsigned int remaining = max; // 0 wraps around: no practical limit
    for (const QString &name : names) {
        if (!name.at(0).isDigit())
            continue;
        QFile file;
        if (!OzPlatform::openRegularFile(file, procDir + QLatin1Char('/') + name + QLatin1String("/cmdline")))
            continue; // the process has gone
        QByteArray bytes = file.read(commandLineLimit);
        // The arguments in a cmdline file are separated by zero bytes. As spaces they let a
        // pattern span several arguments, and the last one usually leaves a trailing space.
        bytes.replace('\0', ' ');
        const QString commandLine = QString::fromLocal8Bit(bytes);
        if (!pattern.match(commandLine).hasMatch())
            continue;
        switch (type) {
        case ListProcessId: result.append(name); break;
        case ListCommandLine: result.append(commandLine); break;
        case ListProcessIdAndCommandLine: result.append(name + QLatin1Char(' ') + commandLine); break;
        }
        // Counted after a match has been added, so max 1 stops at the first one. Processes that
        // don't match use up nothing.
        if (--remaining == 0)
            break;
    }
    return result;
}

// malloc_stats() prints its figures to standard error; without the flag nothing happens.
void OzMisc::dumpMemInfo(bool mallocStats)
{
    if (mallocStats)
        malloc_stats();
}

// True means that the battery is too low for the function to run, and that the user has been told
// so in a message box.
bool OzMisc::checkBatteryError(const QString &function, bool force)
{
    if (!checkBatteryErrorWithoutDialog(function, force))
        return false;
    QMessageBox box(QMessageBox::Critical, tr("Battery Status"),
                    tr("<p>Cannot execute the function due to low battery.<br>Please connect AC adapter.<p>"),
                    QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    OzPlatform::execMessageBox(box);
    return true;
}

bool OzMisc::checkBatteryErrorWithoutDialog(const QString &function, bool force)
{
    Q_UNUSED(function); // the decision is the same for every function
    // A forced error is reported without reading the power status.
    if (force)
        return true;
    const OzPowerStatus status = OzPowerStatusManager::readStatus();
    return status.batteryStatus() == OzPowerStatus::VeryLow || status.batteryStatus() == OzPowerStatus::Critical;
}
