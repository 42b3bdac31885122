/*
 * Drives the postal code dialog as a user would and checks what it shows, returns and reports as
 * taken over. Most tests install a dictionary, build the dialog, give it a code or an address and
 * hand run() a function that clicks or types while the dialog's event loop is running. A message
 * box would block that loop, so tests that expect one keep a ModalAnswerer alive, which answers
 * the box and records its text. The last test uses the address list box alone, without dialog or
 * dictionary.
 */
#include "modalanswerer.h"
#include "postalfixture.h"

#include <oz/ozaddresslistbox.h>
#include <oz/ozzipconvertor.h>

#include <QAction>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace OzTest;

namespace {

class LookupDialog : public PostalTest
{
protected:
    void SetUp() override
    {
        PostalTest::SetUp();
        setDpi(72);
    }
    // Not part of SetUp because WithoutDictionary needs the files absent; call it before building
    // a dialog. The two added codes share one address, which gives an address search two answers.
    void installDictionary()
    {
        QList<PostalRow> rows = sampleRows();
        for (const char *code : {"1310001", "1310002"})
            rows.append({code, 13, QStringLiteral("墨田区"), QStringLiteral("同名"), PostalRow::Listed});
        install(Path_hrom_dic, writeDictionary(rows, 1));
    }

    // The button that shows text, read as Qt reads a shortcut letter's mark.
    static QPushButton *button(OzZIPConvertor &dialog, const QString &text)
    {
        for (QPushButton *candidate : dialog.findChildren<QPushButton *>()) {
            // iconText drops a shortcut mark and turns "&&" into "&", so "Adr && ZIP" is found as
            // "Adr & ZIP".
            if (QAction(candidate->text()).iconText() == text)
                return candidate;
        }
        ADD_FAILURE() << "no button " << qPrintable(text);
        return nullptr;
    }
    // Clicks the button that shows text; without one the dialog is cancelled.
    static void click(OzZIPConvertor &dialog, const QString &text)
    {
        // A missing button has already been reported; rejecting ends the event loop, which would
        // otherwise go on waiting.
        if (QPushButton *found = button(dialog, text))
            QTest::mouseClick(found, Qt::LeftButton);
        else
            dialog.reject();
    }
    static OzAddressListBox *list(OzZIPConvertor &dialog) { return dialog.findChild<OzAddressListBox *>(); }
    static QLabel *label(OzZIPConvertor &dialog) { return dialog.findChild<QLabel *>(); }

    // Runs the dialog; while it is shown, act does what the user does.
    static int run(OzZIPConvertor &dialog, const std::function<void()> &act)
    {
        // The zero timer fires once convertor() runs its event loop, so act finds the dialog on
        // screen. With the dialog as context, a call still pending is dropped when the dialog is
        // destroyed. act has to close the dialog, or convertor() doesn't return.
        QTimer::singleShot(0, &dialog, act);
        return dialog.convertor();
    }
};

TEST_F(LookupDialog, WithoutDictionary)
{
    for (const bool warn : {false, true}) {
        ModalAnswerer answerer;
        OzZIPConvertor dialog(nullptr, warn);
        EXPECT_FALSE(dialog.isExecute());
        EXPECT_TRUE(dialog.findChildren<QPushButton *>().isEmpty());
        QString zip = QStringLiteral("1000001");
        dialog.setZip(zip);
        dialog.setStateAdoption(false);
        EXPECT_EQ(dialog.convertor(), 0);
        EXPECT_TRUE(dialog.selectedZip().isNull());
        EXPECT_TRUE(dialog.selectedCity().isNull());
        EXPECT_TRUE(dialog.selectedState().isNull());
        // Its slots may still be called; there is no list to follow.
        dialog.slotSelectChanged();
        dialog.slotClicked(nullptr);
        ASSERT_EQ(answerer.boxes().size(), warn ? 1 : 0);
        if (warn) {
            EXPECT_EQ(answerer.boxes().at(0).title, QStringLiteral("ZIP convertor"));
            EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("A postal code dictionary\nisn't found."));
        }
    }
}

