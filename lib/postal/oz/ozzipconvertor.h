#ifndef OZ_OZZIPCONVERTOR_H
#define OZ_OZZIPCONVERTOR_H

#include <oz/ozglobal.h>

#include <QDialog>
#include <QString>

#include <memory>

class QListWidgetItem;
class OZAddressItem;
class OzZIPPrivate;

// The postal lookup dialog: searches a code or an address, lists the addresses found, steps to the
// previous or next code with Left and Right, and closes with what the application is to take over.
class OZ_EXPORT OzZIPConvertor : public QDialog
{
    Q_OBJECT

public:
    enum SearchMode { SearchZip = 0, SearchAddress = 1 };

    // Opens the dictionary; without one it shows nothing (and warns when warnIfNoDictionary is set).
    explicit OzZIPConvertor(QWidget *parent = nullptr, bool warnIfNoDictionary = true, const char *name = nullptr,
                            bool modal = true);
    ~OzZIPConvertor() override;

    // A dictionary is open.
    bool isExecute() const;
    void setSearchMode(SearchMode mode);
    void setZip(const QString &zip);
    void setAddress(const QString &address);
    // Whether the prefecture is handed over.
    void setStateAdoption(bool on);
    // Searches and runs the dialog; 0 without a dictionary or when nothing was found.
    int convertor();

    // The chosen code as "100-0001" (ZIP and Adr & ZIP), else null.
    QString selectedZip() const;
    // The chosen address's city (Address and Adr & ZIP), else null.
    QString selectedCity() const;
    // The chosen address's prefecture when the state box is checked (Address and Adr & ZIP), else null.
    QString selectedState() const;
    bool isSelectZip() const;
    bool isSelectAddress() const;

    // Left and Right on the address list step to the previous and next existing code.
    bool eventFilter(QObject *watched, QEvent *event) override;

public Q_SLOTS:
    void slotZipClicked();
    void slotAdrClicked();
    void slotAdrZipClicked();
    void slotSelectChanged();
    void slotClicked(QListWidgetItem *item);

private:
    void init(bool warnIfNoDictionary);
    bool settingData();
    void settingAdrsList(QList<OZAddressItem> &items, bool repaint);
    // Shows a warning with OK, or asks Yes or No (No by default); true for Yes.
    bool warn(const QString &text, bool yesNo = false);

    std::unique_ptr<OzZIPPrivate> d;
};

#endif
