/*
 * Combines a category combo with a button that opens the category editor, and holds the category
 * ids of a record. setCategories fills both; a choice in the combo or an accepted editor changes
 * the ids, which currentCategories returns. An extra All entry can stand at the end of the combo,
 * and since each refill clears the combo, the flag for it is reset with every refill. A lock file
 * lets one editor run at a time among applications that use it.
 */
#include "oz/ozcategoryselect.h"

#include <oz/ozcategorycombo.h>
#include <oz/ozcategorywidget.h>
#include <oz/ozmisc.h>

#include <qpe/dialogaccept.h>
#include <qpe/modal.h>
#include <qpe/record.h>
#include <qpe/resource.h>

#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLockFile>
#include <QToolButton>
#include <QVBoxLayout>

// Lies in the home directory, so processes with the same HOME share one lock.
QString categoryLockFileName()
{
    return QFile::decodeName(qgetenv("HOME")) + QLatin1String("/.cateditting");
}

class OzCategorySelectPrivate
{
public:
    QString appName;
    QString visibleName;
    OzCategoryCombo *combo = nullptr;
    QToolButton *button = nullptr;
    QList<int> categories;
    // Whether the combo's last entry is the "All" that setAllCategories appended.
    bool allAppended = false;
};

OzCategorySelect::OzCategorySelect(QWidget *parent, const char *name)
    : QWidget(parent), d(std::make_unique<OzCategorySelectPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    init();
}

OzCategorySelect::OzCategorySelect(const QList<int> &ids, const QString &appName, QWidget *parent, const char *name)
    : OzCategorySelect(ids, appName, appName, parent, name)
{
}

OzCategorySelect::OzCategorySelect(const QList<int> &ids, const QString &appName, const QString &visibleName,
                                   QWidget *parent, const char *name)
    : OzCategorySelect(parent, name)
{
    setCategories(ids, appName, visibleName);
}

OzCategorySelect::~OzCategorySelect() = default;

void OzCategorySelect::init()
{
    if (d->combo)
        return;
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    d->combo = new OzCategoryCombo(this);
    connect(d->combo, &OzCategoryCombo::sigCatChanged, this, &OzCategorySelect::slotNewCat);
    d->button = new QToolButton(this);
    connect(d->button, &QToolButton::clicked, this, &OzCategorySelect::slotDialog);
    d->button->setIcon(Resource::loadPixmap(QStringLiteral("category")));
    d->button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    d->button->setMaximumSize(QSize(20, 20) * OzMisc::getResolutionScale());
    d->button->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(d->combo);
    layout->addWidget(d->button);
}

QString OzCategorySelect::setCategories(const QList<int> &ids, const QString &appName)
{
    return setCategories(ids, appName, appName);
}

QString OzCategorySelect::setCategories(const QList<int> &ids, const QString &appName, const QString &visibleName)
{
    d->visibleName = visibleName;
    d->appName = appName;
    // Ids the store lacks are dropped here, so the returned string can hold fewer than were
    // passed.
    d->categories = d->combo->initComboWithRefind(ids, appName);
    d->allAppended = false;
    return Qtopia::Record::idsToString(d->categories);
}

int OzCategorySelect::currentCategory() const
{
    return d->combo->currentCategory();
}

void OzCategorySelect::setCurrentCategory(int id)
{
    d->combo->setCurrentCategory(id);
}

const QList<int> &OzCategorySelect::currentCategories() const
{
    return d->categories;
}

// For a record with {3, 7}, choosing 7 leaves both, choosing 5 gives {5}, and All (-1) empties the
// list. The signal follows in each case.
void OzCategorySelect::slotNewCat(int id)
{
    if (id == -1)
        d->categories = QList<int>();
    // 0 (an empty combo) and -2 (an entry past "All") are choices, not categories.
    else if (id > 0 && !d->categories.contains(id))
        d->categories = {id};
    Q_EMIT signalSelected(d->combo->currentCategory());
}

void OzCategorySelect::slotDialog()
{
    // Unlocked by its destructor, so the lock lasts until the dialog is closed and its ids are
    // read.
    QLockFile marker(categoryLockFileName());
    // The editor may stay open for hours: only a holder that is gone makes the marker stale.
    marker.setStaleLockTime(0);
    // A timeout of 0 means no waiting for the other editor.
    if (!marker.tryLock(0)) {
        if (marker.error() == QLockFile::LockFailedError)
            OzPlatform::warning(this, tr("Error"), tr("Now, other application is\nediting categories."),
                                QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    QDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowTitle(tr("Edit Categories"));
    OzPlatform::installDialogAccept(&dialog);
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *widget = new OzCategoryWidget(d->categories, d->appName, d->visibleName, &dialog);
    layout->addWidget(widget);
    dialog.showMaximized();
    if (dialog.exec() == QDialog::Accepted) {
        // The widget belongs to the dialog, so it is read before the dialog goes out of scope.
        d->categories = widget->newCategories();
        d->combo->initCombo(d->categories, d->appName);
        d->allAppended = false;
    }
}

void OzCategorySelect::setRemoveCategoryEdit(bool remove)
{
    d->button->setEnabled(!remove);
    d->button->setVisible(!remove);
}

// All lands at the index after the last id, which the combo reports as -1. Repeated calls with
// true add no second entry but select it again; setting the index in code does not emit activated,
// so the stored ids stay.
void OzCategorySelect::setAllCategories(bool all)
{
    if (all) {
        if (!d->allAppended)
            d->combo->addItem(tr("All"));
        d->allAppended = true;
        d->combo->setCurrentIndex(d->combo->count() - 1);
    } else if (d->allAppended) {
        d->combo->removeItem(d->combo->count() - 1);
        d->allAppended = false;
    }
}

void OzCategorySelect::setFixedWidth(int width)
{
    // Width 200 with a button 20 wide leaves 180 for the combo.
    d->combo->setFixedWidth(width - d->button->width());
}
