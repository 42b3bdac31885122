/*
 * Separates the category editor's form from its behaviour: the widgets and the slots are declared
 * here, and OzCategoryEdit overrides the slots to work on the store.
 */
#ifndef OZ_OZCATEGORYEDITBASE_H
#define OZ_OZCATEGORYEDITBASE_H

#include <oz/ozglobal.h>

#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

// The form of the category editor: the category list above the Add, Rename and delete buttons.
class OZ_EXPORT OzCategoryEditBase : public QWidget
{
    Q_OBJECT
public:
    explicit OzCategoryEditBase(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags flags = {});
    ~OzCategoryEditBase() override;

    QTreeWidget *lvView;
    QPushButton *cmdAdd;
    QPushButton *cmdRename;
    QPushButton *cmdDel;

public Q_SLOTS:
    // Virtual so that a signal connected to the base slot runs OzCategoryEdit's version; its
    // overrides stop compiling if a signature changes here alone.
    virtual void slotSetGlobal(bool on);
    virtual void slotAdd();
    virtual void slotRemove();
    virtual void slotRename();
    virtual void slotSetText(QTreeWidgetItem *row);

protected:
    QVBoxLayout *verticalLayout;
    QHBoxLayout *buttonLayout;
};

#endif
