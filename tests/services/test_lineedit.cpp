#include <oz/ozlineedit.h>

#include "environment.h"
#include "fakedevice.h"
#include "qcoprecorder.h"

#include <qtext/qwsfep.h>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QIntValidator>

#include <cerrno>
#include <cstdint>

namespace {

using OzTest::QCopRecorder;

constexpr int keyboardFd = 901;

class AlwaysOffFep : public QWSFepIF
{
public:
    bool isFepOn() const override { return false; }
    bool canFepOn() const override { return true; }
};

// A keyboard-control device with NumLock, and a front-end processor that is off.
class LineEditTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        previousFep = qwsSetFepIF(&fep);
        OZLineEdit::setPadControl(false);
        OZLineEdit::setNumLockControl(true);
        device.onOpen = [this](const char *path, int) {
            if (!QByteArray(path).endsWith("/dev/vemro_kbdctl") || !keyboardPresent) {
                errno = ENOENT;
                return -1;
            }
            return keyboardFd;
        };
        device.onIoctl = [this](int fd, unsigned long request, void *argument) {
            EXPECT_EQ(fd, keyboardFd);
            if (request == 0x5680) {
                auto *lock = static_cast<qint32 *>(argument);
                if (lock[0] != 3 || lockReadFails)
                    return -1;
                lock[1] = numLock ? 1 : 0;
                return 0;
            }
            if (request == 0x5692 && reinterpret_cast<std::intptr_t>(argument) == 3) {
                numLock = !numLock;
                ++toggles;
                return 0;
            }
            return -1;
        };
        device.onClose = [](int) { return 0; };
    }
    void TearDown() override
    {
        OZLineEdit::setPadControl(false);
        OZLineEdit::setNumLockControl(true);
        qwsSetFepIF(previousFep);
        Environment::TearDown();
    }

    static void focusIn(OZLineEdit &edit)
    {
        QFocusEvent event(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&edit, &event);
    }
    static void focusOut(OZLineEdit &edit)
    {
        QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&edit, &event);
    }
    void useOnScreenInputDevice()
    {
        writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "3\n");
    }
    QList<QByteArray> sentMessages() const
    {
        QList<QByteArray> names;
        for (const QCopRecorder::Message &m : recorder.messages())
            names.append(m.message);
        return names;
    }

    AlwaysOffFep fep;
    QWSFepIF *previousFep = nullptr;
    OzTest::FakeDevice device;
    QCopRecorder recorder;
    bool keyboardPresent = true;
    bool lockReadFails = false;
    bool numLock = false;
    int toggles = 0;
};

TEST_F(LineEditTest, NumericPadSwitchesNumLockWhileFocused)
{
    OZLineEdit edit;
    edit.editorMode(OZLineEdit::NumPad);
    EXPECT_EQ(edit.padName(), QStringLiteral("JpnNumPad"));
    focusIn(edit);
    EXPECT_TRUE(numLock);
    focusOut(edit);
    EXPECT_FALSE(numLock);
    EXPECT_EQ(toggles, 2);
    // Without pad control the input method is left alone.
    EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(LineEditTest, NumLockTheUserSwitchedOnStaysOn)
{
    numLock = true;
    OZLineEdit edit;
    edit.editorMode(OZLineEdit::NumPad);
    focusIn(edit);
    focusOut(edit);
    EXPECT_TRUE(numLock);
    EXPECT_EQ(toggles, 0);
}

TEST_F(LineEditTest, DestroyingAFocusedFieldSwitchesNumLockBack)
{
    {
        OZLineEdit edit;
        edit.editorMode(OZLineEdit::NumPad);
        focusIn(edit);
        EXPECT_TRUE(numLock);
    }
    EXPECT_FALSE(numLock);
}

TEST_F(LineEditTest, KeyboardThatCannotTellItsStateIsLeftAlone)
{
    struct Case
    {
        const char *name;
        bool present;
        bool readFails;
        int ioctls;  // a device that did not open is never asked
        int closes;
    };
    const Case cases[] = {
        {"missing device", false, false, 0, 0},
        {"unreadable lock state", true, true, 1, 1},
    };
    for (const Case &c : cases) {
        keyboardPresent = c.present;
        lockReadFails = c.readFails;
        const qsizetype ioctlsBefore = device.ioctls().size();
        const qsizetype closesBefore = device.closed().size();
        OZLineEdit edit;
        edit.editorMode(OZLineEdit::NumPad);
        focusIn(edit);
        focusOut(edit);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(device.ioctls().size() - ioctlsBefore, c.ioctls);
        EXPECT_EQ(device.closed().size() - closesBefore, c.closes);
        EXPECT_EQ(toggles, 0);
        EXPECT_FALSE(numLock);
    }
}

TEST_F(LineEditTest, NumLockControlOffLeavesTheKeyboardAlone)
{
    OZLineEdit::setNumLockControl(false);
    OZLineEdit edit;
    edit.editorMode(OZLineEdit::NumPad);
    focusIn(edit);
    EXPECT_TRUE(device.opened().isEmpty());
}

// The switches are static members of the class: the setters store there, and what is stored
// there rules every line edit of the process.
TEST_F(LineEditTest, SwitchesAreStaticMembersOfTheClass)
{
    OZLineEdit::setPadControl(true);
    OZLineEdit::setNumLockControl(false);
    EXPECT_TRUE(OZLineEdit::padControl);
    EXPECT_FALSE(OZLineEdit::numlockControl);

    OZLineEdit::padControl = false;
    OZLineEdit::numlockControl = true;
    OzTest::QCopRecorder recorder;
    OZLineEdit edit;
    edit.editorMode(OZLineEdit::NumPad);
    focusIn(edit);
    EXPECT_TRUE(numLock);
    EXPECT_TRUE(recorder.messages().isEmpty()) << "pad control is off";
}

TEST_F(LineEditTest, FocusInAppliesThePreset)
{
    OZLineEdit::setPadControl(true);
    struct Case
    {
        OZLineEdit::inputMode mode;
        bool onScreenDevice;
        QList<QByteArray> expected;
        qint32 inputMode;
    };
    const QByteArray change = "changeInputMethod()";
    const QByteArray on = "inputFepOnReq";
    const QByteArray mode = "inputFepModeChangedReq()";
    const Case cases[] = {
        {OZLineEdit::CRIM, true, {change, on, mode}, 130},
        {OZLineEdit::CRIM, false, {on, mode}, 130},
        {OZLineEdit::Keyboard, true, {change, mode}, 72},
        {OZLineEdit::AutoPad, true, {change, mode}, 0},
    };
    for (const Case &c : cases) {
        if (c.onScreenDevice)
            useOnScreenInputDevice();
        else
            writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "1\n");
        OZLineEdit edit;
        edit.editorMode(c.mode);
        recorder.clear();
        focusIn(edit);
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(sentMessages(), c.expected);
        ASSERT_FALSE(recorder.messages().isEmpty());
        EXPECT_EQ(recorder.messages().last().data, QCopRecorder::pack(c.inputMode));
        if (c.onScreenDevice) {
            EXPECT_EQ(recorder.messages().first().data, QCopRecorder::pack(edit.padName().toLatin1().constData()));
        }
        EXPECT_TRUE(device.opened().isEmpty());
    }
}

