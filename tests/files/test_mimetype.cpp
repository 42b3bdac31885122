/*
 * Checks how document types map to folders and how the folder for a new document is chosen among
 * the storages. Each test first lays out the mapping file or mount table that its calls depend on.
 * Lookups go either through a map built straight from a path or through static functions sharing
 * one cached map, which the fixture drops before and after each test. A call that opens a modal
 * dialog blocks, so its answer is queued on the event loop beforehand.
 */
#include "selectortest.h"

#include <oz/ozmimetype.h>
#include <oz/ozmimetypesavedialog.h>
#include <oz/ozmimetypesavedialogvolitem.h>
#include <qpe/qpeapplication.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

namespace {

// One expectation: the type asked for and the folder it must give, empty for a type that maps to
// nothing.
struct Lookup
{
    const char *type;
    const char *folder;
};

// Answers the next modal dialog once it runs, after a look at it.
void answerNextDialog(bool accept, std::function<void(OzMimeTypeSaveDialog *)> look = {})
{
    // Queued before the dialog exists: the timer fires inside the event loop that the modal dialog
    // starts, so this has to be called before the blocking call. accept and look are copied
    // because this function has returned by then.
    QTimer::singleShot(0, [accept, look] {
        auto *dialog = qobject_cast<OzMimeTypeSaveDialog *>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (look)
            look(dialog);
        accept ? dialog->accept() : dialog->reject();
    });
}

QList<OzMimeTypeSaveDialogVolItem *> rowsOf(OzMimeTypeSaveDialog &dialog)
{
    // The rows hang below the list's first top-level item. The cast is unchecked, so each child of
    // that item has to be a volume row; the pointers belong to the dialog's tree and die with it.
    QList<OzMimeTypeSaveDialogVolItem *> rows;
    const QTreeWidgetItem *root = dialog.volumeList->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i)
        rows.append(static_cast<OzMimeTypeSaveDialogVolItem *>(root->child(i)));
    return rows;
}

int onRow(OzMimeTypeSaveDialog &dialog)
{
    const QList<OzMimeTypeSaveDialogVolItem *> rows = rowsOf(dialog);
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->isOn())
            return i;
    }
    return -1;
}

} // namespace

class MimeTypeTest : public SelectorTest
{
protected:
    void SetUp() override
    {
        SelectorTest::SetUp();
        forgetMap();
    }
    void TearDown() override
    {
        forgetMap();
        SelectorTest::TearDown();
    }

    // The next lookup reads the mapping file again.
    static void forgetMap()
    {
        // The map is a static pointer filled by the first default lookup. It is reset to null so
        // that the next lookup loads afresh instead of using freed memory.
        delete OzMimeType::mime_map;
        OzMimeType::mime_map = nullptr;
    }

    QString writeMap(const QByteArray &contents)
    {
        return writeFile(qpeDir() + QLatin1String("/etc/ozmime.types"), contents);
    }

    void expectLookups(const QString &path, std::initializer_list<Lookup> lookups)
    {
        const OzMimeType::mimetypeMap map(path);
        for (const Lookup &l : lookups)
            EXPECT_EQ(map.findDirName(QLatin1String(l.type)), QLatin1String(l.folder)) << l.type;
    }

    // The storages: the internal one, the RAM disk and, when given, a card with its options.
    void mountTable(const char *cardOptions)
    {
        QByteArray table = "/dev/mtdblock3 /home jffs2 rw,noatime 0 0\ntmpfs /dev/shm tmpfs rw 0 0\n";
        if (cardOptions)
            table += QByteArray("/dev/mmcda1 /usr/mnt.rom/card vfat ") + cardOptions + " 0 0\n";
        writeDeviceFile(QStringLiteral("/proc/mounts"), table);
    }
};

