#ifndef OZ_OZCATEGORYEDIT_H
#define OZ_OZCATEGORYEDIT_H

#include <oz/ozglobal.h>
#include <oz/ozcategoryeditbase.h>

#include <QList>
#include <QString>

#include <memory>

class OzCategoryEditPrivate;
class QResizeEvent;

// The editor of the device categories and of one record's category set: every category with
// the record's checked; Add, Rename and delete change the store at once.
class OZ_EXPORT OzCategoryEdit : public OzCategoryEditBase
{
    Q_OBJECT
public:
    // The form alone, until setCategories.
    explicit OzCategoryEdit(QWidget *parent = nullptr, const char *name = nullptr);
    // Loads the record's categories and shows itself maximised.
    OzCategoryEdit(const QList<int> &ids, const QString &appName, const QString &visibleName,
                   QWidget *parent = nullptr, const char *name = nullptr);
    ~OzCategoryEdit() override;

    // Lists every category, the record's ids checked.
    void setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName);
    // The ids of the checked rows in list order; sends "categoryChange(QString)" on "QPE/System".
    QList<int> newCategories();
    // Sends "categoryChange(QString)" on "QPE/System".
    void accept();
    // Limits the list to 130 pixels in height.
    void kludge();

public Q_SLOTS:
    void slotSetGlobal(bool on) override;
    void slotAdd() override;
    void slotRemove() override;
    void slotRename() override;
    void slotSetText(QTreeWidgetItem *row) override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void announceChange() const;
    // Shows the "Error" box of a store call that failed.
    void showStoreError(const QString &text);

    std::unique_ptr<OzCategoryEditPrivate> d;
};

#endif
