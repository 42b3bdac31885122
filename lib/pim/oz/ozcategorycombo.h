#ifndef OZ_OZCATEGORYCOMBO_H
#define OZ_OZCATEGORYCOMBO_H

#include <oz/ozglobal.h>

#include <QComboBox>
#include <QList>
#include <QString>

#include <memory>

class OzCategoryComboPrivate;

// A combo box of every device category with "Unfiled" last. A record with several categories
// has them marked " (Multi.)"; the chosen entry's category id is reported as the user picks.
class OZ_EXPORT OzCategoryCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit OzCategoryCombo(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzCategoryCombo() override;

    // Fills the combo for a record with the category ids; its first one is current.
    void initCombo(const QList<int> &ids, const QString &appName);
    void initCombo(const QList<int> &ids, const QString &appName, const QString &visibleName);
    // As initCombo after dropping the ids the store no longer has; returns the ids kept.
    QList<int> initComboWithRefind(const QList<int> &ids, const QString &appName);

    // The current entry's id; -1 for the entry after the categories ("All"), -2 past it,
    // 0 when the combo is empty.
    int currentCategory() const;
    // Makes the entry of the id current; an unknown id changes nothing.
    void setCurrentCategory(int id);
    // Makes the first entry with the text current; no match changes nothing.
    void setCurrentText(const QString &text);

public Q_SLOTS:
    // A user choice: emits sigCatChanged with the current category.
    void slotValueChanged(int index);

Q_SIGNALS:
    void sigCatChanged(int id);

private:
    std::unique_ptr<OzCategoryComboPrivate> d;
};

#endif
