/*
 * Sends focus events to OZLineEdit fields and checks two effects: the messages that reach the
 * input method and the switching of NumLock on a keyboard device. The fixture stands in for the
 * surroundings with a fake device whose lock state it holds itself, a message recorder and a
 * front-end processor that reports off. Pad control and NumLock control are static switches shared
 * by all fields, so the fixture sets both before and after each test, and tests about pads turn
 * pad control on first. The last tests cover validator, length limit and password text.
 */
#include <oz/ozlineedit.h>

#include "environment.h"
#include "fakedevice.h"
#include "qcoprecorder.h"

#include <qtext/qwsfep.h>

#include <QCoreApplication>
#include <QTest>
#include <QFocusEvent>
#include <QIntValidator>

#include <cerrno>
#include <cstdint>
#include <functional>

namespace {

using OzTest::QCopRecorder;

// The fake open hands out this descriptor, and the ioctl handler checks that each request arrives
// on it.
constexpr int keyboardFd = 901;

// Off but able to go on: in this state a field that wants the processor has to send inputFepOnReq,
// which the message lists below rely on.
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
        // The call returns the interface that was set before, which TearDown() puts back.
        previousFep = qwsSetFepIF(&fep);
        // Static switches outlive a test, so both get known values here: the input method left
        // alone, NumLock handled.
        OZLineEdit::setPadControl(false);
        OZLineEdit::setNumLockControl(true);
        device.onOpen = [this](const char *path, int) {
            // Only the end of the path is compared, so a folder in front of it does not matter.
            // Any other path fails the way a missing file does, with -1 and ENOENT.
            if (!QByteArray(path).endsWith("/dev/vemro_kbdctl") || !keyboardPresent) {
                errno = ENOENT;
                return -1;
            }
            return keyboardFd;
        };
        device.onIoctl = [this](int fd, unsigned long request, void *argument) {
            EXPECT_EQ(fd, keyboardFd);
            // The read request passes an array of two integers: the first must be 3 on entry, and
            // the second comes back as 1 when the lock is on and 0 when it is off.
            if (request == 0x5680) {
                auto *lock = static_cast<qint32 *>(argument);
                if (lock[0] != 3 || lockReadFails)
                    return -1;
                lock[1] = numLock ? 1 : 0;
                return 0;
            }
            // Here the argument is the number 3 itself, not an address. The request flips the lock
            // whatever its state, so a field has to read the state before it can switch in a
            // chosen direction.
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
        // The current interface is a member of this fixture, so leaving it set would keep a
        // pointer to a destroyed object.
        qwsSetFepIF(previousFep);
        Environment::TearDown();
    }

    // The event is sent straight to the widget and handled before the call returns, so a test
    // needs no visible or active window.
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
        // With 3 in this file a focus-in announces the pad with changeInputMethod(); the preset
        // test writes 1 instead and expects that message to be left out.
        writeDeviceFile(QStringLiteral("/proc/deviceinfo/hardno"), "3\n");
    }
    // Names only, in the order sent; the tests check the data of single messages separately.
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
    // When false, opening the keyboard device fails.
    bool keyboardPresent = true;
    // When true, the device opens but its lock state cannot be read.
    bool lockReadFails = false;
    // The lock state of the fake keyboard, which tests may preset to stand for a user's choice.
    bool numLock = false;
    // Counts the switch requests, which tells a lock that was never touched from one that was
    // flipped and flipped back.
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
    // The lock starts off, so the first request on focus-in turns it on and the second on
    // focus-out turns it off.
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
    // The count matters here: an extra pair of switches would also leave the lock on.
    EXPECT_EQ(toggles, 0);
}

