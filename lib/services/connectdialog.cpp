/*
 * Runs a modal dialog over a network channel until the attempt ends in a result code. exec() reads
 * the channel's state and either starts polling or waits; after that the channel's signals and two
 * timers drive it. A poll that finds state 2 sends the connect request, response() takes the first
 * answer, and action() closes the dialog on later state changes. Each handler that closes it
 * stores resultCode first, since exec() returns that.
 */
#include "oz/connectdialog.h"

#include "oz/ozmisc.h"
#include "oz/oznetchannel.h"
#include "oznetchannel_p.h"

#include <QBasicTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

class connectDialogPrivate
{
public:
    QLabel *label = nullptr;
    int execStatus = 0;
    // Kept apart from QDialog's own result, which reject() sets to 0 and which would lose a
    // refusing code such as -3.
    int resultCode = 0;
    // Set by exec() for a state other than 0 and 2, or by the first response(). Once true, further
    // responses are ignored and state 2 ends the dialog.
    bool inProgress = false;
    QString settingName;
    // The channel may go while the dialog's loop runs.
    QPointer<OzNetChannel> channel;
    // Polls the channel's state, or asks again after a failure.
    QBasicTimer stateTimer;
    // Gives up on a server that never connects.
    QBasicTimer timeout;
};

connectDialog::connectDialog(OzNetChannel *channel, QWidget *parent, const char *name)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::FramelessWindowHint)
    , d(std::make_unique<connectDialogPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setModal(true);
    d->channel = channel;

    const int scale = OzMisc::getResolutionScale();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    d->label = new QLabel(tr("Start Connecting"), this);
    d->label->setAlignment(Qt::AlignCenter);
    d->label->setWordWrap(true);
    d->label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    d->label->setLineWidth(2 * scale);
    layout->addWidget(d->label);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    connect(cancel, &QPushButton::clicked, this, [this] {
        d->resultCode = 0;
        reject();
    });
    layout->addWidget(cancel);
    resize(160 * scale, 44 * scale);
    layout->activate();

    // Without a channel exec() takes the state as 0, and the first poll, a second later, closes
    // the dialog with 0.
    if (channel) {
        connect(channel, &OzNetChannel::changed, this, &connectDialog::action);
        connect(channel, &OzNetChannel::progress, this, &connectDialog::progress);
        connect(channel, &OzNetChannel::response, this, &connectDialog::response);
    }
}

connectDialog::~connectDialog() = default;

int connectDialog::exec(const QString &name)
{
    d->resultCode = 0;
    d->settingName = name;
    d->execStatus = d->channel ? d->channel->status() : 0;
    if (d->execStatus == 0) {
        d->stateTimer.start(1000, this);
    } else if (d->execStatus == 2) {
        d->stateTimer.start(0, this);
    } else {
        d->label->setText(tr("Connecting"));
        d->inProgress = true;
    }
    d->timeout.start(OzNetChannelPrivate::dialogTimeout, this);
    // The nested event loop may delete the dialog, and d with it, so this local pointer is checked
    // before any member is touched.
    const QPointer<connectDialog> self(this);
    QDialog::exec();
    if (!self)
        return 0;
    d->stateTimer.stop();
    d->timeout.stop();
    return d->resultCode;
}

int connectDialog::exec()
{
    return exec(d->settingName);
}

int connectDialog::result() const
{
    return d->resultCode;
}

int connectDialog::statusOnExec() const
{
    return d->execStatus;
}

void connectDialog::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == d->timeout.timerId()) {
        d->stateTimer.stop();
        d->timeout.stop();
        d->resultCode = 0;
        reject();
        return;
    }
    if (event->timerId() != d->stateTimer.timerId()) {
        QDialog::timerEvent(event);
        return;
    }
    // A QBasicTimer repeats until stopped; state 0 below starts it again for another look.
    d->stateTimer.stop();
    if (!d->channel) {
        d->resultCode = 0;
        reject();
        return;
    }
    switch (d->channel->status()) {
    case 0:
        d->stateTimer.start(1000, this);
        break;
    case 1:
        d->resultCode = 0;
        reject();
        break;
    case 2:
        // No new poll is started here: the answer arrives through response(), and progress()
        // restarts the timer after a failure.
        OzNetChannelPrivate::sendConnectRequest(d->settingName);
        break;
    case 4:
        if (d->channel->isEstablish()) {
            d->resultCode = 1;
            accept();
        }
        break;
    default:
        break;
    }
}

void connectDialog::action(int state)
{
    if (d->execStatus == 0)
        d->execStatus = state;
    switch (state) {
    case 3:
        break;
    case 4:
        if (d->channel && d->channel->isEstablish()) {
            d->resultCode = 1;
            accept();
        }
        break;
    case 2:
        if (d->inProgress) {
            d->resultCode = 0;
            reject();
        }
        break;
    default:
        d->resultCode = 0;
        reject();
        break;
    }
}

void connectDialog::response(int code, const QString &)
{
    if (d->inProgress)
        return;
    d->inProgress = true;
    // A positive code keeps the dialog open; success still waits for state 4 with an established
    // channel.
    if (code <= 0) {
        d->resultCode = code;
        reject();
    }
}

void connectDialog::progress(const QString &text, int)
{
    if (text.isEmpty())
        return;
    QString shown = text;
    if (text == tr("No carrier")) {
        d->stateTimer.stop();
        shown += tr("\nPlease reconfirm connection information.");
        // The text stays up for three seconds, then timerEvent() checks the state and, if it is 2,
        // repeats the request.
        d->stateTimer.start(3000, this);
    } else if (text == tr("Authentication Failed")) {
        d->stateTimer.stop();
        shown += tr("\nPlease reconfirm a user name\n or a password.");
        d->stateTimer.start(3000, this);
    }
    d->label->setText(shown);
}
