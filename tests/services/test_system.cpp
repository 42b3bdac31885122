/*
 * Runs the OzMisc system helpers against a made-up machine: files from /proc and /var/lock written
 * below a test root, a recorder for QCop messages and an answerer for modal boxes. The table tests
 * that use device files overwrite the same path for each case, so a helper has to read it afresh
 * on each call. The fixture fixes the application name, which travels inside the file requests,
 * and resets the power status manager before and after each test so that no battery reading
 * carries over.
 */
#include <oz/ozmisc.h>

#include "environment.h"
#include "fakedevice.h"
#include "modalanswerer.h"
#include "ozpowerstatus_p.h"
#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QtEndian>

#include <functional>
#include <sys/stat.h>

namespace {

using OzTest::QCopRecorder;

class SystemStateTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        OzPowerStatusManagerPrivate::reset();
        // Kept so that TearDown can put it back; the name is global to the process and would
        // otherwise reach later tests.
        m_savedName = QCoreApplication::applicationName();
        QCoreApplication::setApplicationName(QString::fromLatin1(applicationName));
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the state added here goes first, the base
        // environment last.
        QCoreApplication::setApplicationName(m_savedName);
        OzPowerStatusManagerPrivate::reset();
        Environment::TearDown();
    }

    // The name this process runs under in these tests.
    static constexpr const char *applicationName = "systemtest";

private:
    QString m_savedName;
};

// ---- Memory and flash ------------------------------------------------------------------

TEST_F(SystemStateTest, AvailableMemoryReadsBothMeminfoLayouts)
{
    // In this layout the figures on the Mem: line are bytes and are found by column: free is the
    // third, buffers the fifth, cached the sixth.
    const QByteArray header = "        total:    used:    free:  shared: buffers:  cached:\n";
    struct Case
    {
        QByteArray content;
        // In KB, after taking off a reserve of 2048 KB.
        int expected;
    };
    // Both layouts give free + 2 × buffers + cached − 2048. The labelled case works out as 1024 +
    // 2 × 512 + 512 − 2048 = 512, without the division by 1024 that the byte figures need. A
    // result below zero becomes 0 and one above the int range becomes 2147483647, but a figure too
    // long to be read as a number at all counts as 0.
    const Case cases[] = {
        // 1 MB free, 0.5 MB buffers (counted twice), 0.5 MB cached: 2560 KB less the reserve.
        {header + "Mem:  33554432 30000000 1048576 0 524288 524288\nSwap: 0 0 0\n", 512},
        {header + "Mem:  0 0 2097152 0 0 0\n", 0},
        {header + "Mem:  0 0 2098176 0 0 0\n", 1},
        {header + "Mem:  0 0 1048576 0 1048576\n", 1024},  // cached cut off: counts as 0
        {header + "Mem:  0 0 1048576 x 1048576 1048576\n", 0},  // figures after a bad one count as 0
        // 2.4 kernels follow the old lines with the labelled ones: the old lines count.
        {header + "Mem:  0 0 3145728 0 0 0\nMemTotal: 32768 kB\nMemFree: 1 kB\n", 1024},
        {"MemTotal:       16384 kB\nMemFree:         1024 kB\nBuffers:          512 kB\nCached:           512 kB\n",
         512},
        {"MemTotal: 4096 kB\nMemFree: 2048 kB\n", 0},
        {"MemTotal: 4096 kB\nMemFree: 2049 kB\nBuffers: junk kB\n", 1},
        // Large machines: the figures do not wrap.
        {"MemFree: 67108864 kB\nBuffers: 0 kB\nCached: 0 kB\n", 67108864 - 2048},
        {"MemFree: 9999999999999 kB\n", 2147483647},
        {"MemFree: 99999999999999999999 kB\n", 0},
        {"", 0},
        {"garbage", 0},
    };
    for (const Case &c : cases) {
        writeDeviceFile(QStringLiteral("/proc/meminfo"), c.content);
        EXPECT_EQ(OzMisc::availableMemory(), c.expected) << c.content.constData();
    }
}

