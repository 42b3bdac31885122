#ifndef OZ_OZLINEEDIT_H
#define OZ_OZLINEEDIT_H

#include <oz/ozglobal.h>

#include <QLineEdit>
#include <QString>

#include <memory>

class OZLineEditPrivate;
class QValidator;

// A one-line text field that brings up its input method (a pad and a Japanese input mode)
// when it gains focus, and for the numeric pad switches NumLock on while it has focus.
class OZ_EXPORT OZLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    // Presets of editorMode().
    enum inputMode : int { AutoPad = 0, Keyboard = 1, NumPad = 2, CRIM = 3 };

    explicit OZLineEdit(QWidget *parent = nullptr, const char *name = nullptr);
    ~OZLineEdit() override;

    // The input method to switch to on focus-in; null leaves the input method alone.
    QString padName() const;
    // Sets the pad, the input mode and whether the front-end processor is on, for the next focus-in.
    void setPadMode(const QString &name, int mode, bool fepOn);

    // Whether focus-in touches the input method at all; shared by every line edit of the
    // process, initially false.
    static bool padControl;
    // Whether a field with the numeric pad switches NumLock; process-wide, initially true.
    static bool numlockControl;
    static void setPadControl(bool on);
    static void setNumLockControl(bool on);

    // Applies a preset (other values change nothing but the validator) and, when given, a validator.
    void editorMode(inputMode mode, QValidator *validator = nullptr);
    void editorMode(inputMode mode, int maxLength, QValidator *validator = nullptr);

    // Sets the text, hidden as a password unless it is empty.
    void setPassword(const QString &text);

public Q_SLOTS:
    void setPadName(const QString &name);
    // Apply the pad at the next focus-in only, then forget it.
    void setChangeAtOnce(bool once);

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    std::unique_ptr<OZLineEditPrivate> d;
};

#endif
