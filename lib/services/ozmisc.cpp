/*
 * Answers layout questions about resolution, screen, scroll bars, device and language, and shows a
 * message box for a limited time. Sizes are derived from one another: the contents width builds on
 * the window size, the scroll bar and the resolution scale, while orientation comes from the
 * desktop size, which can be overridden.
 */
#include "oz/ozmisc.h"
#include "ozmisc_p.h"

#include "oz/ozdeviceinfo.h"

#include <qpe/config.h>
#include <qtext/qtextdpi.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>

namespace {

const int BaseDpi = 72;
const int MessageBoxTick = 100;

QSize &desktopSizeOverride()
{
    // Starts as an invalid size, which means no override.
    static QSize size;
    return size;
}

// Adds one button given by its QMessageBox code (a StandardButton, optionally with the
// Default and Escape flags).
void addMessageBoxButton(QMessageBox &box, int code)
{
    const auto standard = QMessageBox::StandardButton(code & QMessageBox::ButtonMask);
    if (standard == QMessageBox::NoButton)
        return;
    // A code that matches no standard button yields null and is passed over.
    QPushButton *button = box.addButton(standard);
    if (!button)
        return;
    if (code & QMessageBox::Default)
        box.setDefaultButton(button);
    if (code & QMessageBox::Escape)
        box.setEscapeButton(button);
}

} // namespace

QSize OzMiscPrivate::desktopSize()
{
    if (desktopSizeOverride().isValid())
        return desktopSizeOverride();
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a screen the size is invalid, and isLandscape() then returns false because both
    // sides are equal.
    return screen ? screen->geometry().size() : QSize();
}

void OzMiscPrivate::setDesktopSize(const QSize &size)
{
    // Passing an invalid size such as QSize() returns to the real screen.
    desktopSizeOverride() = size;
}

int OzMisc::getDpi()
{
    return qt_currentDpi;
}

int OzMisc::getResolutionScale()
{
    // Whole-number division: 144 dpi gives 2, 143 gives 1, and anything under 72 gives 0.
    return getDpi() / BaseDpi;
}

QSize OzMisc::getMaximizedWidgetInfo()
{
    return qt_maxWindowRect().size();
}

QSize OzMisc::getScrollbarMetrics()
{
    // The style needs a full QApplication; with a lesser application object or none, the extent
    // counts as 0.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return QSize(0, 0);
    const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return QSize(extent, extent);
}

int OzMisc::getMaximizedWidgetContentsWidth()
{
    // With a 480 pixel window, a 20 pixel scroll bar and scale 2, this leaves 480 - 20 - 8 = 452.
    return getMaximizedWidgetInfo().width() - getScrollbarMetrics().width() - 4 * getResolutionScale();
}

bool OzMisc::isLandscape()
{
    const QSize desktop = OzMiscPrivate::desktopSize();
    return desktop.width() > desktop.height();
}

int OzMisc::defaultInputDevice()
{
    switch (OzDeviceInfo::getProductNumber()) {
    case OzDeviceInfo::OZK410:
        return 2;
    case OzDeviceInfo::OZM800:
        // Depends on the desktop width at the time of the call, so the answer should not be cached
        // across a size change.
        return OzMiscPrivate::desktopSize().width() == 480 ? 2 : 1;
    default:
        return 1;
    }
}

QString OzMisc::getLanguage()
{
    const Config locale(QStringLiteral("locale"));
    // LANG serves only as the default when the Config has no entry. A longer value such as "de_DE"
    // is not shortened but falls through to "en".
    const QString language = locale.readEntry(QStringLiteral("Language"), qEnvironmentVariable("LANG"));
    if (!language.isEmpty() && language.toLatin1().size() == 2)
        return language;
    return QStringLiteral("en");
}

void OzMisc::temporaryMessageBox(const QString &caption, const QString &text, int msec,
                                 QMessageBox::Icon icon, int button0, int button1, int button2,
                                 QWidget *parent, const char *name, Qt::WindowFlags f)
{
    // The box may go with its parent while events run; the guard notices.
    QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, QMessageBox::NoButton, parent, f);
    box->setObjectName(QLatin1String(name));
    box->setModal(false);
    for (const int code : {button0, button1, button2})
        addMessageBoxButton(*box, code);
    box->show();
    // Counts whole ticks: 250 ms gives two, and less than 100 ms gives none, so the box goes at
    // once. The caller is held here meanwhile, and since events run, its own objects may change
    // before this returns.
    for (int tick = 0; tick < msec / MessageBoxTick && box; ++tick) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, MessageBoxTick);
        QThread::msleep(MessageBoxTick);
    }
    // If the parent has already destroyed the box, the guard is null and the delete does nothing.
    delete box.data();
}

QString OzMisc::defaultWallPaper()
{
    return QStringLiteral("wallpaper/default");
}
