/*
 * Checks two services by what they leave behind: JpnFep by the messages it sends on a channel,
 * FepConf by the bytes, owner and lock of the mode file. The JpnFep tests install a fake input
 * interface, make a call and compare the recorded messages. The FepConf tests seed the file with
 * raw bytes, or leave it missing, run an operation and look at the disk. The file starts with
 * sixteen 32-bit little-endian integers, 64 bytes, with item i at byte 4 * i. A handle from the
 * locking open must go back through one of two closing calls, one of which also writes the items.
 */
#include <oz/fepconf.h>
#include <oz/jpnfep.h>
#include <oz/jpnfeputil.h>

#include "environment.h"
#include "qcoprecorder.h"

#include <qtext/qwsfep.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using OzTest::QCopRecorder;

// Answers with whatever a test has set. Sending a request doesn't change these fields, so a second
// identical call sees the same state as the first.
class FakeFep : public QWSFepIF
{
public:
    bool isFepOn() const override { return on; }
    bool canFepOn() const override { return switchable; }

    bool on = false;
    bool switchable = true;
};

// Each test runs on a device whose default input is the keyboard unless it says otherwise.
class JpnFepTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        // The interface is a global pointer and fep is a member of the fixture, so the old pointer
        // is kept for TearDown. Without that the global would still name a destroyed object after
        // the test.
        previous = qwsSetFepIF(&fep);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order. It also serves the test that sets the interface to null,
        // which therefore needs no cleanup of its own.
        qwsSetFepIF(previous);
        Environment::TearDown();
    }
    // May be called in the middle of a test: calls made before it see a keyboard device and calls
    // after it an on-screen one, so the device kind has to be looked up anew.
    void useOnScreenInputDevice()
    {
        writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "3\n");  // its input method pops up by itself
    }
    // The messages on "QPE/TaskBar", in order.
    QList<QByteArray> sentMessages() const
    {
        QList<QByteArray> names;
        for (const QCopRecorder::Message &m : recorder.messages()) {
            // A message on another channel fails the test here, but its name still goes into the
            // list, so the caller's comparison shows it too.
            EXPECT_EQ(m.channel, QByteArray("QPE/TaskBar"));
            names.append(m.message);
        }
        return names;
    }

    FakeFep fep;
    QWSFepIF *previous = nullptr;
    QCopRecorder recorder;
};

TEST_F(JpnFepTest, SetInputModeSwitchesOnlyWhenNeeded)
{
    // A switch request is expected only when the state differs from the wanted one, and switching
    // on also needs a switchable interface. The second row is off, not switchable and wanted on,
    // so the mode message goes out alone.
    struct Case
    {
        bool isOn;
        bool switchable;
        bool wantOn;
        QList<QByteArray> expected;
    };
    const QByteArray mode = "inputFepModeChangedReq()";
    const Case cases[] = {
        {false, true, true, {"inputFepOnReq", mode}},
        {false, false, true, {mode}},
        {true, true, true, {mode}},
        {true, true, false, {"inputFepOffReq", mode}},
        {false, true, false, {mode}},
    };
    for (const Case &c : cases) {
        fep.on = c.isOn;
        fep.switchable = c.switchable;
        recorder.clear();
        JpnFep::setInputMode(130, c.wantOn);
        EXPECT_EQ(sentMessages(), c.expected) << c.isOn << c.switchable << c.wantOn;
        ASSERT_FALSE(recorder.messages().isEmpty());
        // The mode message comes last, after a switch request if there is one, and carries the
        // mode as a single packed qint32.
        EXPECT_EQ(recorder.messages().last().data, QCopRecorder::pack(qint32(130)));
        // Two messages mean that a switch request came first; it has no arguments.
        if (recorder.messages().size() == 2) {
            EXPECT_TRUE(recorder.messages().first().data.isEmpty());
        }
    }
}

