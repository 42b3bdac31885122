/*
 * A line edit that asks for a suitable input pad when it gains focus and looks after NumLock for
 * numeric entry. The setters only store the pad settings; focusInEvent() applies them, and
 * focus-out or destruction undoes a NumLock change this field made. Two switches shared by all
 * fields turn the pad and NumLock handling on or off.
 */
#include "oz/ozlineedit.h"

#include "oz/jpnfep.h"
#include "ozdevicefile_p.h"

#include <cstdint>
#include <fcntl.h>

namespace {

// Requests of the keyboard-control device, and NumLock's key number there.
constexpr unsigned long keyboardReadLock = 0x5680;
constexpr unsigned long keyboardToggleLock = 0x5692;
constexpr qint32 numLockKey = 3;

const char numPadName[] = "JpnNumPad";

struct Preset
{
    const char *padName;
    int inputMode;
    bool fepOn;
};

// Indexed directly by the editor mode, so the order of the rows must match the values from AutoPad
// to CRIM.
const Preset presets[] = {
    {"AutoPad", 0, false},
    {"Keyboard", 72, false},
    {numPadName, 72, false},
    {"CRIM", 130, true},
};

// Brings NumLock to the wanted state; true when it had to toggle it and did.
bool setNumLock(bool on)
{
    const OzDeviceFile keyboard(QStringLiteral("/dev/vemro_kbdctl"), O_RDWR);
    qint32 lockState[2] = {numLockKey, 0};
    // The second request flips the lock rather than setting it, so the current state is read first
    // and nothing is sent when it already fits.
    if (!keyboard.isOpen() || keyboard.ioctl(keyboardReadLock, lockState) != 0 || (lockState[1] != 0) == on)
        return false;
    // This request takes the key number itself, not its address.
    return keyboard.ioctl(keyboardToggleLock, reinterpret_cast<void *>(std::intptr_t(numLockKey))) == 0;
}

} // namespace

class OZLineEditPrivate
{
public:
    // A null name leaves the pad alone on focus, an empty one lets the input method show itself
    // automatically, and any other names the pad to switch to.
    QString padName;
    int inputMode = 0;
    bool fepOn = false;
    // The pad is requested on one focus-in only; the name is then forgotten until a setter gives a
    // new one.
    bool changeAtOnce = false;
    // This field switched NumLock on and switches it off again when it loses focus.
    bool numLockSwitched = false;

    void switchNumLockBack()
    {
        // The flag is cleared first, and a second call does nothing, so focus-out followed by
        // destruction switches back once.
        if (numLockSwitched) {
            numLockSwitched = false;
            setNumLock(false);
        }
    }
};

OZLineEdit::OZLineEdit(QWidget *parent, const char *name)
    : QLineEdit(parent)
    , d(std::make_unique<OZLineEditPrivate>())
{
    if (name)
        setObjectName(QLatin1String(name));
}

OZLineEdit::~OZLineEdit()
{
    // A field destroyed while it has focus gets no focus-out.
    d->switchNumLockBack();
}

QString OZLineEdit::padName() const
{
    return d->padName;
}

// Takes effect at the next focus-in, not at once.
void OZLineEdit::setPadMode(const QString &name, int mode, bool fepOn)
{
    d->padName = name;
    d->inputMode = mode;
    d->fepOn = fepOn;
}

// Keeps the stored input mode and fepOn.
void OZLineEdit::setPadName(const QString &name)
{
    d->padName = name;
}

void OZLineEdit::setChangeAtOnce(bool once)
{
    d->changeAtOnce = once;
}

bool OZLineEdit::padControl = false;
bool OZLineEdit::numlockControl = true;

void OZLineEdit::setPadControl(bool on)
{
    padControl = on;
}

void OZLineEdit::setNumLockControl(bool on)
{
    numlockControl = on;
}

void OZLineEdit::editorMode(inputMode mode, QValidator *validator)
{
    if (validator)
        setValidator(validator);
    // An unknown mode keeps the previous pad settings, though a given validator has already been
    // installed.
    if (mode < AutoPad || mode > CRIM)
        return;
    const Preset &preset = presets[mode];
    setPadMode(QLatin1String(preset.padName), preset.inputMode, preset.fepOn);
}

void OZLineEdit::editorMode(inputMode mode, int maxLength, QValidator *validator)
{
    editorMode(mode, validator);
    setMaxLength(maxLength);
}

void OZLineEdit::setPassword(const QString &text)
{
    setText(text);
    // Empty text leaves the echo mode as it was.
    if (!text.isEmpty())
        setEchoMode(Password);
}

void OZLineEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    if (padControl && !d->padName.isNull()) {
        if (d->padName.isEmpty()) {
            JpnFep::autoShowInputMethod();
        } else {
            JpnFep::autoChangeInputMethod(d->padName);
            JpnFep::setInputMode(d->inputMode, d->fepOn);
            if (d->changeAtOnce)
                d->padName = QString();
        }
    }
    // A repeated focus-in finds NumLock already on and gets false; the old flag is kept so that
    // the field still switches it off later.
    if (numlockControl && d->padName == QLatin1String(numPadName))
        d->numLockSwitched = setNumLock(true) || d->numLockSwitched;
}

void OZLineEdit::focusOutEvent(QFocusEvent *event)
{
    // Done before the base handler, which can emit editingFinished and run other code.
    d->switchNumLockBack();
    QLineEdit::focusOutEvent(event);
}
