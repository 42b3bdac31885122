#ifndef OZTEST_SELECTORTEST_H
#define OZTEST_SELECTORTEST_H

#include "filestest.h"

#include <oz/ozfileselector.h>

#include <QList>
#include <QStringList>

#include <memory>
#include <ostream>
#include <vector>

class OzFileIconView;
class OzFileListView;
class QComboBox;
class QPushButton;

// Readable failures of QString comparisons.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// A device with the internal storage and an SD card mounted under the test's system root,
// documents in the test's home, and helpers to look into a selector.
class SelectorTest : public FilesTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The SD card's mount folder (under the system root).
    QString cardDir() const;
    // Writes the mount table with or without the SD card (and, when asked, a CF card).
    void mountCard(bool mounted, bool cfCard = false);
    // Makes entries (as OzTest::makeTree) below the documents folder or the card.
    void makeDocuments(const QStringList &entries);
    void makeCardFiles(const QStringList &entries);
    QString doc(const QString &relative) const;
    QString card(const QString &relative) const;

    // A short-form selector over dirPath, owned by the fixture.
    OzFileSelector *makeSelector(const QString &dirPath = QString());
    // Takes a selector made elsewhere into the fixture's care.
    OzFileSelector *own(OzFileSelector *selector);
    // Shows it (at the given size) and waits until it is exposed.
    void showSelector(OzFileSelector *selector, QSize size = QSize(240, 300));

    static OzFileListView *listView(OzFileSelector *selector);
    static OzFileIconView *iconView(OzFileSelector *selector);
    static QComboBox *combo(OzFileSelector *selector);
    static QPushButton *recentButton(OzFileSelector *selector);
    static QPushButton *upButton(OzFileSelector *selector);
    // The combo's entry texts.
    static QStringList comboTexts(OzFileSelector *selector);
    // The path of the selected entry; empty when none is.
    static QString selectedPath(OzFileSelector *selector);
    // The names the view shown lists, in its order.
    static QStringList shownNames(OzFileSelector *selector);
    // Makes the entry with that path current in the list view and presses Return on it.
    static void activate(OzFileSelector *selector, const QString &path);
    // Chooses a combo entry as the user does, and lets the deferred step run.
    static void chooseInCombo(OzFileSelector *selector, int index);
    // Runs the event loop until deferred steps have run.
    static void settle();
    // Checks that the widgets are shown, lie inside their parent and overlap no other.
    static void expectLaidOut(const QList<QWidget *> &widgets);

    // The combo text of the internal storage and the card: one blank and the display name.
    QString internalText() const;
    QString cardText() const;

private:
    std::vector<std::unique_ptr<OzFileSelector>> m_selectors;
};

#endif
