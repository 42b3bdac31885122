/*
 * Runs a dialog that finds addresses for a postal code, or codes for an address, and lets the user
 * take one. The caller sets the search mode and the zip or address, calls convertor(), which
 * searches before it shows anything, and then reads the selected values. Which of those are filled
 * depends on the result kind set by the button pressed. The Left and Right keys replace the list
 * with that of a neighbouring code. Without a dictionary there are no widgets, so methods that can
 * be called then test for them.
 */
#include "oz/ozzipconvertor.h"

#include "oz/ozaddressitem.h"
#include "oz/ozaddresslistbox.h"
#include "oz/ozmisc.h"
#include "ozwidgettext_p.h"
#include "ozzipconvertor_p.h"

#include <qpe/modal.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

OzZIPConvertor::OzZIPConvertor(QWidget *parent, bool warnIfNoDictionary, const char *name, bool modal)
    : QDialog(parent)
    , d(std::make_unique<OzZIPPrivate>())
{
    setObjectName(QString::fromLatin1(name));
    setModal(modal);
    setWindowTitle(tr("ZIP convertor"));
    init(warnIfNoDictionary);
}

OzZIPConvertor::~OzZIPConvertor()
{
    if (d->dictionary)
        ZipFin(d->dictionary);
}

void OzZIPConvertor::init(bool warnIfNoDictionary)
{
    ydic_info *dictionary = nullptr;
    if (ZipInit(&dictionary) <= 0) {
        // The handle of a failed open is freed here; the dialog stays without widgets.
        ZipFin(dictionary);
        if (warnIfNoDictionary)
            warn(tr("A postal code dictionary\nisn't found."));
        return;
    }
    d->dictionary = dictionary;
    const int scale = OzMisc::getResolutionScale();

    d->addressList = new OzAddressListBox(this);
    // The dialog sees the list's keys first, which eventFilter() needs to take over Left and
    // Right.
    d->addressList->installEventFilter(this);
    QFont font = d->addressList->font();
    font.setPointSize(12 * scale);
    d->addressList->setFont(font);
    connect(d->addressList, &QListWidget::itemSelectionChanged, this, &OzZIPConvertor::slotSelectChanged);
    connect(d->addressList, &QListWidget::itemClicked, this, &OzZIPConvertor::slotClicked);
    // Activation covers the Enter key, which raises no click.
    connect(d->addressList, &QListWidget::itemActivated, this, &OzZIPConvertor::slotClicked);

    d->codeLabel = new QLabel(this);
    d->codeLabel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->codeLabel->setLineWidth(2);
    d->addressButton = new QPushButton(tr("Address"), this);
    d->zipButton = new QPushButton(tr("ZIP"), this);
    // QPushButton reads an & in its text as a shortcut marker, while here it is meant literally.
    d->addressZipButton = new QPushButton(OzWidgetText::withoutMnemonic(tr("Adr & ZIP")), this);
    connect(d->addressButton, &QPushButton::clicked, this, &OzZIPConvertor::slotAdrClicked);
    connect(d->zipButton, &QPushButton::clicked, this, &OzZIPConvertor::slotZipClicked);
    connect(d->addressZipButton, &QPushButton::clicked, this, &OzZIPConvertor::slotAdrZipClicked);
    d->stateCheck = new QCheckBox(tr("state"), this);
    d->stateCheck->setChecked(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(5 * scale, 5 * scale, 5 * scale, 5 * scale);
    layout->setSpacing(5 * scale);
    auto *top = new QHBoxLayout;
    top->setSpacing(5 * scale);
    top->addWidget(d->codeLabel, 2);
    top->addSpacing(40 * scale);
    top->addWidget(d->stateCheck, 1);
    layout->addLayout(top);
    layout->addWidget(d->addressList);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(5 * scale);
    buttons->addWidget(d->addressButton);
    buttons->addWidget(d->zipButton);
    buttons->addWidget(d->addressZipButton);
    layout->addLayout(buttons);
    layout->activate();
    resize(200 * scale, 200 * scale);
}

bool OzZIPConvertor::isExecute() const
{
    return d->dictionary != nullptr;
}

void OzZIPConvertor::setSearchMode(SearchMode mode)
{
    d->searchMode = mode;
}

void OzZIPConvertor::setZip(const QString &zip)
{
    d->zip = zip;
}

void OzZIPConvertor::setAddress(const QString &address)
{
    d->address = address;
}

// Has no effect when init() found no dictionary, as the check box was never made.
void OzZIPConvertor::setStateAdoption(bool on)
{
    if (d->stateCheck)
        d->stateCheck->setChecked(on);
}

// Returns 0, the value of QDialog::Rejected, when there is no dictionary or the search fails, so
// callers need no separate test for these.
int OzZIPConvertor::convertor()
{
    if (!d->dictionary || !settingData())
        return 0;
    const int result = exec();
    // With None, the selected values come back empty although the list still has a current row.
    if (result == QDialog::Rejected)
        d->resultKind = OzZIPPrivate::None;
    return result;
}

// Fills the list for the current mode, or warns and returns false, in which case convertor() never
// opens the dialog.
bool OzZIPConvertor::settingData()
{
    QList<OZAddressItem> items;
    if (d->searchMode == SearchZip) {
        const QString code = EncodeZipStr(d->zip);
        QString found;
        if (!code.isEmpty())
            items = GetOzAddressListFromZip(d->dictionary, code, &found, 1);
        if (items.isEmpty()) {
            warn(tr("There is a mistake\nin the input of the postal code."));
            return false;
        }
        d->multi = false;
    } else {
        // Null when a character has no JIS code; the search is then skipped and the user is told
        // that no code was found.
        const QString jis = EncodeAdrStr(d->address);
        bool multi = false;
        if (!jis.isEmpty())
            items = GetOzAddressListFromAdr(d->dictionary, jis, &multi, 1);
        if (items.isEmpty()) {
            warn(tr("An applicable postal code \nisn't found."));
            return false;
        }
        d->multi = multi;
    }
    settingAdrsList(items, false);
    return true;
}

// The items are moved into the list box, so items is empty afterwards.
void OzZIPConvertor::settingAdrsList(QList<OZAddressItem> &items, bool repaint)
{
    d->addressList->clear();
    d->addressList->insertAdrsList(items);
    d->addressList->setCurrentRow(0);
    // Called directly so that the label follows the new list even if selecting row 0 raised no
    // signal.
    slotSelectChanged();
    if (repaint)
        d->addressList->update();
}

// Returns true only for Yes; after a plain warning the result has no meaning. No is the default
// button, so pressing Enter by habit declines.
bool OzZIPConvertor::warn(const QString &text, bool yesNo)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), text,
                    yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    if (yesNo) {
        box.button(QMessageBox::Yes)->setText(tr("Yes"));
        box.button(QMessageBox::No)->setText(tr("No"));
        box.setDefaultButton(QMessageBox::No);
    } else {
        box.button(QMessageBox::Ok)->setText(tr("OK"));
    }
    return OzPlatform::execMessageBox(box) == QMessageBox::Yes;
}