TEST_F(SystemStateTest, AvailableMemoryWithoutMeminfoIsZero)
{
    // Nothing has written a meminfo file here, and the missing file counts as no free memory.
    EXPECT_EQ(OzMisc::availableMemory(), 0);
}

TEST_F(SystemStateTest, AvailableInternalStorageReadsTheDecimalFigure)
{
    struct Case
    {
        QByteArray content;
        int expected;
    };
    // The figure is in bytes and the result in whole KB, rounded down: 1048575 / 1024 gives 1023.
    // Reading stops at the first character that is no digit, so "2047 bytes" gives 1, while a
    // leading space leaves no digits and gives 0. A figure too large for the result is held at the
    // largest int.
    const Case cases[] = {
        {"1048575\n", 1023},
        {"1048576", 1024},
        {"2047 bytes", 1},
        {"abc", 0},
        {"", 0},
        {" 1048576", 0},
        // 4 GB and more no longer fit 32 bits: the figure is kept whole.
        {"8589934592\n", 8388608},
        {"99999999999999999999999999999999999999", 2147483647},
    };
    const QString file = QStringLiteral("/proc/fs/jffs2/1f:03/reliable_free_size");
    for (const Case &c : cases) {
        writeDeviceFile(file, c.content);
        EXPECT_EQ(OzMisc::availableInternalStorage(), c.expected) << c.content.constData();
    }
}

TEST_F(SystemStateTest, AvailableInternalStorageFailuresGiveTheLargestInt)
{
    // A figure that cannot be read looks like plenty of room, the opposite of the missing meminfo
    // file, which gives 0.
    EXPECT_EQ(OzMisc::availableInternalStorage(), 2147483647);

    // The file has to exist so that opening it succeeds and the failure comes from the read.
    writeDeviceFile(QStringLiteral("/proc/fs/jffs2/1f:03/reliable_free_size"), "1048576\n");
    OzTest::FakeDevice device;
    device.onRead = [](int, void *, size_t) -> ssize_t { return -1; };
    EXPECT_EQ(OzMisc::availableInternalStorage(), 2147483647);
    // The descriptor must be closed on the failing path too, or each failed query would leak one.
    EXPECT_EQ(device.closed().size(), 1);
}

// ---- QCop requests ---------------------------------------------------------------------

