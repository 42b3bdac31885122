/*
 * Fills a combo box with the labels of the category store and keeps the matching ids in a list, so
 * that an entry's index and its category id can be turned into each other. Filling clears the box,
 * reads the store and picks the current entry from a record's ids. The id list is not told of
 * entries added later from outside, and currentCategory uses that to tell them apart.
 */
#include "oz/ozcategorycombo.h"

#include <oz/ozcategories.h>

#include <qtext/qtextextras.h>

namespace {

constexpr int unfiledId = 254;

} // namespace

class OzCategoryComboPrivate
{
public:
    QList<int> ids;
    QString appName;
    QString visibleName;
    OzCategory::OzCategories store;
};

OzCategoryCombo::OzCategoryCombo(QWidget *parent, const char *name)
    : QComboBox(parent), d(std::make_unique<OzCategoryComboPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setLayoutSuitable(this, true);
    connect(this, QOverload<int>::of(&QComboBox::activated), this, &OzCategoryCombo::slotValueChanged);
}

OzCategoryCombo::~OzCategoryCombo() = default;

void OzCategoryCombo::initCombo(const QList<int> &ids, const QString &appName)
{
    initCombo(ids, appName, appName);
}

// Reads the store's labels and ids (254 and "Unfiled" last) into the combo's state; returns
// the labels, as many as there are ids.
static QStringList readStore(OzCategoryComboPrivate &d)
{
    d.store.open();
    QStringList labels = d.store.labels(true);
    d.ids = d.store.ids(true);
    // Another application may change the store between the two reads: only pairs count.
    const qsizetype count = qMin(labels.size(), d.ids.size());
    labels.resize(count);
    d.ids.resize(count);
    return labels;
}

// With two or more record ids, those found in the store are marked: for {3, 7} both entries get
// the suffix, for {3} none does. Unfiled stays unmarked.
static void fill(OzCategoryCombo &combo, const QList<int> &ids, const QList<int> &recordIds, const QStringList &labels)
{
    const bool several = recordIds.size() >= 2;
    for (qsizetype k = 0; k < labels.size(); ++k) {
        const bool marked = several && ids.at(k) != unfiledId && recordIds.contains(ids.at(k));
        combo.addItem(marked ? labels.at(k) + OzCategoryCombo::tr(" (Multi.)") : labels.at(k));
    }
    if (recordIds.isEmpty()) {
        // Without record ids the last entry is chosen, the one for Unfiled; in an empty box this
        // sets -1, no selection.
        combo.setCurrentIndex(combo.count() - 1);
        return;
    }
    const qsizetype first = ids.indexOf(recordIds.first());
    if (first >= 0)
        combo.setCurrentIndex(int(first));
}

void OzCategoryCombo::initCombo(const QList<int> &ids, const QString &appName, const QString &visibleName)
{
    d->appName = appName;
    d->visibleName = visibleName;
    clear();
    const QStringList labels = readStore(*d);
    fill(*this, d->ids, ids, labels);
}

QList<int> OzCategoryCombo::initComboWithRefind(const QList<int> &ids, const QString &appName)
{
    d->appName = appName;
    d->visibleName = appName;
    clear();
    const QStringList labels = readStore(*d);
    QList<int> kept;
    for (const int id : ids) {
        // Drops 0 and ids the store lacks, so {0, 5, 99} becomes {5} when only 5 exists.
        if (id != 0 && d->ids.contains(id))
            kept.append(id);
    }
    fill(*this, d->ids, kept, labels);
    return kept;
}

int OzCategoryCombo::currentCategory() const
{
    // With 4 ids, index 3 gives the last id, 4 gives -1 and 5 gives -2; no selection gives 0.
    const int index = currentIndex();
    const int n = int(d->ids.size());
    if (index < 0)
        return 0;
    if (index < n)
        return d->ids.at(index);
    return index == n ? -1 : -2;
}

void OzCategoryCombo::setCurrentCategory(int id)
{
    const qsizetype index = d->ids.indexOf(id);
    if (index >= 0)
        setCurrentIndex(int(index));
}

void OzCategoryCombo::setCurrentText(const QString &text)
{
    const int index = findText(text, Qt::MatchExactly);
    if (index >= 0)
        setCurrentIndex(index);
}

void OzCategoryCombo::slotValueChanged(int)
{
    Q_EMIT sigCatChanged(currentCategory());
}
