#ifndef QPE_CATEGORIES_H
#define QPE_CATEGORIES_H

#include "qpe/qpeglobal.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class CategoriesPrivate;

// The platform's category file: global categories, seen by every application, and categories
// of one application, each with an id and a label.
class QPE_EXPORT Categories : public QObject
{
    Q_OBJECT
public:
    explicit Categories(QObject *parent = nullptr, const char *name = nullptr);
    ~Categories() override;

    // Reads the file; false when it cannot be read or is not a category file.
    bool load(const QString &path);
    // Writes the file through a new file and a rename; false when the old one was kept.
    bool save(const QString &path) const;

    // The id of the global category of that label, made when there is none.
    int addGlobalCategory(const QString &label);
    // The id of the application's category of that label, made when the application has none
    // and no global one has the label.
    int addCategory(const QString &application, const QString &label);
    bool removeCategory(const QString &application, const QString &label);

    // The label of id, if it is global or the application's; null otherwise.
    QString label(const QString &application, int id) const;
    // The ids of the labels, the application's own before global ones; unknown labels are left out.
    QList<int> ids(const QString &application, const QStringList &labels) const;
    // The application's labels, then the global ones.
    QStringList labels(const QString &application) const;
    QStringList globalCategories() const;
    bool isGlobal(const QString &label) const;

private:
    std::unique_ptr<CategoriesPrivate> d;
};

#endif