TEST_F(SystemStateTest, RequestsSendTheirMessages)
{
    using Message = QCopRecorder::Message;
    const QString path = QStringLiteral("/home/zaurus/Applications/dtm/ADDRESS.BOX");
    const QString app = QStringLiteral("systemtest");
    // The payload is one 32-bit integer. The lock messages carry the same type, although their
    // signature says bool.
    const auto mode = [](int m) { return Message{"QPE/System", "setScreenSaverMode(int)", QCopRecorder::pack(qint32(m))}; };
    struct Case
    {
        const char *name;
        // Held back as a function so that it runs only once the recorder is listening.
        std::function<void()> call;
        QList<Message> expected;
    };
    // In the three-argument form a true first flag sends mode 200 and the other two have no
    // effect. With a false first flag the second one chooses between 0 and 2, and the third adds a
    // further message with 300. The order counts: 300 comes after the other mode.
    const QList<Case> cases = {
        {"auto power-off on", [] { OzMisc::enableAutoPowerOff(true); }, {mode(200)}},
        {"auto power-off off", [] { OzMisc::enableAutoPowerOff(false); }, {mode(2)}},
        {"on, any", [] { OzMisc::enableAutoPowerOff(true, false, true); }, {mode(200)}},
        {"on, both", [] { OzMisc::enableAutoPowerOff(true, true, true); }, {mode(200)}},
        {"off, second", [] { OzMisc::enableAutoPowerOff(false, true, false); }, {mode(0)}},
        {"off, second, third", [] { OzMisc::enableAutoPowerOff(false, true, true); }, {mode(0), mode(300)}},
        {"off", [] { OzMisc::enableAutoPowerOff(false, false, false); }, {mode(2)}},
        {"off, third", [] { OzMisc::enableAutoPowerOff(false, false, true); }, {mode(2), mode(300)}},
        {"lock", [] { OzMisc::enableLockApplication(true); },
         {{"QPE/TaskBar", "lockApplication(bool)", QCopRecorder::pack(qint32(1))}}},
        {"unlock", [] { OzMisc::enableLockApplication(false); },
         {{"QPE/TaskBar", "lockApplication(bool)", QCopRecorder::pack(qint32(0))}}},
        {"close file", [path] { OzMisc::requestCloseFile(path); },
         {{"QPE/System", "closeFile(QString,QString)", QCopRecorder::pack(path, app)}}},
        {"open file", [path] { OzMisc::requestOpenFile(path); },
         {{"QPE/System", "openFile(QString,QString)", QCopRecorder::pack(path, app)}}},
        {"stop samba", [] { OzMisc::stopSamba(); }, {{"QPE/System", "stopSamba()", QByteArray()}}},
        {"start samba", [] { OzMisc::startSamba(); }, {{"QPE/System", "startSamba()", QByteArray()}}},
    };
    for (const Case &c : cases) {
        // A new recorder per case, so that messages from the case before are not counted.
        QCopRecorder recorder;
        c.call();
        SCOPED_TRACE(c.name);
        // Stops the test on a mismatch, because the loop below indexes both lists by the expected
        // size.
        ASSERT_EQ(recorder.messages().size(), c.expected.size());
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(recorder.messages().at(i).channel, c.expected.at(i).channel);
            EXPECT_EQ(recorder.messages().at(i).message, c.expected.at(i).message);
            EXPECT_EQ(recorder.messages().at(i).data, c.expected.at(i).data);
        }
    }
}

// ---- Samba share-mode files ------------------------------------------------------------

// A share-mode file: header, name, then one 20-byte entry per mode. Every byte around the
// mode byte is set, so only the mode byte can decide.
QByteArray shareModeFile(quint32 count, const QByteArray &name, const QList<quint8> &modes)
{
    // Ten header bytes: −1 at offset 0, the entry count at 4 and the name length at 8,
    // little-endian whatever the host. The count is passed apart from the modes so that a test can
    // make the two disagree.
    QByteArray bytes(10, '\0');
    qToLittleEndian<qint32>(-1, bytes.data());
    qToLittleEndian<quint32>(count, bytes.data() + 4);
    qToLittleEndian<quint16>(quint16(name.size()), bytes.data() + 8);
    bytes += name;
    for (quint8 mode : modes) {
        // The mode sits at offset 8 of its entry. After a 19-byte name the first mode byte is
        // therefore at 10 + 19 + 8 = 37.
        QByteArray entry(20, '\xff');
        entry[8] = char(mode);
        bytes += entry;
    }
    return bytes;
}

