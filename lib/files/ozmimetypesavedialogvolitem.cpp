/*
 * A checkable tree row tied to an index and a path: it starts unchecked, isOn() and setOn() map
 * column 0's check box to a bool, and rows compare by index instead of text.
 */
#include "oz/ozmimetypesavedialogvolitem.h"

OzMimeTypeSaveDialogVolItem::OzMimeTypeSaveDialogVolItem(QTreeWidgetItem *parent, const QString &text, int index,
                                                         const QString &path)
    : QTreeWidgetItem(parent, QStringList{text}), m_index(index), m_path(path)
{
    setFlags(flags() | Qt::ItemIsUserCheckable);
    setCheckState(0, Qt::Unchecked);
}

OzMimeTypeSaveDialogVolItem::~OzMimeTypeSaveDialogVolItem() = default;

QString OzMimeTypeSaveDialogVolItem::key(int, bool) const
{
    // Zero padding keeps text order numeric: 7 gives 00007, ahead of 00012.
    return QString::asprintf("%05d", m_index);
}

bool OzMimeTypeSaveDialogVolItem::operator<(const QTreeWidgetItem &other) const
{
    // Null for another row type, which has no index to compare.
    const auto *row = dynamic_cast<const OzMimeTypeSaveDialogVolItem *>(&other);
    return row ? m_index < row->m_index : QTreeWidgetItem::operator<(other);
}

bool OzMimeTypeSaveDialogVolItem::isOn() const
{
    return checkState(0) == Qt::Checked;
}

void OzMimeTypeSaveDialogVolItem::setOn(bool on)
{
    setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
}
