// Category ids between the device category store and the platform category file.
#include "ozpdatabase_p.h"

#include <oz/ozcategories.h>

#include <qpe/categories.h>

#include <QDebug>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace OzPDataBaseInternal {

namespace {

void setOk(bool *ok, bool value)
{
    if (ok)
        *ok = value;
}

// The device store's id of a label, added as a user category when missing; 0 when none is free.
int deviceIdOf(OzCategory::OzCategories &store, const QString &label)
{
    return store.exists(label) ? store.id(label) : store.addCategory(label);
}

bool deviceStoreUsable()
{
    return QFile::exists(OzCategory::OzCategories::boxFileName());
}

} // namespace

QList<int> deviceCategoriesToXml(const QList<int> &ids, const QString &application, bool *ok)
{
    setOk(ok, false);
    Categories platform;
    const QString file = categoryFileName();
    if (!platform.load(file) || !deviceStoreUsable()) {
        qWarning("OzPDataBase: the categories of a card cannot be given to the platform");
        return QList<int>();
    }
    OzCategory::OzCategories store;
    store.open();
    QStringList labels;
    for (int id : ids) {
        const QString label = store.label(id);
        if (label.isNull())
            continue;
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
    setOk(ok, ids.isEmpty());
    if (ids.isEmpty())
        return QList<int>();
    Categories platform;
    if (!platform.load(categoryFileName()) || !deviceStoreUsable())
        return QList<int>();
    OzCategory::OzCategories store;
    store.open();
    QList<int> result;
    for (int id : ids) {
        const QString label = platform.label(application, id);
        if (label.isNull())
            continue;
        if (const int device = deviceIdOf(store, label))
            result.append(device);
    }
    store.close();
    setOk(ok, true);
    return result;
}

QList<int> remapCategories(const QList<int> &ids, OzCategory::OzCategories *source, bool *ok)
{
    setOk(ok, !source || ids.isEmpty());
    if (!source || ids.isEmpty())
        return QList<int>();
    if (!deviceStoreUsable())
        return QList<int>();
    OzCategory::OzCategories store;
    store.open();
    QList<int> result;
    for (int id : ids) {
        const QString label = source->label(id);
        if (label.isNull())
            continue;
        if (const int device = deviceIdOf(store, label))
            result.append(device);
    }
    store.close();
    setOk(ok, true);
    return result;
}

} // namespace OzPDataBaseInternal

QString categoryFileName()
{
    const QString folder = QString::fromLocal8Bit(qgetenv("HOME")) + QLatin1String("/Settings");
    if (!QDir(folder).exists())
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder + QLatin1String("/Categories.xml");
}

QList<int> OzPDataBase::eventCategoryPdtmToXml(const QList<int> &ids)
{
    return OzPDataBaseInternal::deviceCategoriesToXml(ids, QStringLiteral("Calender"));
}

QList<int> OzPDataBase::eventCategoryXmlToPdtm(const QList<int> &ids)
{
    return OzPDataBaseInternal::xmlCategoriesToDevice(ids, QStringLiteral("Calender"));
}
