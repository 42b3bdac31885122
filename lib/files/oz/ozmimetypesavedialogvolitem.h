#ifndef OZ_OZMIMETYPESAVEDIALOGVOLITEM_H
#define OZ_OZMIMETYPESAVEDIALOGVOLITEM_H

#include <oz/ozglobal.h>

#include <QString>
#include <QTreeWidgetItem>

// One volume's radio row in the save-volume dialog; rows sort in the order they were made.
class OZ_EXPORT OzMimeTypeSaveDialogVolItem : public QTreeWidgetItem
{
public:
    // A row under parent showing text, the index-th volume, at path.
    OzMimeTypeSaveDialogVolItem(QTreeWidgetItem *parent, const QString &text, int index, const QString &path);
    ~OzMimeTypeSaveDialogVolItem() override;

    // The index as five digits ("00001") for every column.
    QString key(int column, bool ascending) const;
    bool operator<(const QTreeWidgetItem &other) const override;

    int index() const { return m_index; }
    QString path() const { return m_path; }
    void setPath(const QString &path) { m_path = path; }

    bool isOn() const;
    void setOn(bool on);

private:
    int m_index;
    QString m_path;
};

#endif