TEST_F(LookupDialog, TheButtonsSayWhatIsTakenOver)
{
    installDictionary();
    struct Case
    {
        const char *button;
        bool state;
        // A null pointer marks a value that must not be taken over; isSelectZip() and
        // isSelectAddress() are expected to follow from it.
        const char *zip;
        const char *city;
        const char *prefecture;
    };
    const Case cases[] = {
        {"ZIP", true, "100-0001", nullptr, nullptr},
        {"Address", true, nullptr, "千代田区千代田", "東京都"},
        {"Adr & ZIP", true, "100-0001", "千代田区千代田", "東京都"},
        {"Adr & ZIP", false, "100-0001", "千代田区千代田", nullptr},
    };
    for (const Case &c : cases) {
        OzZIPConvertor dialog;
        ASSERT_TRUE(dialog.isExecute());
        dialog.setZip(QStringLiteral("100-0001"));
        // Adoption set to false holds back the prefecture only: the fourth case still gets its
        // city and code.
        dialog.setStateAdoption(c.state);
        const int result = run(dialog, [&] {
            EXPECT_EQ(label(dialog)->text(), QStringLiteral("１００－０００１"));
            click(dialog, QString::fromLatin1(c.button));
        });
        EXPECT_EQ(result, QDialog::Accepted) << c.button;
        EXPECT_EQ(dialog.selectedZip(), c.zip ? QString::fromLatin1(c.zip) : QString()) << c.button;
        EXPECT_EQ(dialog.selectedCity(), c.city ? QString::fromUtf8(c.city) : QString()) << c.button;
        EXPECT_EQ(dialog.selectedState(), c.prefecture ? QString::fromUtf8(c.prefecture) : QString()) << c.button;
        EXPECT_EQ(dialog.isSelectZip(), c.zip != nullptr);
        EXPECT_EQ(dialog.isSelectAddress(), c.city != nullptr);
    }
}

TEST_F(LookupDialog, AdrAndZipShowsItsAmpersand)
{
    installDictionary();
    OzZIPConvertor dialog;
    QPushButton *both = button(dialog, QStringLiteral("Adr & ZIP"));
    ASSERT_NE(both, nullptr);
    // mnemonic() passes over a doubled "&&", so an empty sequence means that no character acts as
    // a shortcut.
    EXPECT_TRUE(QKeySequence::mnemonic(both->text()).isEmpty());
    // It draws as a button of its place and font showing the text literally, not as one that
    // reads the "&" as a shortcut mark.
    const auto drawn = [&](const QString &text) {
        // A child of the same dialog, so that it inherits the same style and palette; it is
        // destroyed on return and leaves the dialog as it was.
        QPushButton reference(text, &dialog);
        reference.setGeometry(both->geometry());
        reference.setFont(both->font());
        return reference.grab().toImage();
    };
    const QImage shown = both->grab().toImage();
    EXPECT_EQ(shown, drawn(QStringLiteral("Adr && ZIP")));
    // Shows that the comparison can tell the two readings apart; otherwise the match above would
    // prove little.
    EXPECT_NE(shown, drawn(QStringLiteral("Adr & ZIP")));
}

TEST_F(LookupDialog, CancelAndRowClicks)
{
    installDictionary();
    OzZIPConvertor cancelled;
    cancelled.setZip(QStringLiteral("1000001"));
    EXPECT_EQ(run(cancelled, [&] { QTest::keyClick(&cancelled, Qt::Key_Escape); }), QDialog::Rejected);
    EXPECT_FALSE(cancelled.isSelectZip());
    EXPECT_FALSE(cancelled.isSelectAddress());
    EXPECT_TRUE(cancelled.selectedZip().isNull());
    EXPECT_TRUE(cancelled.selectedCity().isNull());

    OzZIPConvertor clicked;
    clicked.setZip(QStringLiteral("1000010"));
    EXPECT_EQ(run(clicked, [&] {
                  OzAddressListBox *rows = list(clicked);
                  ASSERT_EQ(rows->count(), 2);
                  // Emitting itemClicked doesn't move the current row as a real click would, so it
                  // is set first.
                  rows->setCurrentRow(1);
                  Q_EMIT rows->itemClicked(rows->item(1));
              }),
              QDialog::Accepted);
    EXPECT_TRUE(clicked.isSelectZip());
    EXPECT_EQ(clicked.selectedCity(), QStringLiteral("千代田区内幸町"));
    EXPECT_EQ(clicked.selectedZip(), QStringLiteral("100-0010"));
}