TEST_F(LineEditTest, DestroyingAFocusedFieldSwitchesNumLockBack)
{
    {
        // No focus-out is sent, so only the destructor at the end of this block can switch the
        // lock back.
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
    // A device that fails to open gets neither request nor close. One that opens but cannot be
    // read is asked once and closed once, and the focus-out does not try again.
    const Case cases[] = {
        {"missing device", false, false, 0, 0},
        {"unreadable lock state", true, true, 1, 1},
    };
    for (const Case &c : cases) {
        keyboardPresent = c.present;
        lockReadFails = c.readFails;
        // The device's records grow over the whole test, so each case counts from where the one
        // before it ended.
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
    // With the control off the device is not even opened, let alone asked for its state.
    EXPECT_TRUE(device.opened().isEmpty());
}

// The two switches are the class's, read at every focus-in: a field made before a switch
// changes follows it, whether the switch is set through its setter or directly.
TEST_F(LineEditTest, SwitchesRuleFieldsMadeBeforeThem)
{
    struct Case
    {
        const char *name;
        std::function<void(bool)> setPadControl;
        std::function<void(bool)> setNumLockControl;
    };
    // The same steps run once through the setters and once by writing the static members, so
    // neither way may have an effect the other lacks.
    const Case cases[] = {
        {"setters", OZLineEdit::setPadControl, OZLineEdit::setNumLockControl},
        {"members", [](bool on) { OZLineEdit::padControl = on; }, [](bool on) { OZLineEdit::numlockControl = on; }},
    };
    useOnScreenInputDevice();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.setPadControl(false);
        c.setNumLockControl(true);
        // The second half of the loop body does open the device, so the next round needs a fresh
        // starting count.
        const qsizetype opensBefore = device.opened().size();
        OZLineEdit first;
        OZLineEdit second;
        first.editorMode(OZLineEdit::NumPad);
        second.editorMode(OZLineEdit::NumPad);

        // Both fields exist already and have their pad. Flipping the switches now shows that
        // nothing was remembered from construction.
        c.setPadControl(true);
        c.setNumLockControl(false);
        for (OZLineEdit *edit : {&first, &second}) {
            recorder.clear();
            focusIn(*edit);
            focusOut(*edit);
            EXPECT_EQ(sentMessages(), (QList<QByteArray>{"changeInputMethod()", "inputFepModeChangedReq()"}));
        }
        // NumLock control was off for both fields, so neither may have opened the keyboard.
        EXPECT_EQ(device.opened().size(), opensBefore);

        // The opposite setting on the same field: now the lock is switched and no message is sent.
        c.setPadControl(false);
        c.setNumLockControl(true);
        recorder.clear();
        focusIn(first);
        EXPECT_TRUE(recorder.messages().isEmpty());
        EXPECT_TRUE(numLock);
        focusOut(first);
        EXPECT_FALSE(numLock);
    }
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
    // Only CRIM asks for the processor, and that request comes between the pad and the mode.
    // Without the on-screen device just the pad message drops out. The last column is the number
    // sent with the mode message.
    const Case cases[] = {
        {OZLineEdit::CRIM, true, {change, on, mode}, 130},
        {OZLineEdit::CRIM, false, {on, mode}, 130},
        {OZLineEdit::Keyboard, true, {change, mode}, 72},
        {OZLineEdit::AutoPad, true, {change, mode}, 0},
    };
    for (const Case &c : cases) {
        // The file is written in both branches, because otherwise a case would inherit the device
        // of the case before it.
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
        // Without the on-screen device the first message is the processor request, so there is no
        // pad name to compare.
        if (c.onScreenDevice) {
            EXPECT_EQ(recorder.messages().first().data, QCopRecorder::pack(edit.padName().toLatin1().constData()));
        }
        // NumLock control is on, yet none of these presets is the numeric pad, so the keyboard
        // stays closed.
        EXPECT_TRUE(device.opened().isEmpty());
    }
}

TEST_F(LineEditTest, EmptyPadNameOnlyShowsTheInputMethod)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    OZLineEdit edit;
    // This makes a string that is empty but not null, and the field treats the two differently.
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
    // The first focus-in uses up the pad and resets its name to null, which is why the second
    // focus-in further down sends nothing.
    EXPECT_TRUE(edit.padName().isNull());
    EXPECT_FALSE(numLock);  // the pad was dropped before the NumLock check
    focusOut(edit);

    recorder.clear();
    focusIn(edit);
    EXPECT_TRUE(recorder.messages().isEmpty());
}