TEST_F(MimeTypeTest, MappingFileLinesAreReadByTheirTwoFields)
{
    // The first 1023 characters must be taken as a piece of their own, which has a single field
    // and maps nothing. The rest, "Long long/type", then reads as a line, hence the expected
    // folder "Long" without the A's.
    const QByteArray longLine = QByteArray(1023, 'A') + "Long long/type\n";
    // Of two lines for one type the later wins, as Texts over Old. Only the first two fields
    // count, so "Three fields here/x" says nothing about here/x. The garbage line needs its
    // explicit length of 18 because it holds a zero byte, and the last line has no newline.
    const QString path = writeMap("Pictures image/\n"
                                  "Photos image/jpeg\n"
                                  "Old text/plain\n"
                                  "Texts text/plain\n"
                                  "  Sounds \t audio/wav  \r\n"
                                  "#Movies video/mpeg\n"
                                  " # Movies video/mp4\n"
                                  "Lonely\n"
                                  "Three fields here/x\n"
                                  "../Escape application/x-up\n"
                                  "/Absolute application/x-abs\n"
                                  "a/../../b application/x-mid\n"
                                  "Nested/Deeper application/pdf\n"
                                  + QByteArray("\x01\xff\xfe garbage/\x00zero\n", 18)
                                  + "Plain plain\n" + longLine + "Last last/line");
    // An exact type beats the entry for its group: image/jpeg gives Photos, while image/png has no
    // line and falls back to "image/". That fallback needs the slash at the end, so "plain" does
    // not serve plain/text.
    expectLookups(path, {
                            {"image/jpeg", "Photos"},
                            {"image/png", "Pictures"},
                            {"image/", "Pictures"},
                            {"text/plain", "Texts"},
                            {"audio/wav", "Sounds"},
                            {"audio/mpeg", ""},
                            {"video/mpeg", ""},
                            {"video/mp4", ""},
                            {"here/x", ""},
                            {"application/x-up", ""},
                            {"application/x-abs", ""},
                            {"application/x-mid", ""},
                            {"application/pdf", "Nested/Deeper"},
                            {"plain", "Plain"},
                            {"plain/text", ""},
                            {"/image", ""},
                            {"long/type", "Long"},
                            {"last/line", "Last"},
                        });
}

TEST_F(MimeTypeTest, AMissingMappingFileMapsNothing)
{
    expectLookups(root() + QLatin1String("/missing.types"), {{"image/png", ""}});
}

TEST_F(MimeTypeTest, DefaultFoldersComeFromTheInstalledFileReadOnce)
{
    writeMap("Pictures image/\nPhotos image/jpeg\n");
    EXPECT_EQ(OzMimeType::defaultDirName(QStringLiteral("image/png")), QStringLiteral("Pictures"));
    EXPECT_EQ(OzMimeType(QStringLiteral("image/jpeg")).defaultDirName(), QStringLiteral("Photos"));
    EXPECT_EQ(OzMimeType::defaultDirPath(QStringLiteral("image/jpeg")), QStringLiteral("Documents/Photos"));
    EXPECT_EQ(OzMimeType(QStringLiteral("audio/wav")).defaultDirPath(), QStringLiteral("Documents"));
    EXPECT_EQ(OzMimeType::defaultDirNameExt(QStringLiteral("text/plain"), false), QString());
    // With true, an unmapped type serves as its own folder name; a mapped one keeps its mapping,
    // as image/png shows next.
    EXPECT_EQ(OzMimeType::defaultDirNameExt(QStringLiteral("text/plain"), true), QStringLiteral("text/plain"));
    EXPECT_EQ(OzMimeType(QStringLiteral("image/png")).defaultDirNameExt(true), QStringLiteral("Pictures"));
    // A type is no folder name when it would leave the documents folder.
    EXPECT_EQ(OzMimeType::defaultDirNameExt(QStringLiteral("../.."), true), QString());
    EXPECT_EQ(OzMimeType::defaultDirNameExt(QStringLiteral("text/.."), true), QString());

    // Read once: a changed file counts only in a new process.
    writeMap("Other image/\n");
    EXPECT_EQ(OzMimeType::defaultDirName(QStringLiteral("image/png")), QStringLiteral("Pictures"));
}