TEST_F(SystemStateTest, ShareModeTestsLookAtTheModeBytes)
{
    struct Case
    {
        const char *name;
        QByteArray content;
        bool writeEntry;
        bool nowCopy;
    };
    const QByteArray name = "/home/samba/doc.txt";
    // One matching entry is enough, wherever it stands. Here 0x11, 0x12 and 0x31 count as write
    // entries because their low four bits are not zero, while 0x00 and 0x10 do not; a low digit of
    // 1 also means copy. Reading ends at the stated count or at the end of the data, whichever
    // comes first: a count of 0 hides an entry that is there, and a huge count finds only what the
    // file holds. The entry cut short ends just before its mode byte.
    const Case cases[] = {
        {"low bits 2 in the second entry", shareModeFile(2, name, {0x00, 0x12}), true, false},
        {"copy mode", shareModeFile(1, name, {0x11}), true, true},
        {"read only", shareModeFile(2, name, {0x00, 0x10}), false, false},
        {"copy in the last entry", shareModeFile(3, name, {0x00, 0x10, 0x31}), true, true},
        {"no entries", shareModeFile(0, name, {0x12}), false, false},
        {"empty name", shareModeFile(1, QByteArray(), {0x12}), false, false},
        {"fewer entries than counted", shareModeFile(3, name, {0x00}), false, false},
        {"huge count, one entry", shareModeFile(0xFFFFFFFFu, name, {0x11}), true, true},
        {"huge count, nothing matches", shareModeFile(0xFFFFFFFFu, name, {0x00, 0x00}), false, false},
        {"entry cut short", shareModeFile(1, name, {0x12}).left(10 + name.size() + 8), false, false},
        {"name runs past the end", shareModeFile(1, name, {}).left(10 + 4), false, false},
        {"header cut short", shareModeFile(1, name, {0x12}).left(7), false, false},
        {"empty file", QByteArray(), false, false},
    };
    const QString shareFile = QStringLiteral("/var/lock/samba/share.2049.1234");
    for (const Case &c : cases) {
        writeDeviceFile(shareFile, c.content);
        EXPECT_EQ(OzMisc::isTheSmbShareFileHasWriteEntry(shareFile), c.writeEntry) << c.name;
        EXPECT_EQ(OzMisc::isTheSmbShareFileNowCopy(shareFile), c.nowCopy) << c.name;
    }
    // A missing file has no entry to compare, so the answer is false even when asking for a mode
    // that differs from the value.
    EXPECT_FALSE(OzMisc::checkTheSmbShareFileMode(QStringLiteral("/var/lock/samba/share.1.1"), 0x0F, 0, false));
}

TEST_F(SystemStateTest, ShareModeTestComparesTheMaskedModeWithTheWholeValue)
{
    struct Case
    {
        quint8 mode;
        char mask;
        char value;
        // True asks for a masked mode equal to the value, false for one that differs.
        bool equal;
        bool matches;
    };
    // 0x13 & 0x0F is 0x03, which equals 0x03 and differs from 0x02. The 0x80 rows guard the sign:
    // where char is signed, 0x80 is −128, and comparing it with an unsigned 128 would never match.
    const Case cases[] = {
        {0x80, char(0x80), char(0x80), true, true},
        {0x80, char(0x80), char(0x80), false, false},
        {0x13, 0x0F, 0x03, true, true},
        {0x13, 0x0F, 0x02, true, false},
        {0x13, 0x0F, 0x02, false, true},
        // A value with bits outside the mask never equals the masked mode, whatever the mode.
        {0x10, 0x0F, 0x10, true, false},
        {0x00, 0x0F, 0x10, true, false},
        {0x10, 0x0F, 0x10, false, true},
    };
    const QString shareFile = QStringLiteral("/var/lock/samba/share.2049.77");
    for (const Case &c : cases) {
        writeDeviceFile(shareFile, shareModeFile(1, "a.txt", {c.mode}));
        // The casts print the bytes as numbers; streamed as they are, they would come out as raw
        // characters.
        EXPECT_EQ(OzMisc::checkTheSmbShareFileMode(shareFile, c.mask, c.value, c.equal), c.matches)
            << int(c.mode) << " " << int(quint8(c.mask)) << " " << int(quint8(c.value)) << " " << c.equal;
    }
}

