/*
 * Shows an icon whose menu lists the plug-in files of the applet folder and switches one on or off
 * by renaming it, a leading "." marking the disabled form. Each press fills the menu and m_entries
 * together from the folder, and an entry's id is its index in m_entries. action() turns the chosen
 * id back into two paths, renames, and tells the taskbar to reload.
 */
#include "plugwatchapplet.h"
#include "plugwatchlogging_p.h"

#include <qpe/qcopchannel.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString pluginSuffix = QStringLiteral(".so");
const QString ownFileName = QStringLiteral("libplugwatchapplet.so");
constexpr QChar disabledMark = QLatin1Char('.');

// Renames from to to unless to exists: both files of a plug-in stay as they are then.
bool renameWithoutReplacing(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    int result = ::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE);
    // Just these two errors mean that the call or its flag is not supported. Others, such as
    // EEXIST, go straight to the warning.
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // The file system cannot rename without replacing; a link cannot replace either.
        result = ::link(source.constData(), target.constData());
        // For a moment both names lead to the same file. If the old name cannot be removed, the
        // new one is taken away again, so the plug-in does not stay in both forms.
        if (result == 0 && ::unlink(source.constData()) != 0) {
            // Kept because the second unlink() may overwrite errno, which the warning below
            // reports.
            const int error = errno;
            ::unlink(target.constData());
            errno = error;
            result = -1;
        }
    }
    if (result != 0) {
        qCWarning(lcPlugwatch, "PlugwatchApplet: cannot rename %s to %s: %s", source.constData(), target.constData(),
                  std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

PlugwatchApplet::PlugwatchApplet(QWidget *parent, const char *name)
    : QWidget(parent, {})
    , m_icon(Resource::loadPixmap(QStringLiteral("plugwatch")))
{
    std::printf("PlugwatchApplet()\n");
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFixedWidth(m_icon.width());
}

PlugwatchApplet::~PlugwatchApplet()
{
    std::printf("~PlugwatchApplet()\n");
}

QString PlugwatchApplet::appletDir()
{
    return QPEApplication::qpeDir() + QLatin1String("plugins/applets/");
}

void PlugwatchApplet::paintEvent(QPaintEvent *)
{
    std::printf("PlugwatchApplet():paintEvent()\n");
    QPainter painter(this);
    painter.drawPixmap(0, (height() - m_icon.height()) / 2, m_icon);
}

void PlugwatchApplet::mousePressEvent(QMouseEvent *)
{
    // Made and connected once, then refilled: a second connection would run action() twice for one
    // choice.
    if (!m_menu) {
        m_menu = new QMenu(this);
        connect(m_menu, &QMenu::triggered, this, [this](QAction *chosen) { action(chosen->data().toInt()); });
    }
    fillMenu();

    const QPoint iconPosition = mapToGlobal(QPoint(0, 0));
    // Asked for after fillMenu(), since the entries decide the size. The menu is centred on the
    // icon and ends at its top: with a menu 100 wide and an icon 20 wide at x 200, it starts at
    // 200 - 80 / 2 = 160.
    const QSize menuSize = m_menu->sizeHint();
    m_menu->popup(QPoint(iconPosition.x() - (menuSize.width() - m_icon.width()) / 2,
                         iconPosition.y() - menuSize.height()));
}

void PlugwatchApplet::fillMenu()
{
    m_menu->clear();
    m_entries.clear();

    // In the order the folder holds them, as the taskbar meets them.
    const QStringList files = QDir(appletDir()).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    const QSet<QString> present(files.cbegin(), files.cend());
    for (const QString &file : files) {
        if (!file.endsWith(pluginSuffix) || file == ownFileName)
            continue;
        const bool enabled = !file.startsWith(disabledMark);
        const QString name = enabled ? file : file.mid(1);
        // A single "&" would mark a shortcut key in the label. The doubling is done on a copy, so
        // m_entries keeps the real file name.
        QAction *entry = m_menu->addAction(QString(name).replace(QLatin1Char('&'), QLatin1String("&&")));
        // The size before the append below is the index this entry is about to get.
        entry->setData(int(m_entries.size()));
        entry->setCheckable(true);
        entry->setChecked(enabled);
        // With both forms present, either rename would replace a file.
        entry->setEnabled(!(present.contains(name) && present.contains(disabledMark + name)));
        m_entries.append({name, enabled});
    }
}

void PlugwatchApplet::action(int id)
{
    if (id < 0 || id >= m_entries.size())
        return;
    // The state is the one seen when the menu was filled. An enabled "libx.so" becomes ".libx.so",
    // and the other way round; if the folder has changed since, the rename may fail and is logged.
    const Entry &entry = m_entries.at(id);
    const QString folder = appletDir();
    const QString enabledPath = folder + entry.name;
    const QString disabledPath = folder + disabledMark + entry.name;
    if (entry.enabled)
        renameWithoutReplacing(enabledPath, disabledPath);
    else
        renameWithoutReplacing(disabledPath, enabledPath);
    // Sent after a failed rename too.
    QCopChannel::send("QPE/TaskBar", "reloadApplets()");
}
