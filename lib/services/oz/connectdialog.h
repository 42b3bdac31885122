#ifndef OZ_CONNECTDIALOG_H
#define OZ_CONNECTDIALOG_H

#include <oz/ozglobal.h>

#include <QDialog>
#include <QString>

#include <memory>

class OzNetChannel;
class connectDialogPrivate;

// The modal progress dialog of OzNetChannel::Connect: shows the server's progress texts and
// closes when the connection is up (1), refused (the server's code), impossible, timed out or
// cancelled (0).
class OZ_EXPORT connectDialog : public QDialog
{
    Q_OBJECT

public:
    // channel is not owned; the dialog follows its signals.
    explicit connectDialog(OzNetChannel *channel, QWidget *parent = nullptr, const char *name = nullptr);
    ~connectDialog() override;

    // Runs the dialog for the network setting name; the outcome (see result()).
    int exec(const QString &name);
    // Runs the dialog for the setting it was last run for.
    int exec() override;
    // 1 connected, 0 not, or the server's refusing code.
    int result() const;
    // The channel's state when the dialog began, or the first state reported while it waited
    // for the server's first answer.
    int statusOnExec() const;

protected:
    void timerEvent(QTimerEvent *event) override;

protected Q_SLOTS:
    void action(int state);
    void response(int code, const QString &text);
    void progress(const QString &text, int value);

private:
    std::unique_ptr<connectDialogPrivate> d;
};

#endif
