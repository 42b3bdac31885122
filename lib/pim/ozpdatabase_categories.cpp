// Category ids between the device category store and the platform category file.
#include "ozpdatabase_p.h"
#include "ozpimlogging_p.h"

#include <oz/ozcategories.h>

#include <qpe/categories.h>

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace OzPDataBaseInternal {

namespace {

// Lets the mapping functions below take a null ok, which the event helpers at the end of the file
// rely on by leaving the argument out.
void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

// The device store's ids of the labels that labelOf gives the ids, each label added as a user
// category when missing; labels that are unknown, or for which no id is free, are left out.
QList<int> deviceIdsOf(const QList<int> &ids, const std::function<QString(int)> &labelOf)
{
    // The result can be shorter than ids, so positions in the two lists do not correspond. With
    // ids {3, 9}, where 3 is labelled "Work" and 9 has no label, the list holds just the device id
    // of "Work".
    OzCategory::OzCategories store;
    store.open();
    QList<int> result;
    for (int id : ids) {
        const QString label = labelOf(id);
        if (label.isNull())
            continue;
        // An id of 0 counts as no id, whether it comes from the lookup or from adding the label,
        // and is dropped by this condition.
        if (const int device = store.exists(label) ? store.id(label) : store.addCategory(label))
            result.append(device);
    }
    store.close();
    return result;
}

// Callers test this before they open the store, so that a missing box is reported through ok and
// not taken for a box without categories.
bool deviceStoreUsable()
{
    return QFile::exists(OzCategory::OzCategories::boxFileName());
}

} // namespace

QList<int> deviceCategoriesToXml(const QList<int> &ids, const QString &application, bool *ok)
{
    // The result starts as failed and turns true only after the labels have been handed over, so
    // the early return needs no call of its own.
    setOk(ok, false);
    Categories platform;
    const QString file = categoryFileName();
    if (!platform.load(file) || !deviceStoreUsable()) {
        qCWarning(lcOzPim, "OzPDataBase: the categories of a card cannot be given to the platform");
        return QList<int>();
    }
    OzCategory::OzCategories store;
    store.open();
    QStringList labels;
    for (int id : ids) {
        const QString label = store.label(id);
        if (label.isNull())
            continue;
        // The label has to be in the platform's list before ids() is asked for it below; otherwise
        // a category known only to the device would get no id.
        platform.addGlobalCategory(label);
        labels.append(label);
    }
    platform.save(file);
    store.close();
    setOk(ok, true);
    return platform.ids(application, labels);
}

QList<int> xmlCategoriesToDevice(const QList<int> &ids, const QString &application, bool *ok)
{
    // An empty list succeeds without touching either store, so a record without categories can be
    // saved even when the category file is missing.
    setOk(ok, ids.isEmpty());
    if (ids.isEmpty())
        return QList<int>();
    Categories platform;
    if (!platform.load(categoryFileName()) || !deviceStoreUsable())
        return QList<int>();
    setOk(ok, true);
    return deviceIdsOf(ids, [&](int id) { return platform.label(application, id); });
}

QList<int> remapCategories(const QList<int> &ids, OzCategory::OzCategories *source, bool *ok)
{
    // A null source also counts as success with an empty list: there is nothing to look labels up
    // in.
    setOk(ok, !source || ids.isEmpty());
    if (!source || ids.isEmpty())
        return QList<int>();
    if (!deviceStoreUsable())
        return QList<int>();
    setOk(ok, true);
    return deviceIdsOf(ids, [source](int id) { return source->label(id); });
}

} // namespace OzPDataBaseInternal

QString categoryFileName()
{
    // With HOME unset the folder becomes "/Settings". mkdir makes just the last level, so the home
    // folder itself must exist; mode 0700 keeps the new folder to its owner.
    const QString folder = QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1String("/Settings");
    if (!QDir(folder).exists())
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder + QLatin1String("/Categories.xml");
}

// Drops the ok result, so an empty list can mean either no categories or a mapping that could not
// be made. The same holds for the opposite direction below.
QList<int> OzPDataBase::eventCategoryPdtmToXml(const QList<int> &ids)
{
    return OzPDataBaseInternal::deviceCategoriesToXml(ids, QStringLiteral("Calender"));
}

QList<int> OzPDataBase::eventCategoryXmlToPdtm(const QList<int> &ids)
{
    return OzPDataBaseInternal::xmlCategoriesToDevice(ids, QStringLiteral("Calender"));
}
