/*
 * Lays out a guide label above a one-column tree and holds no behaviour of its own. A derived
 * class fills volumeList and connects its signals. Label, tree and layout are children of the
 * dialog and are deleted with it.
 */
#include "oz/ozmimetypesavedialogbase.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

OzMimeTypeSaveDialogBase::OzMimeTypeSaveDialogBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags f)
    : QDialog(parent, f)
{
    setObjectName(name ? QLatin1String(name) : QStringLiteral("OzMimeTypeSaveDialogBase"));
    setModal(modal);
    resize(221, 156);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The new policy starts without this flag, so it is copied from the current one before that is
    // replaced.
    policy.setHeightForWidth(sizePolicy().hasHeightForWidth());
    setSizePolicy(policy);
    setWindowTitle(tr("Save:"));

    OzMimeTypeSaveDialogBaseLayout = new QVBoxLayout(this);
    OzMimeTypeSaveDialogBaseLayout->setSpacing(6);
    OzMimeTypeSaveDialogBaseLayout->setContentsMargins(11, 11, 11, 11);
    guideLabel = new QLabel(tr("Select volume to save"), this);
    guideLabel->setObjectName(QStringLiteral("guideLabel"));
    OzMimeTypeSaveDialogBaseLayout->addWidget(guideLabel);
    volumeList = new QTreeWidget(this);
    volumeList->setObjectName(QStringLiteral("volumeList"));
    volumeList->setHeaderLabels({tr("Column 1")});
    // The tree owns this row; a derived class has to clear the list before adding its own.
    new QTreeWidgetItem(volumeList, QStringList{tr("New Item")});
    OzMimeTypeSaveDialogBaseLayout->addWidget(volumeList);
}

OzMimeTypeSaveDialogBase::~OzMimeTypeSaveDialogBase() = default;
