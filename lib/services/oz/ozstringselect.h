#ifndef OZ_OZSTRINGSELECT_H
#define OZ_OZSTRINGSELECT_H

#include <oz/ozglobal.h>

#include <QComboBox>
#include <QString>
#include <QStringList>

#include <memory>

class OzStringSelectPrivate;

// A read-only combo of the strings the user entered recently, newest first, after an empty
// first entry. Each history is a group of the Config file "vemrolist".
class OZ_EXPORT OzStringSelect : public QComboBox
{
    Q_OBJECT

public:
    // Stays empty until a group is set.
    explicit OzStringSelect(QWidget *parent = nullptr, const char *name = nullptr);
    // Loads the history of group; defaults stand until the history is first saved.
    OzStringSelect(const QString &group, const QStringList &defaults, QWidget *parent = nullptr,
                   const char *name = nullptr);
    ~OzStringSelect() override;

    // Loads the history of group (or the defaults, when it was never saved) and fills the combo.
    void init(const QString &group, const QStringList &defaults);
    void setGroup(const QString &group, const QStringList &defaults);
    // The number of strings kept; a negative number keeps all. The list is trimmed by the next
    // addStringAtTop, one string at a time.
    void setMax(int n);
    // Refills the combo from the history.
    void reload();
    // Saves the history.
    void write();
    // Puts s (white space simplified) first and saves the history; without keepDuplicates an
    // equal older entry goes. The combo follows at the next reload(). False for an empty text.
    bool addStringAtTop(const QString &s, bool keepDuplicates = false);

    // A fixed sample list for trying the widget: "aaa", "bbb", "ccc", "ddd".
    static QStringList testStrings();

private:
    std::unique_ptr<OzStringSelectPrivate> d;
};

#endif