TEST_F(MimeTypeTest, WithoutCardsTheDocumentsFolderIsUsedUnasked)
{
    mountTable(nullptr);
    // No answer is queued, so a dialog opened here would wait for one. With no mapping file the
    // type itself becomes the folder, which exists once the call returns.
    const QString folder = OzMimeType::saveDialog(nullptr, QString(), QStringLiteral("text/plain"));
    EXPECT_EQ(folder, documentsDir() + QLatin1String("/text/plain"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(MimeTypeTest, WithACardTheUserChoosesTheVolume)
{
    writeMap("Pictures image/\n");
    mountTable("rw,noatime");
    int shownWidth = 0;
    answerNextDialog(true, [&shownWidth](OzMimeTypeSaveDialog *dialog) { shownWidth = dialog->width(); });
    setDpi(216);
    // The second argument is a path on the card and makes that the preselected volume. The dialog
    // is accepted without touching a row, and the result is still on the card.
    const QString folder = OzMimeType::saveDialog(nullptr, cardDir() + QLatin1String("/old.png"), QStringLiteral("image/png"));
    EXPECT_EQ(folder, cardDir() + QLatin1String("/Documents/Pictures"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(shownWidth, 221 * 3);

    answerNextDialog(false);
    EXPECT_TRUE(OzMimeType::saveDialog(nullptr, QString(), QStringLiteral("audio/wav")).isNull());
    // Unmapped audio/wav would have become two nested folders, so looking for the outer one shows
    // that nothing was made.
    EXPECT_FALSE(QFile::exists(documentsDir() + QLatin1String("/audio")));
}

TEST_F(MimeTypeTest, VolumeRowsSkipTheRamDiskAndGreyOutReadOnlyCards)
{
    struct Case
    {
        const char *cardOptions;
        int rows;
        bool cardEnabled;
    };
    // The last case has "rw" inside "norwx": options must be compared whole, or this read-only
    // card would count as writable.
    const Case cases[] = {{nullptr, 1, false}, {"rw,noatime", 2, true}, {"ro,noatime", 2, false}, {"ro,norwx", 2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cardOptions ? c.cardOptions : "no card");
        mountTable(c.cardOptions);
        OzMimeTypeSaveDialog dialog;
        ASSERT_EQ(dialog.volumeNum(), c.rows);
        const QList<OzMimeTypeSaveDialogVolItem *> rows = rowsOf(dialog);
        ASSERT_EQ(rows.size(), c.rows);
        EXPECT_EQ(rows.at(0)->path(), home());
        EXPECT_EQ(onRow(dialog), 0);
        EXPECT_EQ(dialog.selectedVolume(), documentsDir());
        if (c.rows < 2)
            continue;
        OzMimeTypeSaveDialogVolItem *card = rows.at(1);
        EXPECT_EQ(card->path(), cardDir());
        EXPECT_EQ(!card->isDisabled(), c.cardEnabled);
        // The row expected to be on after each attempt to choose the card: 1 when it can be
        // chosen, otherwise 0, since the first row stays on.
        const int cardIfEnabled = c.cardEnabled ? 1 : 0;
        // Chosen by path, by moving onto it, or not at all when read-only.
        dialog.setDefaultVolume(cardDir() + QLatin1String("/photos/p.jpg"));
        EXPECT_EQ(onRow(dialog), cardIfEnabled);
        dialog.setDefaultVolume(QString());
        EXPECT_EQ(onRow(dialog), 0);
        dialog.volumeList->setCurrentItem(card);
        EXPECT_EQ(onRow(dialog), cardIfEnabled);
        dialog.volumeList->setCurrentItem(dialog.volumeList->topLevelItem(0));
        EXPECT_EQ(onRow(dialog), cardIfEnabled);
        // A longer name beside the card is not on it.
        dialog.setDefaultVolume(QString());
        dialog.setDefaultVolume(cardDir() + QLatin1String("2/file"));
        EXPECT_EQ(onRow(dialog), 0);
        // One row is on at a time, and it stays on when ticked again.
        if (c.cardEnabled) {
            card->setOn(true);
            EXPECT_FALSE(rows.at(0)->isOn());
            card->setOn(false);
            EXPECT_TRUE(card->isOn());
            EXPECT_EQ(dialog.selectedVolume(), cardDir() + QLatin1String("/Documents"));
            EXPECT_TRUE(QFileInfo(cardDir() + QLatin1String("/Documents")).isDir());
        }
    }
}

TEST_F(MimeTypeTest, AHomeWithATrailingSlashGivesOneDocumentsFolder)
{
    mountTable(nullptr);
    // Set before the dialog is built. Simply appending "/Documents" would give a double slash, and
    // the comparison is by text.
    setEnv("HOME", QFile::encodeName(home() + QLatin1Char('/')));
    OzMimeTypeSaveDialog dialog;
    EXPECT_EQ(dialog.selectedVolume(), documentsDir());
}

// The volume question's OK is in the title bar: Ctrl+Return, Ctrl+Enter and the device's OK
// key accept it on a host, Escape leaves it, and Return on a row changes nothing.
TEST_F(MimeTypeTest, TheVolumeQuestionIsAnsweredFromTheKeyboard)
{
    mountTable("rw,noatime");
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int result; // -1: still open
    } cases[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, QDialog::Accepted},
        {"Ctrl+Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, QDialog::Accepted},
        {"OK key", Qt::Key_F33, Qt::NoModifier, QDialog::Accepted},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
        {"Return", Qt::Key_Return, Qt::NoModifier, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OzMimeTypeSaveDialog dialog;
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
            dialog.volumeList->setFocus();
            QTest::keyClick(dialog.volumeList, c.key, c.modifiers);
            // The key did not close the dialog. Closing it with -1, which is neither Accepted nor
            // Rejected, lets exec() return and marks the case.
            if (dialog.isVisible())
                dialog.done(-1);
        });
        EXPECT_EQ(dialog.exec(), c.result);
    }
}
