/*
 * Builds the settings form in code: the constructor makes the widgets as children of the dialog,
 * which deletes them, lays them out in a two-column grid and connects the two buttons to virtual
 * slots. A derived class gives the buttons their effect by overriding those slots and fills and
 * reads the widgets itself, as the form loads and stores nothing.
 */
#include "morviksetbase.h"
#include "morviklogging_p.h"

#include "pics/add.xpm"
#include "pics/remove.xpm"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Turns a button into a bare picture that keeps its size hint when the dialog is resized.
void setUpImageButton(QPushButton *button, const char *const xpm[])
{
    QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A new policy has this flag off, so it is carried over before setSizePolicy() replaces the
    // old one.
    policy.setHeightForWidth(button->sizePolicy().hasHeightForWidth());
    button->setSizePolicy(policy);
    button->setText(QString());
    const QPixmap pixmap(xpm);
    button->setIcon(pixmap);
    // Left at the style's default icon size, a larger picture would be scaled down.
    button->setIconSize(pixmap.size());
}

} // namespace

MorvikSetBase::MorvikSetBase(QWidget *parent, const char *name, bool modal, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MorvikSetBase"));
    setModal(modal);
    resize(411, 236);
    setWindowTitle(tr("Keyboard layouts"));

    MorvikSetBaseLayout = new QGridLayout(this);
    MorvikSetBaseLayout->setSpacing(6);
    MorvikSetBaseLayout->setContentsMargins(11, 11, 11, 11);

    TextLabel1 = new QLabel(tr("Choose keymaps:"), this);
    TextLabel1->setObjectName(QStringLiteral("TextLabel1"));
    MorvikSetBaseLayout->addWidget(TextLabel1, 0, 0, 1, 2);

    keymap_box = new QComboBox(this);
    keymap_box->setObjectName(QStringLiteral("keymap_box"));
    keymap_box->setEditable(false);
    MorvikSetBaseLayout->addWidget(keymap_box, 1, 0);

    add_button = new QPushButton(this);
    add_button->setObjectName(QStringLiteral("add_button"));
    setUpImageButton(add_button, add_xpm);
    MorvikSetBaseLayout->addWidget(add_button, 1, 1);

    keymap_list = new QTreeWidget(this);
    keymap_list->setObjectName(QStringLiteral("keymap_list"));
    keymap_list->setColumnCount(1);
    keymap_list->setHeaderLabels({tr("Keymap")});
    keymap_list->setRootIsDecorated(false);
    // Qt's item views leave their items unsorted unless asked.
    keymap_list->setSortingEnabled(true);
    // Fixes the column and direction of the first sort. Rows added later are sorted in as they
    // arrive, so reading the rows from the top gives this order and not the order of adding.
    keymap_list->sortByColumn(0, Qt::AscendingOrder);
    MorvikSetBaseLayout->addWidget(keymap_list, 2, 0);

    remove_button = new QPushButton(this);
    remove_button->setObjectName(QStringLiteral("remove_button"));
    setUpImageButton(remove_button, remove_xpm);
    MorvikSetBaseLayout->addWidget(remove_button, 2, 1);

    adaptiveSwitch = new QCheckBox(tr("Fast switch between two recently used keymaps"), this);
    adaptiveSwitch->setObjectName(QStringLiteral("adaptiveSwitch"));
    MorvikSetBaseLayout->addWidget(adaptiveSwitch, 3, 0, 1, 2);

    // The slots are virtual, so a derived class's override runs, although the connection is made
    // before that class's constructor body.
    connect(add_button, &QPushButton::released, this, &MorvikSetBase::add_keymap);
    connect(remove_button, &QPushButton::released, this, &MorvikSetBase::remove_keymap);

    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from the box to remove_button; the check box, made last, comes after them.
    setTabOrder(keymap_box, add_button);
    setTabOrder(add_button, keymap_list);
    setTabOrder(keymap_list, remove_button);
}

MorvikSetBase::~MorvikSetBase() = default;

void MorvikSetBase::add_keymap()
{
    qCWarning(lcMorvik, "MorvikSetBase::add_keymap(): Not implemented yet!");
}

void MorvikSetBase::remove_keymap()
{
    qCWarning(lcMorvik, "MorvikSetBase::remove_keymap(): Not implemented yet!");
}