TEST_F(LineEditTest, EmptyPadNameOnlyShowsTheInputMethod)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    OZLineEdit edit;
    edit.setPadName(QLatin1String(""));
    focusIn(edit);
    EXPECT_EQ(sentMessages(), QList<QByteArray>{"showInputMethod()"});

    // A null pad name leaves the input method alone.
    recorder.clear();
    edit.setPadName(QString());
    focusIn(edit);
    EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(LineEditTest, ChangeAtOnceAppliesThePadOnce)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    OZLineEdit edit;
    edit.editorMode(OZLineEdit::NumPad);
    edit.setChangeAtOnce(true);
    focusIn(edit);
    EXPECT_EQ(sentMessages(), (QList<QByteArray>{"changeInputMethod()", "inputFepModeChangedReq()"}));
    EXPECT_TRUE(edit.padName().isNull());
    EXPECT_FALSE(numLock);  // the pad was dropped before the NumLock check
    focusOut(edit);

    recorder.clear();
    focusIn(edit);
    EXPECT_TRUE(recorder.messages().isEmpty());
}

TEST_F(LineEditTest, SetPadModeAndEditorModeSetTheFields)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    OZLineEdit edit(nullptr, "amount");
    EXPECT_EQ(edit.objectName(), QStringLiteral("amount"));
    EXPECT_TRUE(edit.padName().isNull());

    QIntValidator validator;
    edit.editorMode(static_cast<OZLineEdit::inputMode>(7), &validator);
    EXPECT_EQ(edit.validator(), &validator);
    EXPECT_TRUE(edit.padName().isNull());

    edit.editorMode(OZLineEdit::Keyboard, 12, nullptr);
    EXPECT_EQ(edit.validator(), &validator);
    EXPECT_EQ(edit.maxLength(), 12);
    EXPECT_EQ(edit.padName(), QStringLiteral("Keyboard"));

    edit.setPadMode(QStringLiteral("HandWriting"), 5, false);
    focusIn(edit);
    ASSERT_EQ(recorder.messages().size(), 2);
    EXPECT_EQ(recorder.messages().at(0).data, QCopRecorder::pack("HandWriting"));
    EXPECT_EQ(recorder.messages().at(1).data, QCopRecorder::pack(qint32(5)));
}

TEST_F(LineEditTest, SetPasswordHidesOnlyATextGiven)
{
    OZLineEdit edit;
    edit.setPassword(QString());
    EXPECT_EQ(edit.echoMode(), QLineEdit::Normal);
    edit.setPassword(QStringLiteral("secret"));
    EXPECT_EQ(edit.text(), QStringLiteral("secret"));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
}

} // namespace
