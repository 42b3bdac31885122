#ifndef OZ_OZCATEGORYDIALOG_H
#define OZ_OZCATEGORYDIALOG_H

#include <oz/ozglobal.h>

#include <QDialog>
#include <QString>

#include <memory>

class OzCategoryDialogPrivate;
class OzCategoryEditPrivate;

// Asks for a new or changed category name; refuses a name the store has, "All" and "Unfiled".
class OZ_EXPORT OzCategoryDialog : public QDialog
{
    Q_OBJECT
public:
    // editor: the asking editor's private part (not owned), whose store names are tested.
    OzCategoryDialog(QWidget *parent, const QString &caption, const QString &prompt, const QString &name,
                     OzCategoryEditPrivate *editor);
    ~OzCategoryDialog() override;

    // The accepted name; null until the dialog is accepted.
    QString newName() const;

public Q_SLOTS:
    void done(int result) override;
    void reject() override;

private:
    std::unique_ptr<OzCategoryDialogPrivate> d;
};

#endif
