#ifndef PLUGWATCHAPPLET_H
#define PLUGWATCHAPPLET_H

#include <QList>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QMenu;

// The taskbar icon whose menu enables and disables the installed applet plug-ins.
class PlugwatchApplet : public QWidget
{
    Q_OBJECT
public:
    explicit PlugwatchApplet(QWidget *parent = nullptr, const char *name = nullptr);
    ~PlugwatchApplet() override;

    // The folder the taskbar loads its applet plug-ins from, with a trailing "/".
    static QString appletDir();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    // Enables or disables the plug-in of menu entry id, then has the taskbar reload its applets.
    void action(int id);

private:
    // One menu entry as the folder showed it when the menu was filled.
    struct Entry
    {
        QString name;   // without the leading "." of the disabled form
        bool enabled;
    };

    void fillMenu();

    QMenu *m_menu = nullptr;
    QPixmap m_icon;
    // Indexed by menu entry id.
    QList<Entry> m_entries;
};

#endif
