/*
 * Drives file selectors against a made-up device: documents, a card folder and a mount table
 * written under the test's own root. Tests make a selector, show it, act on it through its child
 * widgets, and read back the names, texts and paths it presents. Selectors passed to own() are
 * kept in m_selectors and dropped in TearDown(), before the base class takes the files and items
 * away.
 */
#include "selectortest.h"

#include <builders.h>
#include <oz/ozfileiconview.h>
#include <oz/ozfilelistview.h>
#include <qpe/storageinfo.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QWidget>

void SelectorTest::SetUp()
{
    FilesTest::SetUp();
    ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/home")));
    ASSERT_TRUE(QDir().mkpath(cardDir()));
    // The card's folder exists by now, so the table does not name a missing mount point.
    mountCard(true);
}

void SelectorTest::TearDown()
{
    m_selectors.clear();
    // Runs deletions the selectors left pending while the environment is still in place.
    settle();
    FilesTest::TearDown();
}

QString SelectorTest::cardDir() const
{
    return sysRoot() + QLatin1String("/usr/mnt.rom/card");
}

void SelectorTest::mountCard(bool mounted, bool cfCard)
{
    // The mount points are written as the device has them, without the sysRoot() prefix that
    // cardDir() carries.
    QByteArray table = "rootfs / rootfs rw 0 0\n/dev/mtdblock3 /home jffs2 rw,noatime 0 0\n";
    if (mounted)
        table += "/dev/mmcda1 /usr/mnt.rom/card vfat rw,noatime 0 0\n";
    if (cfCard)
        table += "/dev/hda1 /usr/mnt.rom/cf vfat rw,noatime 0 0\n";
    table += "tmpfs /dev/shm tmpfs rw 0 0\n";
    // The whole table is written anew, so mountCard(false) takes the card out by leaving its line
    // away.
    writeDeviceFile(QStringLiteral("/proc/mounts"), table);
}

void SelectorTest::makeDocuments(const QStringList &entries)
{
    ASSERT_TRUE(OzTest::makeTree(documentsDir(), entries));
}

void SelectorTest::makeCardFiles(const QStringList &entries)
{
    ASSERT_TRUE(OzTest::makeTree(cardDir(), entries));
}

QString SelectorTest::doc(const QString &relative) const
{
    return relative.isEmpty() ? documentsDir() : documentsDir() + QLatin1Char('/') + relative;
}

QString SelectorTest::card(const QString &relative) const
{
    return relative.isEmpty() ? cardDir() : cardDir() + QLatin1Char('/') + relative;
}

OzFileSelector *SelectorTest::makeSelector(const QString &dirPath)
{
    return own(new OzFileSelector(dirPath, QString()));
}

OzFileSelector *SelectorTest::own(OzFileSelector *selector)
{
    m_selectors.emplace_back(selector);
    return selector;
}

void SelectorTest::showSelector(OzFileSelector *selector, QSize size)
{
    selector->resize(size);
    selector->show();
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(selector));
}

OzFileListView *SelectorTest::listView(OzFileSelector *selector)
{
    // findChild() searches all levels below the selector for this type and object name and gives
    // null when nothing matches, so these names must stay the same as the selector's own.
    return selector->findChild<OzFileListView *>(QStringLiteral("fileview"));
}

OzFileIconView *SelectorTest::iconView(OzFileSelector *selector)
{
    return selector->findChild<OzFileIconView *>(QStringLiteral("iconview"));
}

QComboBox *SelectorTest::combo(OzFileSelector *selector)
{
    return selector->findChild<QComboBox *>(QStringLiteral("fs_dMenu"));
}

QPushButton *SelectorTest::recentButton(OzFileSelector *selector)
{
    return selector->findChild<QPushButton *>(QStringLiteral("fs_hButton"));
}

QPushButton *SelectorTest::upButton(OzFileSelector *selector)
{
    return selector->findChild<QPushButton *>(QStringLiteral("updir_hButton"));
}

QStringList SelectorTest::comboTexts(OzFileSelector *selector)
{
    QStringList texts;
    const QComboBox *box = combo(selector);
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QString SelectorTest::selectedPath(OzFileSelector *selector)
{
    // With nothing selected the result is a null string.
    const OzFileListItem *entry = selector->selectedItem();
    return entry ? entry->file().filePath() : QString();
}

QStringList SelectorTest::shownNames(OzFileSelector *selector)
{
    QStringList names;
    // Only the view in use is read. Names come in the view's own order, so a test can check the
    // sorting too.
    if (selector->viewType() == OzFileSelector::IconView) {
        const OzFileIconView *view = iconView(selector);
        for (int i = 0; i < view->count(); ++i)
            names << view->item(i)->text();
        return names;
    }
    const OzFileListView *view = listView(selector);
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        names << view->topLevelItem(i)->text(0);
    return names;
}

void SelectorTest::activate(OzFileSelector *selector, const QString &path)
{
    // Goes through the list view. The row is made current first because the Return key acts on the
    // current row.
    OzFileListView *view = listView(selector);
    OzFileListViewItem *row = view->searchItem(path);
    ASSERT_NE(row, nullptr) << qPrintable(path);
    view->setCurrentItem(row);
    QTest::keyClick(view, Qt::Key_Return);
}

void SelectorTest::chooseInCombo(OzFileSelector *selector, int index)
{
    QComboBox *box = combo(selector);
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so it is sent by hand.
    Q_EMIT box->activated(index);
    settle();
}

void SelectorTest::settle()
{
    // Handling one event may post others, hence several rounds. processEvents() alone leaves
    // deleteLater() objects alive when no event loop is running, so their deletion is asked for by
    // name.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString SelectorTest::internalText() const
{
    // The expected text starts with a space before the storage name.
    return QLatin1Char(' ') + StorageInfo::getDefaultStorageName(0, false);
}

QString SelectorTest::cardText() const
{
    return QLatin1Char(' ') + StorageInfo::getDefaultStorageName(1, false);
}

void SelectorTest::expectLaidOut(const QList<QWidget *> &widgets)
{
    for (int i = 0; i < widgets.size(); ++i) {
        const QWidget *w = widgets.at(i);
        const char *name = w->metaObject()->className();
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_GT(w->width(), 0) << name;
        EXPECT_GT(w->height(), 0) << name;
        // geometry() is in the parent's coordinates, as is the parent's rect(). The overlap check
        // below therefore means something only for widgets that share a parent.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << name;
        // Starting at i + 1 compares each pair once: three widgets give 0-1, 0-2 and 1-2.
        for (int j = i + 1; j < widgets.size(); ++j)
            EXPECT_FALSE(w->geometry().intersects(widgets.at(j)->geometry()))
                << name << " and " << widgets.at(j)->metaObject()->className();
    }
}
