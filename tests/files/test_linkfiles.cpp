#include "selectortest.h"

#include <oz/ozfileselectorfilter.h>
#include <oz/ozlinkfiles.h>
#include <qcoprecorder.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QDate march3(2024, 3, 3);
const QDate leapDay(2024, 2, 29);

// Drops every entry whose name begins with "no".
class NoFilter : public OzFileSelectorFilter
{
public:
    bool accept(const QFileInfo &file) override { return !file.fileName().startsWith(QLatin1String("no")); }
};

} // namespace

class LinkFilesTest : public SelectorTest
{
protected:
    // A file under root modified at noon of day.
    QString dated(const QString &root, const QString &name, const QDate &day)
    {
        const QString path = root + QLatin1Char('/') + name;
        writeFile(path, "x");
        setModified(path, QDateTime(day, QTime(12, 0)));
        return path;
    }

    std::unique_ptr<OzLinkFiles> scanner(const QString &folder, bool recursive, const QString &mime = QString(),
                                         OzFileSelectorFilter *filter = nullptr)
    {
        return std::make_unique<OzLinkFiles>(folder, mime, filter, recursive);
    }

    static QTimer *timerOf(OzLinkFiles *files) { return files->findChild<QTimer *>(); }

    // Asks once, then waits for the scan that the question scheduled.
    static void makeFresh(OzLinkFiles *files)
    {
        QSignalSpy changed(files, &OzLinkFiles::linkFilesChanged);
        files->linkFileCount(march3);
        ASSERT_TRUE(changed.wait(5000));
    }

    // Lets a scheduled scan run, whether or not it tells anybody.
    static void runScan(OzLinkFiles *files)
    {
        ASSERT_TRUE(QTest::qWaitFor([files] { return !timerOf(files)->isActive(); }, 5000));
        QCoreApplication::processEvents();
    }
};

TEST_F(LinkFilesTest, CountsOnlyDocumentsByTheirDay)
{
    struct Case
    {
        const char *name;
        bool counted;
    };
    const Case cases[] = {
        {"letter.txt", true},
        {"photo.png", false},  // not text
        {"report.box", false},
        {"index.IDX", false},
        {"notes.url", false},
        {"data.backup1", false},
        {"mail.tdx", false},
        {"link.desktop", false},
        {"app.x.desktop", false},
        {".hidden.txt", false},
        {"notice.txt", false},  // the filter object drops it
        {"plain.text.txt", true},
    };
    NoFilter filter;
    for (const Case &c : cases)
        dated(folder(), QLatin1String(c.name), march3);
    const auto files = scanner(folder(), false, QStringLiteral("text/*"), &filter);
    makeFresh(files.get());
    int expected = 0;
    for (const Case &c : cases)
        expected += c.counted;
    EXPECT_EQ(files->linkFileCount(march3), expected);
    EXPECT_EQ(files->linkFileCount(march3.addDays(1)), 0);

    // Link files show in the other desktop mode.
    files->setDesktopMode(OzFileSelector::ShowDesktopFiles);
    const auto all = scanner(folder(), false);
    all->setDesktopMode(OzFileSelector::ShowDesktopFiles);
    makeFresh(all.get());
    EXPECT_EQ(all->linkFileCount(march3), 5);  // letter, photo, link.desktop, notice, plain.text
}