TEST_F(SystemStateTest, FileLockedBySmbdLooksUpItsShareModeFile)
{
    // A document that does not exist is reported as locked.
    EXPECT_TRUE(OzMisc::isTheFileLockedBySmbd(home() + QLatin1String("/missing.txt")));

    const QString document = writeFile(documentsDir() + QLatin1String("/report.txt"), "text");
    // The document exists but has no share-mode file, so nothing holds it.
    EXPECT_FALSE(OzMisc::isTheFileLockedBySmbd(document));

    struct stat status;
    // The names built below use these fields, which stay unset if stat fails.
    ASSERT_EQ(::stat(QFile::encodeName(document).constData(), &status), 0);
    // The share-mode file is found by the document's device and inode numbers in decimal, not by
    // its path.
    const QString shareFile = QStringLiteral("/var/lock/samba/share.%1.%2")
                                  .arg(quint64(status.st_dev))
                                  .arg(quint64(status.st_ino));
    writeDeviceFile(shareFile, shareModeFile(1, "report.txt", {0x02}));
    EXPECT_TRUE(OzMisc::isTheFileLockedBySmbd(document));
    // The share-mode file is still there, but its entry has no write bits; its presence alone does
    // not lock the document.
    writeDeviceFile(shareFile, shareModeFile(1, "report.txt", {0x00}));
    EXPECT_FALSE(OzMisc::isTheFileLockedBySmbd(document));
}

TEST_F(SystemStateTest, SambaRunsWhileItsPidFileExists)
{
    EXPECT_FALSE(OzMisc::isSambaForked());
    // The pid file is left empty, so its existence alone has to decide.
    writeDeviceFile(QStringLiteral("/var/lock/samba/smbd.pid"), "");
    EXPECT_TRUE(OzMisc::isSambaForked());
}

// ---- Process list ----------------------------------------------------------------------

