/*
 * Drives a real OzFileSelector over prepared document and card folders and compares what its
 * storage combo, buttons and file list show. The selector opens on a top page with one entry per
 * storage, lists a single folder, or in recursive mode gathers files from the storages into one
 * flat list. Switching a card on or off shows only after a rebuild, which the tests trigger with
 * setRecursive(false, true), while filter and desktop settings must show in the listing at once.
 */
#include "selectortest.h"

#include <oz/ozfilelistview.h>
#include <oz/ozfileselectorfilter.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <qpe/storageinfo.h>

namespace {

// Turns away folders, which the MIME filter lets through, so a listing without sub shows that both
// filters are applied together.
class NoFolders : public OzFileSelectorFilter
{
public:
    bool accept(const QFileInfo &file) override { return !file.isDir(); }
};

} // namespace

TEST_F(SelectorTest, ComboOffersTheTopPageAndEveryMountedStorageButTheRamDisk)
{
    OzFileSelector *selector = makeSelector();
    EXPECT_EQ(comboTexts(selector), QStringList({QStringLiteral("My Pirlan"), internalText(), cardText()}));
    EXPECT_EQ(selector->currentDir(), QStringLiteral("."));
    EXPECT_TRUE(selector->isTopDir());
    EXPECT_FALSE(upButton(selector)->isEnabled());

    // The top page: one entry per storage, the first opening the documents folder.
    ASSERT_EQ(selector->fileCount(), 2);
    const OzFileListItem *internal = selector->searchItem(documentsDir());
    const OzFileListItem *sd = selector->searchItem(cardDir());
    ASSERT_NE(internal, nullptr);
    ASSERT_NE(sd, nullptr);
    EXPECT_TRUE(internal->isDevice());
    // Combo texts begin with a space that the list entries lack, so mid(1) drops it before the
    // comparison.
    EXPECT_EQ(internal->name(), internalText().mid(1));
    EXPECT_EQ(internal->sortKey(), QStringLiteral("1"));
    EXPECT_EQ(sd->sortKey(), QStringLiteral("2"));
    EXPECT_EQ(shownNames(selector), QStringList({internalText().mid(1), cardText().mid(1)}));
}

TEST_F(SelectorTest, CardsOfferedFollowTheSettingsAtTheNextRebuild)
{
    ASSERT_TRUE(QDir().mkpath(sysRoot() + QLatin1String("/usr/mnt.rom/cf")));
    mountCard(true, true);
    const QString cf = QLatin1Char(' ') + StorageInfo::getDefaultStorageName(2, false);
    const struct
    {
        bool sd;
        bool cf;
        QStringList combo;
    } cases[] = {
        {true, true, {QStringLiteral("My Pirlan"), internalText(), cardText(), cf}},
        {false, true, {QStringLiteral("My Pirlan"), internalText(), cf}},
        {true, false, {QStringLiteral("My Pirlan"), internalText(), cardText()}},
        {false, false, {QStringLiteral("My Pirlan"), internalText()}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sd << c.cf);
        // Each row gets a new selector, which starts with both cards enabled, so settings do not
        // carry over from the row before.
        OzFileSelector *selector = makeSelector();
        EXPECT_TRUE(selector->getEnableSD());
        EXPECT_TRUE(selector->getEnableCF());
        selector->setEnableSD(c.sd);
        selector->setEnableCF(c.cf);
        // Still the top page, the internal storage and both cards: the setters alone leave the
        // combo as it was.
        EXPECT_EQ(comboTexts(selector).size(), 4);
        selector->setRecursive(false, true);
        EXPECT_EQ(comboTexts(selector), c.combo);
        // The top page has no entry for itself, hence one fewer than the combo: 4 texts give 3
        // entries, and 2 give 1.
        EXPECT_EQ(selector->fileCount(), c.combo.size() - 1);
    }
}

TEST_F(SelectorTest, ShortConstructorOpensTheFolderItIsGiven)
{
    makeDocuments({QStringLiteral("letters/a.txt"), QStringLiteral("letters/b.txt")});
    OzFileSelector *selector = makeSelector(doc(QStringLiteral("letters")));
    EXPECT_EQ(selector->currentDir(), doc(QStringLiteral("letters")));
    // The top page and the internal storage take indexes 0 and 1, so the open folder is slotted in
    // below its storage, set off by five spaces.
    EXPECT_EQ(comboTexts(selector).at(2), QStringLiteral("     letters"));
    EXPECT_EQ(selector->fileCount(), 2);
    ASSERT_NE(selector->selectedItem(), nullptr);
    EXPECT_EQ(selector->selectedItem()->file().fileName(), QStringLiteral("a.txt"));
    EXPECT_TRUE(upButton(selector)->isEnabled());
}