// What a focus-in asks of the input method, and NumLock, follow the pad a field was given last.
TEST_F(LineEditTest, PadModeAndEditorModeDecideTheNextFocusIn)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    const QByteArray change = "changeInputMethod()";
    const QByteArray on = "inputFepOnReq";
    const QByteArray mode = "inputFepModeChangedReq()";
    // One way of giving a field its pad, with the pad name expected in the first message and the
    // mode number expected in the last.
    struct Case
    {
        const char *name;
        std::function<void(OZLineEdit &)> set;
        QByteArray pad;
        QList<QByteArray> expected;
        qint32 inputMode;
        bool numLockWhileFocused;
    };
    // Takes the pad name, the mode number and whether the processor is wanted; it is the starting
    // point that two of the cases below change afterwards.
    const auto handWriting = [](OZLineEdit &edit) { edit.setPadMode(QStringLiteral("HandWriting"), 5, true); };
    // After the hand-writing pad, a preset replaces name, mode and processor request together: 5
    // becomes 72 and the on request disappears. Setting a new name replaces the name alone, so 5
    // and the on request stay. NumLock follows the pad name, however the field came by it.
    const Case cases[] = {
        {"pad mode without the processor",
         [](OZLineEdit &edit) { edit.setPadMode(QStringLiteral("HandWriting"), 5, false); }, "HandWriting",
         {change, mode}, 5, false},
        {"pad mode with the processor", handWriting, "HandWriting", {change, on, mode}, 5, false},
        {"a preset replaces the pad mode",
         [&](OZLineEdit &edit) {
             handWriting(edit);
             edit.editorMode(OZLineEdit::Keyboard);
         },
         "Keyboard", {change, mode}, 72, false},
        {"the numeric pad given by name",
         [](OZLineEdit &edit) { edit.setPadMode(QStringLiteral("JpnNumPad"), 72, false); }, "JpnNumPad",
         {change, mode}, 72, true},
        {"a new pad name keeps the mode",
         [&](OZLineEdit &edit) {
             handWriting(edit);
             edit.setPadName(QStringLiteral("JpnNumPad"));
         },
         "JpnNumPad", {change, on, mode}, 5, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OZLineEdit edit;
        c.set(edit);
        recorder.clear();
        focusIn(edit);
        EXPECT_EQ(sentMessages(), c.expected);
        ASSERT_FALSE(recorder.messages().isEmpty());
        EXPECT_EQ(recorder.messages().first().data, QCopRecorder::pack(c.pad.constData()));
        EXPECT_EQ(recorder.messages().last().data, QCopRecorder::pack(c.inputMode));
        EXPECT_EQ(numLock, c.numLockWhileFocused);
        focusOut(edit);
        // Also makes sure that the next case starts with the lock off.
        EXPECT_FALSE(numLock);
    }
}

// A value outside the presets changes nothing but the validator; the length limit of the second
// form applies whatever the mode.
TEST_F(LineEditTest, EditorModeOutsideThePresetsOnlySetsTheValidator)
{
    OZLineEdit::setPadControl(true);
    useOnScreenInputDevice();
    for (const int outside : {7, -1}) {
        SCOPED_TRACE(outside);
        OZLineEdit edit(nullptr, "amount");
        EXPECT_EQ(edit.objectName(), QStringLiteral("amount"));
        edit.editorMode(OZLineEdit::Keyboard);
        // A line edit does not own its validator. This one is declared after the field and lives
        // to the end of the round, so it is there for all the typing.
        QIntValidator validator(0, 999999);
        edit.editorMode(static_cast<OZLineEdit::inputMode>(outside), 4, &validator);
        // Still the keyboard preset.
        recorder.clear();
        focusIn(edit);
        // The checks below take the first and last message, so the test stops here unless there
        // are exactly two.
        ASSERT_EQ(recorder.messages().size(), 2);
        EXPECT_EQ(recorder.messages().first().data, QCopRecorder::pack("Keyboard"));
        EXPECT_EQ(recorder.messages().last().data, QCopRecorder::pack(qint32(72)));
        // Digits only, and at most four of them.
        QTest::keyClicks(&edit, QStringLiteral("12a3456"));
        // The letter is refused, then 1, 2, 3 and 4 fill the field, and 5 and 6 find no room. The
        // validator's range would allow six digits, so it is the length limit that stops at four.
        EXPECT_EQ(edit.text(), QStringLiteral("1234"));

        // A later preset without a validator keeps the one given.
        edit.clear();
        edit.editorMode(OZLineEdit::NumPad);
        QTest::keyClicks(&edit, QStringLiteral("7b8"));
        // The 'b' is still refused although this preset was given no validator.
        EXPECT_EQ(edit.text(), QStringLiteral("78"));
    }
}

TEST_F(LineEditTest, SetPasswordReplacesTheTextAndHidesOnlyATextGiven)
{
    struct Case
    {
        QLineEdit::EchoMode before;
        QString text;
        QLineEdit::EchoMode after;
    };
    // A null or empty text leaves each echo mode as it was; a real text switches to Password even
    // from NoEcho.
    const Case cases[] = {
        {QLineEdit::Normal, QString(), QLineEdit::Normal},
        {QLineEdit::NoEcho, QLatin1String(""), QLineEdit::NoEcho},
        {QLineEdit::PasswordEchoOnEdit, QString(), QLineEdit::PasswordEchoOnEdit},
        {QLineEdit::Normal, QStringLiteral("secret"), QLineEdit::Password},
        {QLineEdit::NoEcho, QStringLiteral("secret"), QLineEdit::Password},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1 '%2'").arg(int(c.before)).arg(c.text)));
        OZLineEdit edit;
        // Text from before shows that a null or empty password also clears the field.
        edit.setText(QStringLiteral("earlier"));
        edit.setEchoMode(c.before);
        edit.setPassword(c.text);
        EXPECT_EQ(edit.text(), c.text);
        EXPECT_EQ(edit.echoMode(), c.after);
    }
}

} // namespace