// With no interface even the mode message is left out, though each row of the table above expects
// it.
TEST_F(JpnFepTest, SetInputModeWithoutInterfaceSendsNothing)
{
    qwsSetFepIF(nullptr);
    JpnFep::setInputMode(72, true);
    JpnFep::setInputMode(72, false);
    EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(JpnFepTest, ChangeInputMethodSendsAZeroTerminatedLatin1Name)
{
    JpnFep::changeInputMethod(QStringLiteral("JpnNumPad"));
    ASSERT_EQ(sentMessages(), QList<QByteArray>{"changeInputMethod()"});
    // The data is a big-endian 32-bit length followed by the bytes. The length is 10: nine letters
    // plus the closing zero, which the explicit size keeps in the expected array.
    EXPECT_EQ(recorder.messages().first().data, QByteArray::fromHex("0000000a") + QByteArray("JpnNumPad\0", 10));
}

TEST_F(JpnFepTest, AutomaticFormsActOnlyWhereTheInputMethodPopsUp)
{
    const QString pad = QStringLiteral("CRIM");
    // On a keyboard device the automatic show and change send nothing, while the automatic hide
    // sends its message on both devices. The plain forms don't depend on the device.
    struct Case
    {
        const char *name;
        std::function<void()> call;
        QList<QByteArray> onKeyboardDevice;
        QList<QByteArray> onOnScreenDevice;
    };
    const QList<Case> cases = {
        {"show", [] { JpnFep::showInputMethod(); }, {"showInputMethod()"}, {"showInputMethod()"}},
        {"hide", [] { JpnFep::hideInputMethod(); }, {"hideInputMethod()"}, {"hideInputMethod()"}},
        {"auto show", [] { JpnFep::autoShowInputMethod(); }, {}, {"showInputMethod()"}},
        {"auto hide", [] { JpnFep::autoHideInputMethod(); }, {"hideInputMethod()"}, {"hideInputMethod()"}},
        {"auto change", [pad] { JpnFep::autoChangeInputMethod(pad); }, {}, {"changeInputMethod()"}},
    };
    for (const Case &c : cases) {
        recorder.clear();
        c.call();
        EXPECT_EQ(sentMessages(), c.onKeyboardDevice) << c.name;
    }
    // Comes after the keyboard round because the device stays on-screen for the rest of the test.
    useOnScreenInputDevice();
    for (const Case &c : cases) {
        recorder.clear();
        c.call();
        EXPECT_EQ(sentMessages(), c.onOnScreenDevice) << c.name;
    }
}

TEST_F(JpnFepTest, UtilForwardsEveryCall)
{
    // On a keyboard device autoShowInputMethod and autoChangeInputMethod send nothing, so two
    // empty recordings would match and prove nothing.
    useOnScreenInputDevice();
    const JpnFepUtil util;
    const QString pad = QStringLiteral("Keyboard");
    struct Case
    {
        std::function<void()> direct;
        std::function<void()> forwarded;
    };
    const QList<Case> cases = {
        {[] { JpnFep::setInputMode(72, true); }, [&] { util.setInputMode(72, true); }},
        {[] { JpnFep::showInputMethod(); }, [&] { util.showInputMethod(); }},
        {[] { JpnFep::hideInputMethod(); }, [&] { util.hideInputMethod(); }},
        {[&] { JpnFep::changeInputMethod(pad); }, [&] { util.changeInputMethod(pad); }},
        {[] { JpnFep::autoShowInputMethod(); }, [&] { util.autoShowInputMethod(); }},
        {[] { JpnFep::autoHideInputMethod(); }, [&] { util.autoHideInputMethod(); }},
        {[&] { JpnFep::autoChangeInputMethod(pad); }, [&] { util.autoChangeInputMethod(pad); }},
    };
    for (const Case &c : cases) {
        recorder.clear();
        c.direct();
        // Kept as a copy, since the recorder is cleared before the forwarded call.
        const QList<QCopRecorder::Message> expected = recorder.messages();
        recorder.clear();
        c.forwarded();
        // Asserted rather than expected, because the loop below indexes both lists by the same i.
        ASSERT_EQ(recorder.messages().size(), expected.size());
        ASSERT_FALSE(expected.isEmpty());
        for (int i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(recorder.messages().at(i).message, expected.at(i).message);
            EXPECT_EQ(recorder.messages().at(i).data, expected.at(i).data);
        }
    }
}

// ---- The mode file ---------------------------------------------------------------------

class FepConfTest : public OzTest::Environment
{
protected:
    QString modeFile() const { return settingsDir() + QLatin1String("/fepmode.ja.conf"); }

    // Builds the expected bytes without FepConf and independent of the host's byte order. For
    // example -7 becomes f9 ff ff ff.
    static QByteArray itemBytes(const QList<qint32> &items)
    {
        QByteArray bytes(items.size() * 4, '\0');
        for (int i = 0; i < items.size(); ++i)
            qToLittleEndian<qint32>(items.at(i), bytes.data() + 4 * i);
        return bytes;
    }
    static QByteArray defaultBytes()
    {
        // Items 1 and 3 start at 130, the others at 0.
        return itemBytes({0, 130, 0, 130, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    }
    // 64 bytes 0x01, 0x02, ... so every changed byte shows.
    static QByteArray patternBytes(int size = 64)
    {
        QByteArray bytes(size, '\0');
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i + 1);
        return bytes;
    }
    QByteArray modeBytes() const { return readFile(modeFile()); }
};

TEST_F(FepConfTest, FileNameLiesInTheSettingsFolder)
{
    EXPECT_EQ(FepConf::fepModeConfigFileName(), modeFile());
    int items[FepConf::itemCount];
    FepConf::setConfigDefault(items);
    // Comparing whole arrays also pins itemCount to 16, as a different count would give a
    // different length.
    EXPECT_EQ(itemBytes(QList<qint32>(items, items + FepConf::itemCount)), defaultBytes());
}

TEST_F(FepConfTest, ReadingAnItemOfAMissingFileCreatesTheDefaults)
{
    int value = -5;
    // The call that finds no file makes it but still reports failure and hands out 0, not the
    // default 130. The next call reads 130 from the new file and succeeds.
    EXPECT_FALSE(FepConf::readFepModeConfigFileItem(1, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(modeBytes(), defaultBytes());

    EXPECT_TRUE(FepConf::readFepModeConfigFileItem(1, &value));
    EXPECT_EQ(value, 130);
    // A toggle turns any nonzero value into 0 and 0 into 1. Item 3 goes from 130 to 0 and then to
    // 1, so the 130 does not come back.
    EXPECT_TRUE(FepConf::toggleFepModeConfigFileItem(3));
    EXPECT_TRUE(FepConf::readFepModeConfigFileItem(3, &value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(FepConf::toggleFepModeConfigFileItem(3));
    EXPECT_TRUE(FepConf::readFepModeConfigFileItem(3, &value));
    EXPECT_EQ(value, 1);
}

TEST_F(FepConfTest, ToggleAndItemWriteCreateAMissingFile)
{
    // Unlike the item read, a toggle that has to make the file succeeds, working from the
    // defaults: item 0 goes from 0 to 1.
    EXPECT_TRUE(FepConf::toggleFepModeConfigFileItem(0));
    EXPECT_EQ(modeBytes(), itemBytes({1, 130, 0, 130, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_TRUE(QFile::remove(modeFile()));
    // Item 15 is the last one, bytes 60 to 63. The other fifteen are filled with the defaults, and
    // a negative value is stored as it is.
    EXPECT_TRUE(FepConf::writeFepModeConfigFileItem(15, -7));
    EXPECT_EQ(modeBytes(), itemBytes({0, 130, 0, 130, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -7}));

    // An empty file is read as the defaults.
    writeFile(modeFile(), QByteArray());
    // Item 1 counts as 130 and so becomes 0. Had the empty file been read as zeros, it would
    // become 1 and item 3 would lose its 130.
    EXPECT_TRUE(FepConf::toggleFepModeConfigFileItem(1));
    EXPECT_EQ(modeBytes(), itemBytes({0, 0, 0, 130, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FepConfTest, ItemWriteChangesOnlyItsBytes)
{
    writeFile(modeFile(), patternBytes());
    EXPECT_TRUE(FepConf::writeFepModeConfigFileItem(5, 7));
    QByteArray expected = patternBytes();
    // Item 5 starts at byte 5 * 4 = 20. The bytes on both sides must keep their pattern.
    expected.replace(20, 4, itemBytes({7}));
    EXPECT_EQ(modeBytes(), expected);
}

TEST_F(FepConfTest, WholeFileWritesKeepTheRestOfALongerFile)
{
    const QByteArray original = patternBytes(100);
    // The 36 bytes after the sixteen items, which a write must neither cut off nor change.
    const QByteArray tail = original.mid(64);
    int items[FepConf::itemCount];
    FepConf::setConfigDefault(items);

    writeFile(modeFile(), original);
    EXPECT_TRUE(FepConf::writeFepModeConfigFile(items));
    EXPECT_EQ(modeBytes(), defaultBytes() + tail);

    writeFile(modeFile(), original);
    EXPECT_TRUE(FepConf::toggleFepModeConfigFileItem(2));
    EXPECT_EQ(modeBytes().mid(64), tail);

    writeFile(modeFile(), original);
    const int handle = FepConf::readLockOpenFepModeConfigFile(items);
    ASSERT_GE(handle, 0);
    // The defaults placed in items above are overwritten by what the file holds.
    EXPECT_EQ(itemBytes(QList<qint32>(items, items + FepConf::itemCount)), original.left(64));
    items[0] = 42;
    EXPECT_TRUE(FepConf::writeUnLockCloseFepModeConfigFile(handle, items));
    // Only item 0 was altered, so bytes 0 to 3 change. The other items go back as they were read
    // and the tail stays.
    EXPECT_EQ(modeBytes(), itemBytes({42}) + original.mid(4));
}

TEST_F(FepConfTest, ShortFileLeavesTheRemainingItems)
{
    // Ten bytes: two whole items and half of a third.
    writeFile(modeFile(), itemBytes({11, 12}) + QByteArray("\x01\x02", 2));
    int items[FepConf::itemCount];
    // A value that is not in the file marks the items the read leaves alone.
    for (int &item : items)
        item = -1;
    // A short file is no failure. The half item is dropped, so item 2 keeps its -1 just like the
    // items beyond it.
    EXPECT_TRUE(FepConf::readFepModeConfigFile(items));
    EXPECT_EQ(items[0], 11);
    EXPECT_EQ(items[1], 12);
    for (int i = 2; i < FepConf::itemCount; ++i)
        EXPECT_EQ(items[i], -1) << i;

    // readLockOpen starts from the defaults instead.
    const int handle = FepConf::readLockOpenFepModeConfigFile(items);
    ASSERT_GE(handle, 0);
    // Item 1 comes from the file and replaces the default 130. Item 3 is beyond the file's end, so
    // it gets its default instead of the -1 still in the array.
    EXPECT_EQ(items[1], 12);
    EXPECT_EQ(items[3], 130);
    FepConf::unlockCloseFepModeConfigFile(handle);
}

TEST_F(FepConfTest, ReadingAMissingFileFailsAndChangesNothing)
{
    int items[FepConf::itemCount] = {};
    items[4] = 9;
    // Reading the whole file does not create it, whereas reading a single item does.
    EXPECT_FALSE(FepConf::readFepModeConfigFile(items));
    EXPECT_EQ(items[4], 9);
    EXPECT_FALSE(QFile::exists(modeFile()));
}

TEST_F(FepConfTest, ItemIndexOutsideTheFileIsRefusedFirst)
{
    // One below the first index, one past the last, and far outside.
    for (int index : {-1, 16, 1000}) {
        int value = 77;
        EXPECT_FALSE(FepConf::readFepModeConfigFileItem(index, &value)) << index;
        // The value stays 77. A valid index on this missing file would have set it to 0 and
        // created the file, so the index must be checked before either happens.
        EXPECT_EQ(value, 77);
        EXPECT_FALSE(FepConf::writeFepModeConfigFileItem(index, 1)) << index;
        EXPECT_FALSE(FepConf::toggleFepModeConfigFileItem(index)) << index;
    }
    EXPECT_FALSE(QFile::exists(modeFile()));
}

// Every operation of the mode file, each true when it succeeded.
struct ModeFileOperation
{
    const char *name;
    std::function<bool()> run;
};

// Each entry brings its own items and captures nothing, so the list can run on any state of the
// file and in any order.
QList<ModeFileOperation> modeFileOperations()
{
    return {
        {"readFepModeConfigFile", [] {
             int items[FepConf::itemCount] = {};
             return FepConf::readFepModeConfigFile(items);
         }},
        {"readFepModeConfigFileItem", [] {
             int value = 0;
             return FepConf::readFepModeConfigFileItem(2, &value);
         }},
        {"writeFepModeConfigFile", [] {
             int items[FepConf::itemCount];
             FepConf::setConfigDefault(items);
             return FepConf::writeFepModeConfigFile(items);
         }},
        {"writeFepModeConfigFileItem", [] { return FepConf::writeFepModeConfigFileItem(2, 9); }},
        {"toggleFepModeConfigFileItem", [] { return FepConf::toggleFepModeConfigFileItem(2); }},
        {"readLockOpenFepModeConfigFile", [] {
             int items[FepConf::itemCount] = {};
             const int handle = FepConf::readLockOpenFepModeConfigFile(items);
             // Also reached with a failed open, when there is no home folder, so closing must
             // accept the -1 handle.
             FepConf::unlockCloseFepModeConfigFile(handle);
             return handle >= 0;
         }},
        {"writeUnLockCloseFepModeConfigFile", [] {
             int items[FepConf::itemCount] = {};
             // If the open fails, its -1 goes straight into the write, which must then return
             // false. The array is passed as a pointer, so the write sees the items that the open
             // has read.
             return FepConf::writeUnLockCloseFepModeConfigFile(FepConf::readLockOpenFepModeConfigFile(items), items);
         }},
    };
}

// Without a home folder there is no mode file: nothing is read, and nothing is made in the root
// folder or below the device root in its place.
TEST_F(FepConfTest, WithoutAHomeFolderEveryOperationFails)
{
    const QString rootSettings = QStringLiteral("/Settings");
    const QString rootFile = rootSettings + QLatin1String("/fepmode.ja.conf");
    // Noted before the operations run, so that a folder or file the machine already had is neither
    // reported nor deleted below.
    const bool rootSettingsExisted = QFileInfo::exists(rootSettings);
    const bool rootFileExisted = QFileInfo::exists(rootFile);
    for (const std::optional<QByteArray> &home : {std::optional<QByteArray>(), std::optional<QByteArray>("")}) {
        setEnv("HOME", home);
        // Asks for a null string, which is stricter than an empty one.
        EXPECT_TRUE(FepConf::fepModeConfigFileName().isNull());
        for (const ModeFileOperation &operation : modeFileOperations())
            EXPECT_FALSE(operation.run()) << operation.name << (home ? " with HOME empty" : " without HOME");
    }
    EXPECT_FALSE(QFileInfo::exists(sysRoot() + rootSettings));
    // What a failing run made in the machine's root folder goes again.
    if (!rootSettingsExisted && QFileInfo::exists(rootSettings)) {
        ADD_FAILURE() << "made " << qPrintable(rootSettings);
        QDir(rootSettings).removeRecursively();
    } else if (!rootFileExisted && QFileInfo::exists(rootFile)) {
        // The folder was there before, so only the file may be removed.
        ADD_FAILURE() << "made " << qPrintable(rootFile);
        QFile::remove(rootFile);
    }
}

// Opening the mode file never changes its owner: a root process that reads a user's modes, or
// writes them, leaves the file the user's.
TEST_F(FepConfTest, NoOperationChangesTheFilesOwner)
{
    // A foreign owner: any user as root, else another of the caller's own groups.
    uid_t foreignUser = ::getuid();
    // Marks that no group was found. It must not reach chown, which takes -1 as leaving the group
    // unchanged.
    gid_t foreignGroup = gid_t(-1);
    if (::geteuid() == 0) {
        foreignUser = 4321;
        foreignGroup = 4321;
    } else {
        gid_t groups[64];
        // With more than 64 groups getgroups returns -1, the loop does not run and the test is
        // skipped.
        const int count = ::getgroups(64, groups);
        for (int i = 0; i < count; ++i) {
            if (groups[i] != ::getgid())
                foreignGroup = groups[i];
        }
        if (foreignGroup == gid_t(-1))
            GTEST_SKIP() << "no second group to hand the file to";
    }
    const QByteArray path = QFile::encodeName(modeFile());
    for (const ModeFileOperation &operation : modeFileOperations()) {
        SCOPED_TRACE(operation.name);
        // Written anew for each operation, so that changes made by the one before do not carry
        // over.
        writeFile(modeFile(), defaultBytes());
        ASSERT_EQ(::chown(path.constData(), foreignUser, foreignGroup), 0);
        ASSERT_EQ(::chmod(path.constData(), 0666), 0);
        // Success is required, because an operation that gave up early would leave the owner alone
        // and prove nothing.
        EXPECT_TRUE(operation.run());
        // Looked up by path, so a file swapped for a new one would show its creator as owner, just
        // as a chown would.
        struct stat status = {};
        ASSERT_EQ(::stat(path.constData(), &status), 0);
        EXPECT_EQ(status.st_uid, foreignUser);
        EXPECT_EQ(status.st_gid, foreignGroup);
    }
}

TEST_F(FepConfTest, AnUnreadableFileIsNotReplacedByTheDefaults)
{
    // A folder in the file's place opens but cannot be read.
    ASSERT_TRUE(QDir().mkpath(modeFile()));
    int value = 3;
    EXPECT_FALSE(FepConf::readFepModeConfigFileItem(1, &value));
    // The result is 0 on this failure too, replacing the 3, so callers have to look at the return
    // value.
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(QFileInfo(modeFile()).isDir());
    EXPECT_FALSE(FepConf::toggleFepModeConfigFileItem(1));
    EXPECT_FALSE(FepConf::writeFepModeConfigFileItem(1, 1));
}

// The mode file is only ever made new: a link standing in its place that names nothing is not
// followed to make a file wherever it points, and nothing is written through it.
TEST_F(FepConfTest, ALinkToNothingInTheFilesPlaceIsNeverFollowed)
{
    const QString target = root() + QLatin1String("/elsewhere/planted");
    // The folder is made and only the file is missing, so following the link would succeed in
    // creating it.
    ASSERT_TRUE(QDir().mkpath(root() + QLatin1String("/elsewhere")));
    ASSERT_TRUE(QFile::link(target, modeFile()));
    int items[FepConf::itemCount];
    FepConf::setConfigDefault(items);
    int value = -1;
    EXPECT_FALSE(FepConf::readFepModeConfigFileItem(1, &value));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(FepConf::writeFepModeConfigFileItem(5, 7));
    EXPECT_FALSE(FepConf::toggleFepModeConfigFileItem(0));
    EXPECT_FALSE(FepConf::writeFepModeConfigFile(items));
    EXPECT_EQ(FepConf::readLockOpenFepModeConfigFile(items), -1);
    EXPECT_FALSE(QFileInfo::exists(target));
    // The link itself must survive, rather than be replaced by a new regular file.
    EXPECT_TRUE(QFileInfo(modeFile()).isSymLink());

    // A link to a real mode file is that file.
    writeFile(target, defaultBytes());
    // The same call failed above; now that the link names a file, it writes bytes 20 to 23 of the
    // target.
    EXPECT_TRUE(FepConf::writeFepModeConfigFileItem(5, 7));
    EXPECT_EQ(readFile(target).mid(20, 4), itemBytes({7}));
    EXPECT_TRUE(QFileInfo(modeFile()).isSymLink());
}

TEST_F(FepConfTest, AShortWriteIsAFailure)
{
    writeFile(modeFile(), QByteArray());
    // Let the file grow to 40 bytes only; the writer sees EFBIG instead of a signal.
    struct rlimit previous;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = previous;
    // Only the soft limit is lowered, so the process can raise it again afterwards without
    // privileges. Forty bytes hold ten of the sixteen items.
    limited.rlim_cur = 40;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    int items[FepConf::itemCount];
    FepConf::setConfigDefault(items);
    // A write of 64 bytes under this limit stores 40 and returns 40, not an error, so the count
    // has to be checked. The results are kept and judged after the limit is lifted, so that it
    // cannot cut off the test's own output.
    const bool written = FepConf::writeFepModeConfigFile(items);
    const bool toggled = FepConf::toggleFepModeConfigFileItem(0);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_FALSE(written);
    EXPECT_FALSE(toggled);
    // The bytes written before the limit stay; a failed write is not undone.
    EXPECT_EQ(modeBytes().size(), 40);
}

// Runs child in a forked process that only makes system calls; returns its exit code.
int runChild(const std::function<int()> &child)
{
    const pid_t pid = ::fork();
    // Leaves by _exit, so the child neither goes on with the tests nor flushes output buffers
    // copied from the parent.
    if (pid == 0)
        ::_exit(child());
    int status = 0;
    // Returns -1 if the fork or wait fails or a signal ends the child, apart from the codes 0 to 2
    // used below.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST_F(FepConfTest, ReadLockOpenHoldsTheLockUntilClosed)
{
    const QByteArray path = QFile::encodeName(modeFile());
    // Returns 0 if the lock was free, 1 if it was refused and 2 if the file could not be opened. A
    // flock belongs to an open file, so the child opens the path anew to compete with the handle.
    // Its exit drops its own lock but not the parent's, which the parent's descriptor keeps alive.
    const auto tryLock = [&path](int operation) {
        return runChild([&path, operation] {
            const int fd = ::open(path.constData(), O_RDONLY);
            if (fd < 0)
                return 2;
            return ::flock(fd, operation | LOCK_NB) == 0 ? 0 : 1;
        });
    };

    int items[FepConf::itemCount];
    const int handle = FepConf::readLockOpenFepModeConfigFile(items);
    ASSERT_GE(handle, 0);
    // A refused shared lock means that the held one is exclusive. The answer 1 instead of 2 also
    // shows that the open has created the missing file.
    EXPECT_EQ(tryLock(LOCK_SH), 1);
    EXPECT_EQ(tryLock(LOCK_EX), 1);
    items[7] = 8;
    EXPECT_TRUE(FepConf::writeUnLockCloseFepModeConfigFile(handle, items));
    // Closing with a write has to release the lock, and the plain close below has to do the same.
    EXPECT_EQ(tryLock(LOCK_EX), 0);

    const int second = FepConf::readLockOpenFepModeConfigFile(items);
    ASSERT_GE(second, 0);
    EXPECT_EQ(items[7], 8);
    FepConf::unlockCloseFepModeConfigFile(second);
    EXPECT_EQ(tryLock(LOCK_EX), 0);
}

TEST_F(FepConfTest, ReadsWaitForAWriterHoldingTheLock)
{
    writeFile(modeFile(), defaultBytes());
    const QByteArray path = QFile::encodeName(modeFile());
    // The child reports through the pipe once it holds the lock. Without this the parent could
    // read first and see the old 130.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The writer: takes the lock, says so, and changes item 1 a little later.
        const int fd = ::open(path.constData(), O_WRONLY);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        const char signal = 'x';
        if (::write(ready[1], &signal, 1) != 1)
            ::_exit(1);
        ::usleep(200 * 1000);
        const char value[4] = {0x2b, 0x02, 0, 0};  // 555, little-endian
        // Item 1 lies at byte 4, and 0x2b + 0x02 * 256 is 43 + 512 = 555. The lock goes when the
        // descriptor is closed, after the value is in place.
        const bool written = ::pwrite(fd, value, 4, 4) == 4;
        ::close(fd);
        ::_exit(written ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    ::close(ready[1]);
    char signal = 0;
    // The parent has closed its writing end, so if the child exits early this read returns 0
    // instead of blocking.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ::close(ready[0]);

    int value = 0;
    // Must block on the lock for the rest of the writer's delay; a read that ignored it would
    // return 130.
    EXPECT_TRUE(FepConf::readFepModeConfigFileItem(1, &value));
    EXPECT_EQ(value, 555);
    int status = 0;
    // Collects the child, whose exit code 0 confirms that the value was really written.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
