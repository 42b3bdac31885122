#ifndef QPE_QPEAPPLICATION_H
#define QPE_QPEAPPLICATION_H

#include "qpe/qpeglobal.h"

#include <QApplication>
#include <QString>

#include <memory>

class QPEApplicationPrivate;

// The application object of a program on the handheld: the install and documents folders,
// the main widget, pen-hold behaviour and the system's broadcast signals. "quit()" on
// "QPE/Application/<application name>" closes the program's windows.
class QPE_EXPORT QPEApplication : public QApplication
{
    Q_OBJECT
public:
    enum Type { Tty, GuiClient, GuiServer };
    // RightOnHold: a pen held still on the widget becomes a right-button press.
    enum StylusMode { LeftOnly, RightOnHold };

    QPEApplication(int &argc, char **argv, Type type = GuiClient);
    ~QPEApplication() override;

    // $QPEDIR with a trailing "/" (the device's install folder when unset).
    static QString qpeDir();
    // $HOME/Documents.
    static QString documentDir();

    // Shows w as the program's main window, maximized unless nomax. A dialog gets the accept
    // of the title bar's OK (OzPlatform::installDialogAccept): the device's OK key and, on a
    // host, Ctrl+Return or Ctrl+Enter; Escape and closing reject it.
    void showMainWidget(QWidget *w, bool nomax = false);
    static void setStylusOperation(QWidget *w, StylusMode mode);

Q_SIGNALS:
    // "volumeChange(bool)" arrived on "QPE/System".
    void volumeChanged(bool muted);
    // The screen turned; the text is the new rotation in degrees.
    void rotateChanged(const QString &rotation);

private:
    std::unique_ptr<QPEApplicationPrivate> d;
};

#endif
