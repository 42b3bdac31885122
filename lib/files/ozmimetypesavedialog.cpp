/*
 * Lists the storage volumes as checkable rows of which one is on, and turns the chosen one into
 * the path of its Documents folder. The constructor makes the rows; a tick or a move of the
 * current row leads to switchOn(), which switches the others off. A caller may preset a volume
 * with setDefaultVolume(), runs the dialog, then asks selectedVolume(), which also has the folder
 * made if it does not exist.
 */
#include "oz/ozmimetypesavedialog.h"

#include "oz/ozfileselector.h"
#include "oz/ozmimetypesavedialogvolitem.h"

#include <qpe/dialogaccept.h>
#include <qpe/ozplatform.h>
#include <qpe/qpeapplication.h>
#include <qpe/resource.h>
#include <qpe/storageinfo.h>

#include <QFile>
#include <QHeaderView>
#include <QTreeWidget>

class OzMimeTypeSaveDialogPrivate
{
public:
    // The rows in their order.
    QList<OzMimeTypeSaveDialogVolItem *> rows() const;
    // Switches row on and every other off, as radio buttons do.
    void switchOn(OzMimeTypeSaveDialogVolItem *row);
    // Keeps exactly one row on after the user ticked or unticked one.
    void followCheck(QTreeWidgetItem *item);

    StorageInfo storage;
    // Leaves out the RAM disk but includes volumes shown as disabled.
    int volumeCount = 0;
    QTreeWidgetItem *rootItem = nullptr;
    // True while switchOn() changes rows. Each change raises itemChanged, and followCheck() must
    // ignore those signals or it would call switchOn() again from within.
    bool switching = false;
};

QList<OzMimeTypeSaveDialogVolItem *> OzMimeTypeSaveDialogPrivate::rows() const
{
    QList<OzMimeTypeSaveDialogVolItem *> result;
    // The cast holds because the constructor puts only volume rows below the root.
    for (int i = 0; i < rootItem->childCount(); ++i)
        result.append(static_cast<OzMimeTypeSaveDialogVolItem *>(rootItem->child(i)));
    return result;
}

void OzMimeTypeSaveDialogPrivate::switchOn(OzMimeTypeSaveDialogVolItem *row)
{
    switching = true;
    for (OzMimeTypeSaveDialogVolItem *other : rows())
        other->setOn(other == row);
    switching = false;
}

void OzMimeTypeSaveDialogPrivate::followCheck(QTreeWidgetItem *item)
{
    // Null for the root item, which is no volume and needs no handling.
    auto *row = dynamic_cast<OzMimeTypeSaveDialogVolItem *>(item);
    if (switching || !row)
        return;
    if (row->isOn()) {
        switchOn(row);
        return;
    }
    // A radio row is not switched off by itself.
    const QList<OzMimeTypeSaveDialogVolItem *> all = rows();
    // If the user unticks the only row that is on, it is switched on again at once.
    if (std::none_of(all.cbegin(), all.cend(), [](const OzMimeTypeSaveDialogVolItem *r) { return r->isOn(); }))
        switchOn(row);
}