TEST_F(LookupDialog, LeftAndRightStepThroughCodes)
{
    installDictionary();
    OzZIPConvertor dialog;
    dialog.setZip(QStringLiteral("1000004"));
    run(dialog, [&] {
        // The arrow keys go to the list, not the dialog: from 1000004 one Right gives 1000005,
        // then two Left give 1000004 and 1000003.
        QTest::keyClick(list(dialog), Qt::Key_Right);
        EXPECT_EQ(label(dialog)->text(), QStringLiteral("１００－０００５"));
        QTest::keyClick(list(dialog), Qt::Key_Left);
        QTest::keyClick(list(dialog), Qt::Key_Left);
        EXPECT_EQ(label(dialog)->text(), QStringLiteral("１００－０００３"));
        click(dialog, QStringLiteral("ZIP"));
    });
    EXPECT_EQ(dialog.selectedZip(), QStringLiteral("100-0003"));

    // Past the last code nothing changes.
    OzZIPConvertor last;
    last.setZip(QStringLiteral("9999999"));
    run(last, [&] {
        QTest::keyClick(list(last), Qt::Key_Right);
        EXPECT_EQ(label(last)->text(), QStringLiteral("９９９－９９９９"));
        last.reject();
    });
}

TEST_F(LookupDialog, AddressSearchWithSeveralCodes)
{
    installDictionary();
    for (const bool stopFollowing : {false, true}) {
        // The answer to the question that the first step raises. Yes leaves the address search and
        // moves on to 1310002; No keeps both rows and the code 1310001.
        ModalAnswerer answerer(stopFollowing ? QMessageBox::Yes : QMessageBox::No);
        OzZIPConvertor dialog;
        dialog.setSearchMode(OzZIPConvertor::SearchAddress);
        dialog.setAddress(QStringLiteral("墨田区同名"));
        run(dialog, [&] {
            OzAddressListBox *rows = list(dialog);
            ASSERT_EQ(rows->count(), 2);
            // With several codes found, a row starts with its own code; once the search is left,
            // the text below has none.
            EXPECT_EQ(rows->item(0)->text(), QStringLiteral("131-0001 東京都墨田区同名"));
            EXPECT_EQ(label(dialog)->text(), QStringLiteral("１３１－０００１"));
            QTest::keyClick(rows, Qt::Key_Right);
            ASSERT_EQ(answerer.boxes().size(), 1);
            EXPECT_EQ(answerer.boxes().at(0).text, QStringLiteral("Do you cancel focusing\nof the address?"));
            if (stopFollowing) {
                EXPECT_EQ(rows->count(), 1);
                EXPECT_EQ(rows->item(0)->text(), QStringLiteral("東京都墨田区同名"));
                EXPECT_EQ(label(dialog)->text(), QStringLiteral("１３１－０００２"));
                // Following no more: the next step asks nothing.
                QTest::keyClick(rows, Qt::Key_Left);
                EXPECT_EQ(answerer.boxes().size(), 1);
            } else {
                EXPECT_EQ(rows->count(), 2);
            }
            click(dialog, QStringLiteral("Adr & ZIP"));
        });
        // Stepped on and back, or not stepped at all.
        EXPECT_EQ(dialog.selectedZip(), QStringLiteral("131-0001"));
    }
}

