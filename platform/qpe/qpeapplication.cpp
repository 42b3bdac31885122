/*
 * Connects a program to the system's message channels and the screen, and offers the folder, main
 * window and pen-hold helpers. The constructor settles the application name first, since the
 * program's own channel is named after it; messages then arrive as lambdas' arguments and leave as
 * signals or close the windows. Holding the pen is handled by an event filter that each widget
 * owns, with a timer started by a left press and stopped by movement or release.
 */
#include "qpe/qpeapplication.h"

#include "qpe/dialogaccept.h"
#include "qpe/ozplatform.h"
#include "qpe/qcopchannel.h"

#include <qtext/qtextdpi.h>

#include <QDataStream>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace {

// How long the pen must rest before a hold counts as a right press.
constexpr int holdMilliseconds = 500;

// Serves as the object name by which setStylusOperation() finds an earlier filter on the widget.
const char objectTag[] = "qpe_stylus_hold_filter";

// Turns a held left press on its widget into a right press.
class StylusHoldFilter : public QObject
{
public:
    explicit StylusHoldFilter(QWidget *widget)
        : QObject(widget)
        , m_widget(widget)
    {
        setObjectName(QLatin1String(objectTag));
        m_timer.setSingleShot(true);
        m_timer.setInterval(holdMilliseconds);
        connect(&m_timer, &QTimer::timeout, this, &StylusHoldFilter::held);
    }

protected:
    // Only watches: it returns false throughout, so the widget still gets the original left press,
    // moves and release.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_widget)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton && !m_synthesizing) {
                m_position = press->position();
                m_globalPosition = press->globalPosition();
                m_timer.start();
            }
            break;
        }
        case QEvent::MouseMove: {
            const auto *move = static_cast<QMouseEvent *>(event);
            // A resting pen jitters a little, so small moves are tolerated: 5 across and 3 down
            // make 8 and keep the timer running, 5 and 4 make 9 and stop it.
            if (m_timer.isActive() && (move->position() - m_position).manhattanLength() > 8)
                m_timer.stop();
            break;
        }
        case QEvent::MouseButtonRelease:
            m_timer.stop();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Runs when the timer expires with the pen still down and near its starting point. The right
    // press is sent at the place of the original press, synchronously, so the widget has handled
    // it when sendEvent() returns.
    void held()
    {
        if (!m_widget)
            return;
        m_synthesizing = true;
        QMouseEvent press(QEvent::MouseButtonPress, m_position, m_globalPosition, Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_widget, &press);
        m_synthesizing = false;
    }

    // Becomes null as the widget is destroyed, before the filter, its child, is deleted.
    QPointer<QWidget> m_widget;
    QTimer m_timer;
    QPointF m_position;
    QPointF m_globalPosition;
    bool m_synthesizing = false;
};

QString withTrailingSlash(QString path)
{
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

} // namespace

class QPEApplicationPrivate
{
public:
    std::unique_ptr<QCopChannel> systemChannel;
    // "QPE/Application/<name>": the system's requests to this program.
    std::unique_ptr<QCopChannel> applicationChannel;
};

QPEApplication::QPEApplication(int &argc, char **argv, Type type)
    : QApplication(argc, argv)
    , d(std::make_unique<QPEApplicationPrivate>())
{
    Q_UNUSED(type);
    // Peers compare application names, so every program has its own.
    if (applicationName().isEmpty())
        setApplicationName(argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).fileName()
                                    : QStringLiteral("qpe"));
    qt_initCurrentDpi();

    d->systemChannel = std::make_unique<QCopChannel>("QPE/System");
    connect(d->systemChannel.get(), &QCopChannel::received, this,
            [this](const QByteArray &message, const QByteArray &data) {
                if (message != "volumeChange(bool)")
                    return;
                // The volume senders write the flag as a 32-bit integer; a lone byte is a bool.
                QDataStream stream(data);
                bool muted = false;
                // QDataStream reads big-endian by default, so the bytes 00 00 00 01 give flag 1
                // and muted true. An empty message leaves muted false.
                if (data.size() >= 4) {
                    qint32 flag = 0;
                    stream >> flag;
                    muted = flag != 0;
                } else {
                    stream >> muted;
                }
                Q_EMIT volumeChanged(muted);
            });
    // The system ends a program by asking it to quit: its windows close as the user's would,
    // so the program's own ending (destructors, messages) runs.
    d->applicationChannel = std::make_unique<QCopChannel>("QPE/Application/" + applicationName().toUtf8());
    connect(d->applicationChannel.get(), &QCopChannel::received, this, [](const QByteArray &message) {
        if (message == "quit()")
            closeAllWindows();
    });
    if (QScreen *screen = primaryScreen()) {
        // Emits "0" in the screen's native orientation, otherwise "90", "180" or "270". The
        // connection ends with the screen, so the captured pointer is not used after it.
        connect(screen, &QScreen::orientationChanged, this, [this, screen](Qt::ScreenOrientation) {
            Q_EMIT rotateChanged(QString::number(screen->angleBetween(screen->nativeOrientation(),
                                                                      screen->orientation())));
        });
    }
}

// Defined where QPEApplicationPrivate is complete, as unique_ptr needs the full type to delete it.
// The channels go before the QApplication base does.
QPEApplication::~QPEApplication() = default;

QString QPEApplication::qpeDir()
{
    // An empty QPEDIR counts as unset.
    const QString dir = qEnvironmentVariable("QPEDIR");
    return withTrailingSlash(dir.isEmpty() ? OzPlatform::devicePath(QStringLiteral("/home/QtPalmtop")) : dir);
}

QString QPEApplication::documentDir()
{
    return QDir::homePath() + QLatin1String("/Documents");
}

void QPEApplication::showMainWidget(QWidget *w, bool nomax)
{
    if (!w)
        return;
    if (auto *dialog = qobject_cast<QDialog *>(w))
        OzPlatform::installDialogAccept(dialog);
    if (nomax) {
        w->show();
        return;
    }
    // Set before maximizing; an invalid rectangle leaves the widget's own geometry alone.
    const QRect area = qt_maxWindowRect();
    if (area.isValid())
        w->setGeometry(area);
    w->showMaximized();
}

void QPEApplication::setStylusOperation(QWidget *w, StylusMode mode)
{
    if (!w)
        return;
    // Deleting a filter also uninstalls it, so repeated calls never stack filters and LeftOnly
    // leaves none. The search stops at direct children to spare the filters of widgets inside w.
    const auto filters = w->findChildren<QObject *>(QLatin1String(objectTag), Qt::FindDirectChildrenOnly);
    qDeleteAll(filters);
    if (mode == RightOnHold)
        w->installEventFilter(new StylusHoldFilter(w)); // owned by w
}
