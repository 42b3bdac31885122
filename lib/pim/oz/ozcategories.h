#ifndef OZ_OZCATEGORIES_H
#define OZ_OZCATEGORIES_H

#include <oz/ozglobal.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace OzCategory {

class OzCategoriesPrivate;

// The device's one list of categories, shared by every personal-information box: ids 1 to
// 245 with their labels, kept in the category box "F0:OZFLER.BOX". Id 254 is "Unfiled",
// never stored and listed last. The box is open only during each call.
class OZ_EXPORT OzCategories
{
public:
    // The store on the category box at path, or on "F0:OZFLER.BOX" for null.
    explicit OzCategories(const char *path = nullptr);
    ~OzCategories();

    OzCategories(const OzCategories &) = delete;
    OzCategories &operator=(const OzCategories &) = delete;

    // Kept for callers that bracket their calls; each call opens the box itself.
    bool open();
    bool close();

    // Adds a category and returns its new id; 0 when the label is "Unfiled", exists already
    // or no id is free.
    int addCategory(const QString &label);
    // As addCategory, for a category that cannot be renamed.
    int addSystemCategory(const QString &label);
    // Deletes the category and takes its id out of every box on the device and in every
    // running application.
    bool removeCategory(const QString &label);
    // Gives a user category a new label; refused for system categories and "Unfiled".
    bool renameCategory(const QString &oldLabel, const QString &newLabel);

    // The label's id: 254 for "Unfiled", 0 when no category has the label.
    int id(const QString &label) const;
    // The ids of the labels that have one, in the labels' order.
    QList<int> ids(const QStringList &labels) const;
    // Every stored id in label order, then 254 when withUnfiled is true.
    QList<int> ids(bool withUnfiled) const;
    // The id's label; null when no category has the id.
    QString label(int id) const;
    // Every stored label in label order, then "Unfiled" when withUnfiled is true.
    QStringList labels(bool withUnfiled) const;
    bool exists(const QString &label) const;
    // True for "Unfiled" and for the categories added with addSystemCategory.
    bool isSystemCategory(const QString &label) const;
    bool isSystemCategory(int id) const;

    // Creates the category box and its index at their fixed names; the argument is not used.
    static bool createFile(const char *path = nullptr);
    // The real paths of "F0:OZFLER.BOX" and "F0:OZFLER.IDX".
    static QString boxFileName();
    static QString indexFileName();

private:
    std::unique_ptr<OzCategoriesPrivate> d;
};

} // namespace OzCategory

#endif
