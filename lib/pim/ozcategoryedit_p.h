/*
 * Keeps the category store open from construction to destruction, and holds the row and names the
 * editor works on.
 */
#ifndef OZ_OZCATEGORYEDIT_P_H
#define OZ_OZCATEGORYEDIT_P_H

#include <oz/ozcategories.h>

#include <QString>

class QTreeWidgetItem;

class OzCategoryEditPrivate
{
public:
    OzCategoryEditPrivate() { store.open(); }
    ~OzCategoryEditPrivate() { store.close(); }

    OzCategory::OzCategories store;
    // The row rename and delete act on.
    QTreeWidgetItem *current = nullptr;
    QString appName;
    QString visibleName;
};

#endif
