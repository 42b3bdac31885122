#include "oz/ozdlgwait.h"

#include "oz/ozmisc.h"

#include <qpe/resource.h>

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>

class OzDlgWaitPrivate
{
public:
    bool autoClose = false;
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
    // The caller works without returning to the event loop: show the notice and paint it
    // now, and keep it up until the caller destroys it.
    show();
    raise();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
    setResult(Accepted);
    return Accepted;
}