TEST_F(LookupDialog, NothingFoundWarns)
{
    installDictionary();
    struct Case
    {
        bool address;
        const char *input;
        // Compared whole, including the line breaks and the space before the break in the last
        // two.
        const char *warning;
    };
    const Case cases[] = {
        {false, "abc", "There is a mistake\nin the input of the postal code."},
        {false, "", "There is a mistake\nin the input of the postal code."},
        {true, "名古屋市", "An applicable postal code \nisn't found."},
        {true, "", "An applicable postal code \nisn't found."},
    };
    for (const Case &c : cases) {
        ModalAnswerer answerer;
        OzZIPConvertor dialog;
        if (c.address) {
            dialog.setSearchMode(OzZIPConvertor::SearchAddress);
            dialog.setAddress(QString::fromUtf8(c.input));
        } else {
            dialog.setZip(QString::fromUtf8(c.input));
        }
        // The warning takes the dialog's place: convertor() returns 0 without showing it, so run()
        // isn't needed.
        EXPECT_EQ(dialog.convertor(), 0) << c.input;
        ASSERT_EQ(answerer.boxes().size(), 1) << c.input;
        EXPECT_EQ(answerer.boxes().at(0).text, QString::fromLatin1(c.warning));
        EXPECT_FALSE(dialog.isVisible());
    }
}

TEST_F(LookupDialog, SizedByTheScreen)
{
    installDictionary();
    // Both pairs fit whole division by 72: 100 / 72 gives 1 and 216 / 72 gives 3, so the second
    // dialog starts from 600 x 600 with a 36-point list font.
    for (const auto &[dpi, scale] : {std::pair(100, 1), std::pair(216, 3)}) {
        setDpi(dpi);
        OzZIPConvertor dialog;
        // 200 x 200 times the scale, unless the layout needs more.
        EXPECT_EQ(dialog.size(), QSize(200 * scale, 200 * scale).expandedTo(dialog.minimumSizeHint())) << dpi;
        EXPECT_GE(dialog.height(), 200 * scale);
        EXPECT_EQ(list(dialog)->font().pointSize(), 12 * scale) << dpi;
        dialog.setZip(QStringLiteral("1000001"));
        run(dialog, [&] {
            EXPECT_FALSE(dialog.grab().isNull());
            dialog.reject();
        });
    }
}

} // namespace

namespace {

TEST(PostalAddressList, ItemsFollowTheRows)
{
    OzAddressListBox list;
    // The last member decides whether the row's text starts with the code: the first row shows
    // 100-0001, the second leaves 100-0006 out.
    QList<OZAddressItem> items = {{QStringLiteral("東京都"), QStringLiteral("千代田区千代田"), QStringLiteral("100-0001"), true},
                                  {QStringLiteral("埼玉県"), QStringLiteral("川口市本町"), QStringLiteral("100-0006"), false}};
    list.insertAdrsList(items);
    // The call empties the list passed in, so a caller can't read the rows from it afterwards.
    EXPECT_TRUE(items.isEmpty());
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.item(0)->text(), QStringLiteral("100-0001 東京都千代田区千代田"));
    EXPECT_EQ(list.item(1)->text(), QStringLiteral("埼玉県川口市本町"));
    EXPECT_EQ(list.currentAdrItem(), nullptr);
    list.setCurrentRow(1);
    ASSERT_NE(list.currentAdrItem(), nullptr);
    EXPECT_EQ(list.currentAdrItem()->city, QStringLiteral("川口市本町"));
    // takeItem hands the item to the caller, who must delete it. The other row moves up to 0, and
    // its address has to move with it.
    delete list.takeItem(0);
    list.setCurrentRow(0);
    EXPECT_EQ(list.currentAdrItem()->state, QStringLiteral("埼玉県"));
    // clear() isn't virtual in QListWidget, so the cast calls the base class's version even if the
    // derived class has its own; the addresses must go all the same.
    static_cast<QListWidget &>(list).clear();
    EXPECT_EQ(list.currentAdrItem(), nullptr);
    list.setCurrentRow(0);
    EXPECT_EQ(list.currentAdrItem(), nullptr);
}

} // namespace
