#include "oz/ozdlgwait.h"

#include "oz/ozmisc.h"

#include <qpe/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QWindow>

namespace {

// How long exec() waits for the window system to let the notice be drawn.
constexpr int paintLimitMilliseconds = 200;
constexpr int paintPollMilliseconds = 5;

} // namespace

// Notes that the dialog was painted: Qt paints only a window the window system has exposed.
class OzDlgWaitPrivate : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return QObject::eventFilter(watched, event);
    }

    bool autoClose = false;
    bool painted = false;
};

OzDlgWait::OzDlgWait(QWidget *parent, const QString &message, bool showIcon, bool autoClose)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
    , d(std::make_unique<OzDlgWaitPrivate>())
{
    d->autoClose = autoClose;
    setObjectName(tr("Wait"));
    setModal(autoClose);

    const int s = OzMisc::getResolutionScale();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(5 * s, 5 * s, 5 * s, 5 * s);
    layout->setSpacing(0);
    layout->addSpacing(10 * s);
    if (showIcon) {
        auto *icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setPixmap(Resource::loadPixmap(QStringLiteral("wait")));
        icon->setMaximumSize(32 * s, 32 * s);
        layout->addWidget(icon);
        layout->addSpacing(10 * s);
    }
    auto *text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("message"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    text->setWordWrap(true);
    layout->addWidget(text);

    resize(160 * s, 40 * s);
    layout->activate();
}

OzDlgWait::~OzDlgWait() = default;

int OzDlgWait::exec()
{
    if (!d->autoClose)
        return QDialog::exec();
    // The caller works without returning to the event loop, so the notice is drawn now or
    // never. A window system may map the window a while after show() (X11 does): run the
    // event loop, user input aside, until it has been painted, for a short while at most.
    d->painted = false;
    installEventFilter(d.get());
    show();
    raise();
    QElapsedTimer waited;
    waited.start();
    while (!d->painted && waited.elapsed() < paintLimitMilliseconds) {
        if (windowHandle() && windowHandle()->isExposed())
            repaint();
        if (d->painted)
            break;
        QEventLoop loop;
        QTimer::singleShot(paintPollMilliseconds, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    removeEventFilter(d.get());
    setResult(Accepted);
    return Accepted;
}