OzMimeTypeSaveDialog::OzMimeTypeSaveDialog(QWidget *parent, const char *name, bool modal, Qt::WindowFlags f)
    : OzMimeTypeSaveDialogBase(parent, name, modal, f), d(std::make_unique<OzMimeTypeSaveDialogPrivate>())
{
    volumeList->header()->hide();
    // Drops the sample row that the base class put in.
    volumeList->clear();
    volumeList->setRootIsDecorated(false);
    d->rootItem = new QTreeWidgetItem(volumeList, QStringList{QStringLiteral("My Pirlan")});
    d->rootItem->setIcon(0, Resource::loadPixmap(QStringLiteral("mypirlan")));
    d->rootItem->setExpanded(true);

    const QString ramDisk = OzPlatform::devicePath(QStringLiteral("/dev/shm"));
    int index = 0;
    for (const FileSystem *fs : d->storage.fileSystems()) {
        // Skipped before the index is raised, so the RAM disk takes no number and index 0 is the
        // first volume kept.
        if (fs->path().startsWith(ramDisk))
            continue;
        // The first volume is the device's own storage, whose documents live in the home folder.
        const QString path = index == 0 ? qEnvironmentVariable("HOME") : fs->path();
        auto *row = new OzMimeTypeSaveDialogVolItem(d->rootItem, fs->uiName(), index, path);
        // The first volume starts switched on and is not tested for write access. Any other that
        // is read-only stays visible but cannot be chosen.
        if (index == 0)
            row->setOn(true);
        else if (!fs->isWritable())
            row->setDisabled(true);
        ++index;
    }
    d->volumeCount = index;
    // Sorting is enabled once all rows are in, so the tree need not re-sort at each insertion.
    volumeList->setSortingEnabled(true);
    volumeList->sortByColumn(0, Qt::AscendingOrder);
    // Connected after the rows are made and the first is on, so that building the list runs no
    // handler.
    connect(volumeList, &QTreeWidget::currentItemChanged, this, &OzMimeTypeSaveDialog::slotCurrentChanged);
    connect(volumeList, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { d->followCheck(item); });
    OzPlatform::installDialogAccept(this);
}

OzMimeTypeSaveDialog::~OzMimeTypeSaveDialog()
{
    // The list outlives the private object its handlers use.
    disconnect(volumeList, nullptr, this, nullptr);
}

int OzMimeTypeSaveDialog::volumeNum() const
{
    return d->volumeCount;
}

void OzMimeTypeSaveDialog::setDefaultVolume(const QString &path)
{
    const QList<OzMimeTypeSaveDialogVolItem *> rows = d->rows();
    if (rows.isEmpty())
        return;
    // Without a path the first row in the tree's order is taken.
    if (path.isEmpty()) {
        d->switchOn(rows.first());
        return;
    }
    // The first match wins. If no row holds the path, the choice stays as it was.
    for (OzMimeTypeSaveDialogVolItem *row : rows) {
        QString volume = row->path();
        // An empty path would turn into "/" below and match any absolute path.
        if (volume.isEmpty() || row->isDisabled())
            continue;
        if (!volume.endsWith(QLatin1Char('/')))
            volume += QLatin1Char('/');
        // A whole folder name: the card /mnt/card does not hold /mnt/card2.
        if (path == row->path() || path.startsWith(volume)) {
            d->switchOn(row);
            return;
        }
    }
}

QString OzMimeTypeSaveDialog::selectedVolume()
{
    const QList<OzMimeTypeSaveDialogVolItem *> rows = d->rows();
    const auto on = std::find_if(rows.cbegin(), rows.cend(), [](const OzMimeTypeSaveDialogVolItem *r) { return r->isOn(); });
    if (on == rows.cend())
        return QString();
    QString volume = (*on)->path();
    QString folder;
    if (volume.isEmpty()) {
        // No home folder: the platform's documents folder, never "/Documents" at the root.
        folder = QPEApplication::documentDir();
    } else {
        // Without the chop, "/mnt/card/" would give a double slash; with it the result is
        // "/mnt/card/Documents".
        if (volume.size() > 1 && volume.endsWith(QLatin1Char('/')))
            volume.chop(1);
        // A volume at "/" gives "/Documents", not "//Documents".
        folder = (volume == QLatin1String("/") ? QString() : volume) + QLatin1String("/Documents");
    }
    if (!QFile::exists(folder))
        OzFileSelector::makeDir(folder);
    return folder;
}

void OzMimeTypeSaveDialog::slotCurrentChanged(QTreeWidgetItem *current)
{
    // Moving to a row chooses it, so keys work without a tick. The root, a null current item and
    // disabled rows change nothing.
    auto *row = dynamic_cast<OzMimeTypeSaveDialogVolItem *>(current);
    if (row && !row->isOn() && !row->isDisabled())
        d->switchOn(row);
}
