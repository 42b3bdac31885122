/*
 * Builds the form of the category editor, a one-column list above a row of buttons, and routes its
 * signals to slots. A change of the current row goes to slotSetText and each button's click to its
 * own slot. The slots here only log a warning; a derived editor supplies the real work, as
 * OzCategoryEdit does.
 */
#include "oz/ozcategoryeditbase.h"
#include "ozpimlogging_p.h"

#include <oz/ozmisc.h>

#include <qpe/resource.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The fixed policy holds a button at its size hint, and TabFocus means a click does not take the
// focus from the list.
QPushButton *formButton(const char *name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    button->setFocusPolicy(Qt::TabFocus);
    // The buttons act on the list: none is the OK of the dialog the editor sits in.
    button->setAutoDefault(false);
    return button;
}

} // namespace

OzCategoryEditBase::OzCategoryEditBase(QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CategoryEditBase"));
    // At scale 2 this is 690 by 838.
    resize(QSize(345, 419) * OzMisc::getResolutionScale());
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setWindowTitle(tr("Category Edit"));

    verticalLayout = new QVBoxLayout(this);
    verticalLayout->setContentsMargins(3, 3, 3, 3);
    verticalLayout->setSpacing(3);
    lvView = new QTreeWidget(this);
    lvView->setObjectName(QStringLiteral("lvView"));
    lvView->setRootIsDecorated(false);
    lvView->setHeaderLabels({tr("Categories")});
    // The editor sizes the column itself, to the list's width less room beside it.
    lvView->header()->setStretchLastSection(false);
    // Placeholder owned by the list through its parent argument; the clear() in
    // OzCategoryEdit::setCategories deletes it.
    new QTreeWidgetItem(lvView, QStringList{tr("Categories Go Here")});
    verticalLayout->addWidget(lvView);

    // Made without a parent; addLayout below hands it to the vertical layout.
    buttonLayout = new QHBoxLayout;
    buttonLayout->setSpacing(3);
    buttonLayout->setContentsMargins(0, 0, 0, 0);
    cmdAdd = formButton("cmdAdd", tr("Add"), this);
    cmdRename = formButton("cmdRename", tr("Rename"), this);
    cmdDel = formButton("cmdDel", QString(), this);
    cmdDel->setIcon(Resource::loadPixmap(QStringLiteral("trash")));
    buttonLayout->addWidget(cmdAdd);
    buttonLayout->addWidget(cmdRename);
    buttonLayout->addWidget(cmdDel);
    // Takes the spare width, which keeps the buttons at the left.
    buttonLayout->addItem(new QSpacerItem(20, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(buttonLayout);

    // The lambda drops the previous row and passes on the new one, which is null when no row is
    // current. Code that calls setCurrentItem triggers it too, not only the user.
    connect(lvView, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current, QTreeWidgetItem *) { slotSetText(current); });
    connect(cmdAdd, &QPushButton::clicked, this, &OzCategoryEditBase::slotAdd);
    connect(cmdRename, &QPushButton::clicked, this, &OzCategoryEditBase::slotRename);
    connect(cmdDel, &QPushButton::clicked, this, &OzCategoryEditBase::slotRemove);
}

OzCategoryEditBase::~OzCategoryEditBase() = default;

void OzCategoryEditBase::slotSetGlobal(bool)
{
    qCWarning(lcOzPim, "CategoryEditBase::slotSetGlobal( bool ): Not implemented yet!");
}

void OzCategoryEditBase::slotAdd()
{
    qCWarning(lcOzPim, "CategoryEditBase::slotAdd(): Not implemented yet!");
}

void OzCategoryEditBase::slotRemove()
{
    qCWarning(lcOzPim, "CategoryEditBase::slotRemove(): Not implemented yet!");
}

void OzCategoryEditBase::slotRename()
{
    qCWarning(lcOzPim, "CategoryEditBase::slotRename(): Not implemented yet!");
}

void OzCategoryEditBase::slotSetText(QTreeWidgetItem *)
{
    qCWarning(lcOzPim, "CategoryEditBase::slotSetText( QListViewItem* ): Not implemented yet!");
}