TEST_F(LinkFilesTest, OneScanFollowsABurstOfQuestionsAndAnswersThemAll)
{
    dated(folder(), QStringLiteral("a.txt"), QDate(2024, 1, 1));
    dated(folder(), QStringLiteral("b.txt"), QDate(2024, 1, 31));
    dated(folder(), QStringLiteral("c.txt"), QDate(2024, 1, 31));
    dated(folder(), QStringLiteral("d.txt"), leapDay);
    const auto files = scanner(folder(), false);
    QSignalSpy changed(files.get(), &OzLinkFiles::linkFilesChanged);
    for (int day = 1; day <= 31; ++day)
        EXPECT_EQ(files->linkFileCount(QDate(2024, 1, day)), 0);
    EXPECT_FALSE(files->isExistLinkFile(leapDay));
    // Nothing is scanned yet; the one scan is due 100 ms after the last question.
    EXPECT_EQ(changed.count(), 0);
    ASSERT_TRUE(timerOf(files.get())->isActive());
    EXPECT_EQ(timerOf(files.get())->interval(), 100);
    ASSERT_TRUE(changed.wait(5000));
    runScan(files.get());
    EXPECT_EQ(changed.count(), 1);

    EXPECT_EQ(files->linkFileCount(QDate(2024, 1, 1)), 1);
    EXPECT_EQ(files->linkFileCount(QDate(2024, 1, 31)), 2);
    EXPECT_EQ(files->linkFileCount(QDate(2024, 1, 15)), 0);
    // Another month is answered from the same scan: no rescan, no second signal.
    EXPECT_EQ(files->linkFileCount(leapDay), 1);
    EXPECT_TRUE(files->isExistLinkFile(leapDay));
    EXPECT_FALSE(files->isExistLinkFile(QDate(2023, 2, 28)));
    EXPECT_FALSE(files->isExistLinkFile(QDate()));
    EXPECT_EQ(files->linkFileCount(QDate()), 0);
    EXPECT_FALSE(timerOf(files.get())->isActive());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(LinkFilesTest, RecursionDescendsTenLevelsAndNeverThroughLinks)
{
    QString deep = folder();
    for (int level = 1; level <= 11; ++level) {
        deep += QStringLiteral("/l") + QString::number(level);
        dated(deep, QStringLiteral("doc.txt"), march3);
    }
    const QString outside = root() + QLatin1String("/outside");
    dated(outside, QStringLiteral("far.txt"), march3);
    ASSERT_TRUE(QFile::link(outside, folder() + QLatin1String("/shortcut")));
    ASSERT_TRUE(QFile::link(folder(), folder() + QLatin1String("/l1/loop")));

    const auto recursive = scanner(folder(), true);
    makeFresh(recursive.get());
    EXPECT_EQ(recursive->linkFileCount(march3), 10);  // levels 1 to 10; folders do not count

    // Without recursion the folders count like documents, by their own dates.
    setModified(folder() + QLatin1String("/l1"), QDateTime(leapDay, QTime(9, 0)));
    setModified(outside, QDateTime(march3, QTime(9, 0)));
    const auto flat = scanner(folder(), false);
    makeFresh(flat.get());
    EXPECT_EQ(flat->linkFileCount(leapDay), 1);
    EXPECT_EQ(flat->linkFileCount(march3), 1);  // the linked folder, by its target's date
}

TEST_F(LinkFilesTest, EveryStorageIsScannedButTheRamDiskAndSwitchedOffCards)
{
    dated(documentsDir(), QStringLiteral("home.txt"), march3);
    dated(cardDir(), QStringLiteral("card.txt"), march3);
    dated(sysRoot() + QLatin1String("/dev/shm"), QStringLiteral("ram.txt"), march3);
    const auto files = scanner(QString(), true);
    makeFresh(files.get());
    EXPECT_EQ(files->linkFileCount(march3), 2);

    QSignalSpy changed(files.get(), &OzLinkFiles::linkFilesChanged);
    files->setEnableSD(false);
    EXPECT_FALSE(files->getEnableSD());
    EXPECT_TRUE(files->getEnableCF());
    EXPECT_EQ(files->linkFileCount(march3), 2);  // takes effect at the next card change
    OzTest::QCopRecorder::inject("QPE/Card", "mtabChanged()");
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(files->linkFileCount(march3), 1);

    // Without recursion the storages are not scanned at all.
    const auto none = scanner(QStringLiteral("."), false);
    none->linkFileCount(march3);
    runScan(none.get());
    EXPECT_EQ(none->linkFileCount(march3), 0);
}

TEST_F(LinkFilesTest, AnnouncementsRescanAndSignalOnlyWhenTheAnswersChange)
{
    dated(folder(), QStringLiteral("a.txt"), march3);
    const auto files = scanner(folder(), false);
    makeFresh(files.get());
    QSignalSpy changed(files.get(), &OzLinkFiles::linkFilesChanged);
    const auto announce = [] {
        OzTest::QCopRecorder::inject("QPE/System", "linkChanged(QString)", OzTest::QCopRecorder::pack(QString()));
    };

    // Nothing changed and nobody asked meanwhile: the rescan tells nobody, so a view that
    // asks again on every signal cannot loop.
    announce();
    runScan(files.get());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(files->linkFileCount(march3), 1);

    // Asked while stale: false until the scan, then the view hears of it.
    announce();
    EXPECT_FALSE(files->isExistLinkFile(march3));
    runScan(files.get());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(files->isExistLinkFile(march3));

    dated(folder(), QStringLiteral("b.txt"), march3);
    announce();
    runScan(files.get());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(files->linkFileCount(march3), 2);

    // Other messages are ignored; updateLinkFiles waits for the next question.
    OzTest::QCopRecorder::inject("QPE/System", "other(QString)", OzTest::QCopRecorder::pack(QString()));
    files->updateLinkFiles();
    EXPECT_FALSE(timerOf(files.get())->isActive());
    EXPECT_EQ(files->linkFileCount(march3), 0);
    EXPECT_TRUE(timerOf(files.get())->isActive());
}