TEST_F(SelectorTest, EntryRulesOfAFolderListing)
{
    makeDocuments({QStringLiteral("a.jpg"), QStringLiteral("b.txt"), QStringLiteral("sub/"), QStringLiteral(".hidden"),
                   QStringLiteral("app.desktop"), QStringLiteral("app.old.desktop"), QStringLiteral("c.PNG"),
                   QStringLiteral("letter.backup2"), QStringLiteral("box.box")});
    struct Case
    {
        const char *mimeFilter;
        OzFileSelector::DesktopMode desktop;
        bool noFolders;
        QStringList expected;
    };
    const Case cases[] = {
        {"", OzFileSelector::HideDesktopFiles, false,
         {"a.jpg", "b.txt", "box.box", "c.PNG", "letter.backup2", "sub"}},
        {"", OzFileSelector::ShowDesktopFiles, false,
         {"a.jpg", "app.desktop", "b.txt", "box.box", "c.PNG", "letter.backup2", "sub"}},
        // Folders pass the MIME filter; patterns match the whole type, without regard to case.
        {"image/*", OzFileSelector::HideDesktopFiles, false, {"a.jpg", "c.PNG", "sub"}},
        {"IMAGE/JPEG;text/plain", OzFileSelector::HideDesktopFiles, false, {"a.jpg", "b.txt", "sub"}},
        {"image", OzFileSelector::HideDesktopFiles, false, {"sub"}},
        {"*", OzFileSelector::HideDesktopFiles, false,
         {"a.jpg", "b.txt", "box.box", "c.PNG", "letter.backup2", "sub"}},
        {";;text/*;", OzFileSelector::HideDesktopFiles, true, {"b.txt"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mimeFilter);
        OzFileSelector *selector = makeSelector(documentsDir());
        NoFolders noFolders;
        selector->setDesktopMode(c.desktop);
        selector->setFilter(c.noFolders ? &noFolders : nullptr);
        selector->setMimeFilter(QLatin1String(c.mimeFilter));
        QStringList listed;
        // The names are tried in the order of the expected lists, so the comparison is about which
        // entries exist and not about how the view sorts them.
        for (const char *name : {"a.jpg", "app.desktop", "app.old.desktop", "b.txt", "box.box", "c.PNG",
                                    "letter.backup2", "sub", ".hidden"}) {
            if (selector->searchItem(doc(QLatin1String(name))))
                listed << QLatin1String(name);
        }
        EXPECT_EQ(listed, c.expected);
        // noFolders is a local handed over by pointer and ends with this round while the selector
        // lives on, so it has to be taken off first.
        selector->setFilter(nullptr);
    }
}

TEST_F(SelectorTest, RecursiveListingWalksTenLevelsAndSkipsStoreFilesAndLinkedFolders)
{
    QString deep;
    // deep grows by one folder a round, so at3.txt lies in l1/l2/l3. Eleven levels are one more
    // than the walk goes down: at10.txt is expected, at11.txt is not.
    for (int level = 1; level <= 11; ++level) {
        deep += QStringLiteral("l%1/").arg(level);
        makeDocuments({deep + QStringLiteral("at%1.txt").arg(level)});
    }
    makeDocuments({QStringLiteral("top.txt"), QStringLiteral("memo.box"), QStringLiteral("memo.idx"),
                   QStringLiteral("old.backup3"), QStringLiteral("link.url")});
    makeCardFiles({QStringLiteral("photo.jpg")});
    // A link back up the tree would loop, a link out of it would leave it.
    ASSERT_TRUE(QFile::link(documentsDir(), doc(QStringLiteral("l1/loop"))));
    ASSERT_TRUE(QFile::link(root(), doc(QStringLiteral("outside"))));

    const QList<OzFileListItem::ColumnItem> columns{OzFileListItem::Title};
    OzFileSelector selector(QString(), OzFileSelector::ListView, QString(), columns, 0, true, nullptr, true);
    EXPECT_TRUE(selector.recursive());
    EXPECT_TRUE(combo(&selector)->isHidden());
    EXPECT_TRUE(recentButton(&selector)->isHidden());

    QStringList names;
    for (int i = 0; i < selector.fileCount(); ++i)
        names << listView(&selector)->topLevelItem(i)->text(0);
    names.sort();
    // Titles come without their extension. photo lies on the card, so the walk covers that as well
    // as the documents.
    QStringList expected{QStringLiteral("photo"), QStringLiteral("top")};
    for (int level = 1; level <= 10; ++level)
        expected << QStringLiteral("at%1").arg(level);
    // Both lists are sorted as plain strings, with at10 before at2, so the order in the view does
    // not matter.
    expected.sort();
    EXPECT_EQ(names, expected);

    selector.setRecursive(false, true);
    EXPECT_FALSE(combo(&selector)->isHidden());
    // Back on the top page, the two entries are the storages and no longer files.
    EXPECT_EQ(selector.fileCount(), 2);
}