TEST_F(SystemStateTest, ProcListMatchesCommandLines)
{
    // The length is given because the text holds NUL bytes, where a plain C string would end. They
    // separate the arguments, and the list shows each one as a space, the last included.
    writeDeviceFile(QStringLiteral("/proc/1/cmdline"), QByteArray("init\0", 5));
    writeDeviceFile(QStringLiteral("/proc/10/cmdline"), QByteArray("/opt/QtPalmtop/bin/qpe\0-fullscreen\0", 35));
    writeDeviceFile(QStringLiteral("/proc/2/cmdline"), QByteArray("qpe\0", 4));
    // This entry and the next would match by command line, but their directory names are not
    // numbers, so they must not be listed.
    writeDeviceFile(QStringLiteral("/proc/self/cmdline"), QByteArray("qpe\0", 4));
    writeDeviceFile(QStringLiteral("/proc/qpe/cmdline"), QByteArray("qpe\0", 4));
    ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/proc/3")));  // a process that has gone
    // Longer than the part of a command line that gets read, and without any NUL.
    writeDeviceFile(QStringLiteral("/proc/4/cmdline"), QByteArray(2000, 'q'));

    const QRegularExpression qpe(QStringLiteral("qpe"));
    const QString longLine = QStringLiteral("/opt/QtPalmtop/bin/qpe -fullscreen ");
    struct Case
    {
        unsigned int max;
        OzMisc::ListType type;
        QStringList expected;
    };
    // Process ids are ordered as text, so 10 comes before 2, and a maximum of 1 keeps 10. A
    // maximum of 0 sets no limit, and one larger than the number of matches changes nothing. A
    // list type outside the enumeration gives an empty list.
    const Case cases[] = {
        {0, OzMisc::ListProcessId, {QStringLiteral("10"), QStringLiteral("2")}},
        {0, OzMisc::ListCommandLine, {longLine, QStringLiteral("qpe ")}},
        {0, OzMisc::ListProcessIdAndCommandLine, {QStringLiteral("10 ") + longLine, QStringLiteral("2 qpe ")}},
        {1, OzMisc::ListProcessId, {QStringLiteral("10")}},
        {5, OzMisc::ListProcessId, {QStringLiteral("10"), QStringLiteral("2")}},
        {0, static_cast<OzMisc::ListType>(3), {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OzMisc::procList(qpe, c.max, c.type), c.expected) << c.max << " " << int(c.type);

    const QStringList longest = OzMisc::procList(QRegularExpression(QStringLiteral("^q+$")), 0, OzMisc::ListCommandLine);
    // The 2000 characters are cut to 1023. The pattern is anchored at both ends, so an added space
    // would also make it fail.
    EXPECT_EQ(longest, QStringList{QString(1023, QLatin1Char('q'))});
    // The pattern needs the closing space, which shows that matching is done on the joined line
    // and not on the raw bytes.
    EXPECT_EQ(OzMisc::procList(QRegularExpression(QStringLiteral("^init $")), 0, OzMisc::ListProcessId),
              QStringList{QStringLiteral("1")});
}

TEST_F(SystemStateTest, ProcListWithoutProcIsEmpty)
{
    // The pattern matches any command line that is not empty, so an empty result can only come
    // from the missing directory.
    setEnv("OZ_SYSROOT", QFile::encodeName(root() + QLatin1String("/nowhere")));
    EXPECT_TRUE(OzMisc::procList(QRegularExpression(QStringLiteral(".")), 0, OzMisc::ListProcessId).isEmpty());
}

// ---- Battery guard ---------------------------------------------------------------------

TEST_F(SystemStateTest, BatteryGuardStopsOnVeryLowOrCriticalBattery)
{
    struct Case
    {
        const char *code;
        bool force;
        bool blocked;
    };
    // Codes 0x02 and 0x7f stop the function by themselves, while 0x00, 0x01 and 0x03 let it run.
    // Forcing the check makes 0x01 stop it too.
    const Case cases[] = {
        {"0x02", false, true}, {"0x7f", false, true}, {"0x00", false, false},
        {"0x01", false, false}, {"0x03", false, false}, {"0x01", true, true},
    };
    for (const Case &c : cases) {
        // Only the battery status field changes between cases; the AC field before it stays at
        // 0x00.
        writeDeviceFile(QStringLiteral("/proc/apm"),
                        QByteArray("1.16 1.2 0x03 0x00 ") + c.code + " 0x01 -1% -1 ?\n");
        SCOPED_TRACE(c.code);
        // Called before the answerer exists, since this form gives the same verdict without
        // opening a box.
        EXPECT_EQ(OzMisc::checkBatteryErrorWithoutDialog(QStringLiteral("save"), c.force), c.blocked);

        // Has to be in place before the next call: a modal box waits for a click, and nobody is
        // there to give one.
        OzTest::ModalAnswerer answerer;
        EXPECT_EQ(OzMisc::checkBatteryError(QStringLiteral("save"), c.force), c.blocked);
        // Also guards first() below, which must not be called on an empty list.
        ASSERT_EQ(answerer.boxes().size(), c.blocked ? 1 : 0);
        if (c.blocked) {
            const OzTest::ModalAnswerer::Box &box = answerer.boxes().first();
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.title, QStringLiteral("Battery Status"));
            EXPECT_EQ(box.text, QStringLiteral("<p>Cannot execute the function due to low battery.<br>"
                                               "Please connect AC adapter.<p>"));
            EXPECT_EQ(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        }
    }
}

TEST_F(SystemStateTest, ForcedBatteryGuardStopsWithoutApm)
{
    OzTest::ModalAnswerer answerer;
    // Without /proc/apm the battery state is unknown. The normal check lets the function run, the
    // forced one stops it.
    EXPECT_FALSE(OzMisc::checkBatteryError(QString(), false));
    EXPECT_TRUE(OzMisc::checkBatteryError(QString(), true));
    EXPECT_EQ(answerer.boxes().size(), 1);
    EXPECT_TRUE(OzMisc::checkBatteryErrorWithoutDialog(QString(), true));
    // Still the one box from the forced call above; the form without a dialog has added none.
    EXPECT_EQ(answerer.boxes().size(), 1);
}

} // namespace
