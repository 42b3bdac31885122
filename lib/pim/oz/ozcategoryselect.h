#ifndef OZ_OZCATEGORYSELECT_H
#define OZ_OZCATEGORYSELECT_H

#include <oz/ozglobal.h>

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>

class OzCategorySelectPrivate;

// The marker that a category editor opened from a selector is open somewhere on the device:
// $HOME followed by "/.cateditting".
OZ_EXPORT QString categoryLockFileName();

// A category combo beside a button that opens the category editor in a dialog; one editor at a
// time on the device, guarded by the marker file.
class OZ_EXPORT OzCategorySelect : public QWidget
{
    Q_OBJECT
public:
    explicit OzCategorySelect(QWidget *parent = nullptr, const char *name = nullptr);
    OzCategorySelect(const QList<int> &ids, const QString &appName, QWidget *parent = nullptr,
                     const char *name = nullptr);
    OzCategorySelect(const QList<int> &ids, const QString &appName, const QString &visibleName,
                     QWidget *parent = nullptr, const char *name = nullptr);
    ~OzCategorySelect() override;

    // Shows a record's categories, dropping ids the store no longer has; returns the kept ids
    // as the platform writes them ("1;7").
    QString setCategories(const QList<int> &ids, const QString &appName);
    QString setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName);

    int currentCategory() const;
    void setCurrentCategory(int id);
    // The record's categories as the user has chosen them.
    const QList<int> &currentCategories() const;

    // true hides and disables the editor button.
    void setRemoveCategoryEdit(bool remove);
    // true appends an "All" entry and makes it current; false removes that entry again.
    void setAllCategories(bool all);
    // Fixes the combo's width to width less the button's.
    void setFixedWidth(int width);

    // Makes the combo and the editor button; the constructors call it, later calls do nothing.
    void init();

public Q_SLOTS:
    // Opens the category editor, unless another is open.
    void slotDialog();
    // A category chosen in the combo.
    void slotNewCat(int id);

Q_SIGNALS:
    void signalSelected(int id);

private:
    std::unique_ptr<OzCategorySelectPrivate> d;
};

#endif
