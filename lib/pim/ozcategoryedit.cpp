/*
 * Edits the categories of the store in a list where ticks show which of them a record has. Add,
 * rename and remove write to the store first and touch the list only when that succeeds, so
 * leaving the editor does not undo them. Ticks stay in the list until newCategories turns them
 * into ids. The private data, and with it the open store, exists only after setCategories; until
 * then the add, rename and remove slots return at once.
 */
#include "oz/ozcategoryedit.h"
#include "ozcategoryedit_p.h"

#include <oz/ozcategorydialog.h>
#include <oz/ozmisc.h>

#include <qpe/modal.h>
#include <qpe/qcopenvelope.h>

#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTreeWidget>

namespace {

QTreeWidgetItem *checkRow(const QString &label, bool on)
{
    auto *row = new QTreeWidgetItem(QStringList{label});
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    return row;
}

} // namespace

OzCategoryEdit::OzCategoryEdit(QWidget *parent, const char *name)
    : OzCategoryEditBase(parent, name)
{
}

OzCategoryEdit::OzCategoryEdit(const QList<int> &ids, const QString &appName, const QString &visibleName,
                               QWidget *parent, const char *name)
    : OzCategoryEditBase(parent, name)
{
    setCategories(ids, appName, visibleName);
    // The delete button shows an icon, so its height can differ from that of text buttons; the
    // others take it to line up.
    const int height = cmdDel->sizeHint().height();
    cmdAdd->setFixedHeight(height);
    cmdRename->setFixedHeight(height);
    showMaximized();
}

OzCategoryEdit::~OzCategoryEdit() = default;

void OzCategoryEdit::setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName)
{
    // Created once and kept, so later calls reuse the open store.
    if (!d)
        d = std::make_unique<OzCategoryEditPrivate>();
    d->appName = appName;
    d->visibleName = visibleName;
    const QStringList labels = d->store.labels(false);
    const QList<int> storeIds = d->store.ids(false);
    // clear() deletes the rows, so the pointer must go first.
    d->current = nullptr;
    lvView->clear();
    // Another application may change the store between the two reads: only pairs count.
    const qsizetype count = qMin(labels.size(), storeIds.size());
    for (qsizetype k = 0; k < count; ++k)
        lvView->addTopLevelItem(checkRow(labels.at(k), ids.contains(storeIds.at(k))));
    // Keeps the store's order, and new rows at the top where slotAdd puts them.
    lvView->setSortingEnabled(false);
    // With rows present, selecting the first runs slotSetText, which records it and sets both
    // buttons.
    if (lvView->topLevelItemCount() == 0)
        cmdRename->setEnabled(false);
    else
        lvView->setCurrentItem(lvView->topLevelItem(0));
}

QList<int> OzCategoryEdit::newCategories()
{
    QList<int> ids;
    if (!d)
        return ids;
    for (int i = 0; i < lvView->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = lvView->topLevelItem(i);
        if (row->checkState(0) != Qt::Checked)
            continue;
        // Looked up by label, so rows added or renamed since the fill resolve as well; a label
        // without an id gives 0 and is skipped.
        if (const int id = d->store.id(row->text(0)))
            ids.append(id);
    }
    announceChange();
    return ids;
}

void OzCategoryEdit::accept()
{
    if (d)
        announceChange();
}

void OzCategoryEdit::announceChange() const
{
    // The message goes out when the envelope is destroyed at the end of the scope, after the name
    // is in.
    QCopEnvelope envelope("QPE/System", "categoryChange(QString)");
    envelope << d->appName;
}

void OzCategoryEdit::showStoreError(const QString &text)
{
    OzPlatform::warning(this, tr("Error"), text, QMessageBox::Ok, QMessageBox::Ok);
}

void OzCategoryEdit::kludge()
{
    lvView->setMaximumHeight(130);
}

void OzCategoryEdit::slotSetGlobal(bool)
{
}

void OzCategoryEdit::slotSetText(QTreeWidgetItem *row)
{
    if (!d)
        return;
    // Stored even when null, so rename does not act on a row that is gone; the buttons then keep
    // their state.
    d->current = row;
    if (!row)
        return;
    const bool editable = !d->store.isSystemCategory(row->text(0));
    cmdRename->setEnabled(editable);
    cmdDel->setEnabled(editable);
}

void OzCategoryEdit::slotAdd()
{
    if (!d)
        return;
    OzCategoryDialog dialog(this, tr("Add"), tr("Type new category name"), QString(), d.get());
    if (dialog.exec() != QDialog::Accepted || dialog.newName().isEmpty())
        return;
    const QString name = dialog.newName();
    if (!d->store.addCategory(name)) {
        showStoreError(tr("The category could not be added."));
        return;
    }
    // A new category starts unticked: adding it to the store does not give it to the record.
    QTreeWidgetItem *row = checkRow(name, false);
    lvView->insertTopLevelItem(0, row);
    lvView->setCurrentItem(row);
    cmdRename->setEnabled(true);
}

void OzCategoryEdit::slotRename()
{
    if (!d || !d->current)
        return;
    QTreeWidgetItem *row = d->current;
    const QString oldName = row->text(0);
    OzCategoryDialog dialog(this, tr("Rename"), tr("Type category name"), oldName, d.get());
    if (dialog.exec() != QDialog::Accepted || dialog.newName().isEmpty() || dialog.newName() == oldName)
        return;
    if (!d->store.renameCategory(oldName, dialog.newName())) {
        showStoreError(tr("The category could not be renamed."));
        return;
    }
    // Only the text changes, so the tick stays with the row.
    row->setText(0, dialog.newName());
}

void OzCategoryEdit::slotRemove()
{
    if (!d)
        return;
    d->current = lvView->selectedItems().value(0, lvView->currentItem());
    if (QTreeWidgetItem *row = d->current) {
        const int index = lvView->indexOfTopLevelItem(row);
        // Neighbours are taken before the row is deleted and indexes shift. Of rows A, B, C,
        // removing B selects C, removing C selects B, and removing a sole row selects nothing.
        QTreeWidgetItem *below = lvView->topLevelItem(index + 1);
        QTreeWidgetItem *above = index > 0 ? lvView->topLevelItem(index - 1) : nullptr;
        if (d->store.isSystemCategory(row->text(0))) {
            OzPlatform::warning(this, tr("Error"), tr("You can't delete this category"), QMessageBox::Ok,
                                QMessageBox::Ok);
            return;
        }
        const auto answer = OzPlatform::warning(this, tr("Delete category"),
                                                tr("Are you sure you want to delete\n this category?"),
                                                QMessageBox::No | QMessageBox::Yes, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        if (!d->store.removeCategory(row->text(0))) {
            showStoreError(tr("The category could not be deleted."));
            return;
        }
        d->current = nullptr;
        delete row;
        if (QTreeWidgetItem *next = below ? below : (above ? above : lvView->topLevelItem(0))) {
            lvView->setCurrentItem(next);
            // No change is signalled when the list already moved its current row there; rename
            // and delete act on it all the same.
            slotSetText(next);
        }
    }
    if (lvView->topLevelItemCount() == 0)
        cmdRename->setEnabled(false);
}

void OzCategoryEdit::resizeEvent(QResizeEvent *event)
{
    OzCategoryEditBase::resizeEvent(event);
    // In a list 300 wide at scale 1 the column gets 280.
    lvView->setColumnWidth(0, lvView->width() - 20 * OzMisc::getResolutionScale());
    lvView->horizontalScrollBar()->setValue(0);
}