QString OzZIPConvertor::selectedZip() const
{
    if (!d->codeLabel || (d->resultKind != OzZIPPrivate::Zip && d->resultKind != OzZIPPrivate::AddressAndZip))
        return QString();
    // Read from the label rather than the item. Its full-width digits become ASCII again:
    // "１２３－４５６７" gives "1234567", then "123-4567".
    const QString code = EncodeZipStr(d->codeLabel->text());
    return code.isEmpty() ? QString() : code.left(3) + QLatin1Char('-') + code.mid(3);
}

QString OzZIPConvertor::selectedCity() const
{
    const OZAddressItem *item = isSelectAddress() && d->addressList ? d->addressList->currentAdrItem() : nullptr;
    return item ? item->city : QString();
}

// Empty when the state check box is off, even though an address was taken.
QString OzZIPConvertor::selectedState() const
{
    const OZAddressItem *item = isSelectAddress() && d->addressList ? d->addressList->currentAdrItem() : nullptr;
    return item && d->stateCheck->isChecked() ? item->state : QString();
}

bool OzZIPConvertor::isSelectZip() const
{
    return d->resultKind == OzZIPPrivate::Zip || d->resultKind == OzZIPPrivate::AddressAndZip;
}

bool OzZIPConvertor::isSelectAddress() const
{
    return d->resultKind == OzZIPPrivate::Address || d->resultKind == OzZIPPrivate::AddressAndZip;
}

bool OzZIPConvertor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != d->addressList || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Left && key != Qt::Key_Right)
        return QDialog::eventFilter(watched, event);
    // The list may hold several codes found for an address, and stepping to a neighbour would
    // replace them all, so the user is asked first. After No, the key goes on to the list; after
    // Yes, the question isn't repeated until another address search.
    if (d->multi) {
        if (!warn(tr("Do you cancel focusing\nof the address?"), true))
            return false;
        d->multi = false;
    }
    QString found;
    // The full-width label text can be passed as it is, because the search reduces it to digits
    // itself.
    QList<OZAddressItem> items =
        GetOzAddressListFromZip(d->dictionary, d->codeLabel->text(), &found, key == Qt::Key_Left ? 255 : 0);
    // Without a neighbour the present list stays. The key is consumed either way, so the list
    // doesn't also react to it.
    if (!items.isEmpty())
        settingAdrsList(items, true);
    return true;
}

void OzZIPConvertor::slotSelectChanged()
{
    if (!d->addressList)
        return;
    const OZAddressItem *item = d->addressList->currentAdrItem();
    // Works for both forms of zip, plain digits and digits with a hyphen. Without a current item
    // the label is cleared.
    d->codeLabel->setText(item ? EncodeZipLabel(item->zip) : QString());
    d->codeLabel->repaint();
}

void OzZIPConvertor::slotZipClicked()
{
    d->resultKind = OzZIPPrivate::Zip;
    accept();
}

void OzZIPConvertor::slotAdrClicked()
{
    d->resultKind = OzZIPPrivate::Address;
    accept();
}

void OzZIPConvertor::slotAdrZipClicked()
{
    d->resultKind = OzZIPPrivate::AddressAndZip;
    accept();
}

// Leaves the result kind alone, so in a newly made dialog a chosen row gives both address and
// code.
void OzZIPConvertor::slotClicked(QListWidgetItem *item)
{
    if (item)
        accept();
}
