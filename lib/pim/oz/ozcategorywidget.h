#ifndef OZ_OZCATEGORYWIDGET_H
#define OZ_OZCATEGORYWIDGET_H

#include <oz/ozglobal.h>

#include <QList>
#include <QString>
#include <QWidget>

class OzCategoryEdit;

// A box holding one category editor, for embedding it in a dialog or a page.
class OZ_EXPORT OzCategoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit OzCategoryWidget(QWidget *parent = nullptr, const char *name = nullptr);
    OzCategoryWidget(const QList<int> &ids, const QString &appName, QWidget *parent = nullptr,
                     const char *name = nullptr);
    OzCategoryWidget(const QList<int> &ids, const QString &appName, const QString &visibleName,
                     QWidget *parent = nullptr, const char *name = nullptr);
    ~OzCategoryWidget() override;

    void setCategories(const QList<int> &ids, const QString &appName);
    void setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName);
    // The checked categories; tells every application that categories changed.
    QList<int> newCategories();
    void kludge();

private:
    OzCategoryEdit *editor;
};

#endif
