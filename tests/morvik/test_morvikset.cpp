/*
 * Drives the MorvikSet dialog through its public widgets and checks what it leaves in the "morvik"
 * configuration. A case prepares keymap files or stored settings first, because the dialog reads
 * both while it is constructed, then acts on the widgets and compares the rows shown or the
 * configuration read afresh. The cases on ending the dialog watch for the "reload()" message,
 * which goes out when the dialog is destroyed. The last case runs the program as a separate
 * process and listens for the same message from outside.
 */
#include "morvikset.h"

#include "environment.h"
#include "qcoprecorder.h"

#include <qpe/config.h>
#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>
#include <qpe/qpeapplication.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>

namespace {

// Each helper that touches the settings has a Config of its own that ends with the call, so what
// it wrote is stored before a dialog is built and what it reads is not left over from earlier.
class MorvikSetTest : public OzTest::Environment
{
protected:
    // Cases remove this file to start with nothing stored, and look for it afterwards to learn
    // whether the dialog wrote anything.
    QString configPath() const { return settingsDir() + QLatin1String("/morvik.conf"); }
    QString keymapDir() const { return home() + QLatin1String("/Applications/valdorina"); }

    void storeLayouts(const QStringList &layouts) const
    {
        Config config(QStringLiteral("morvik"));
        config.setGroup(QStringLiteral("Keymap"));
        config.writeEntry(QStringLiteral("Layouts"), layouts, QLatin1Char(','));
    }
    void storeAdaptiveSwitch(bool on) const
    {
        Config config(QStringLiteral("morvik"));
        config.setGroup(QStringLiteral("Settings"));
        config.writeEntry(QStringLiteral("adaptiveSwitch"), on);
    }
    // Reads the entry as one string and not as a list, so order and separators are compared too.
    // The default tells an entry that was never written from one written empty.
    QString storedLayouts() const
    {
        Config config(QStringLiteral("morvik"));
        config.setGroup(QStringLiteral("Keymap"));
        return config.readEntry(QStringLiteral("Layouts"), QStringLiteral("<missing>"));
    }
    void addKeymapFiles(const QStringList &names) const
    {
        for (const QString &name : names)
            writeFile(keymapDir() + QLatin1Char('/') + name, "keymap\n");
    }

    static QStringList listed(const MorvikSet &dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.keymap_list->topLevelItemCount(); ++i)
            texts << dialog.keymap_list->topLevelItem(i)->text(0);
        return texts;
    }
    static QStringList offered(const MorvikSet &dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.keymap_box->count(); ++i)
            texts << dialog.keymap_box->itemText(i);
        return texts;
    }
    // The box is not editable, so setting its text only selects an entry it already offers: the
    // keymap's file has to exist before the dialog is built.
    static void chooseAndAdd(MorvikSet &dialog, const QString &keymap)
    {
        dialog.keymap_box->setCurrentText(keymap);
        QTest::mouseClick(dialog.add_button, Qt::LeftButton);
    }
};

TEST_F(MorvikSetTest, FormCarriesItsNamesAndTexts)
{
    MorvikSet dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("MorvikSetBase"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Keyboard layouts"));
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.TextLabel1->text(), QStringLiteral("Choose keymaps:"));
    EXPECT_EQ(dialog.adaptiveSwitch->text(), QStringLiteral("Fast switch between two recently used keymaps"));
    EXPECT_EQ(dialog.keymap_list->columnCount(), 1);
    EXPECT_EQ(dialog.keymap_list->headerItem()->text(0), QStringLiteral("Keymap"));
    EXPECT_FALSE(dialog.keymap_box->isEditable());
    for (QPushButton *button : {dialog.add_button, dialog.remove_button}) {
        EXPECT_TRUE(button->text().isEmpty());
        EXPECT_EQ(button->iconSize(), QSize(32, 32));
        EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    }
    // Tab leads from the box straight to the button that adds its choice.
    EXPECT_EQ(dialog.keymap_box->nextInFocusChain(), dialog.add_button);

    MorvikSet named(nullptr, "settings", true);
    EXPECT_EQ(named.objectName(), QStringLiteral("settings"));
    EXPECT_TRUE(named.isModal());
}

TEST_F(MorvikSetTest, NothingStoredGivesEmptyListsAndFastSwitchOn)
{
    MorvikSet dialog;
    EXPECT_TRUE(listed(dialog).isEmpty());
    EXPECT_TRUE(offered(dialog).isEmpty());
    EXPECT_TRUE(dialog.adaptiveSwitch->isChecked());
}

TEST_F(MorvikSetTest, ReadsTheFastSwitchOption)
{
    // The option is on when nothing is stored, so only the round with false shows that the stored
    // value is read.
    for (bool on : {false, true}) {
        storeAdaptiveSwitch(on);
        MorvikSet dialog;
        EXPECT_EQ(dialog.adaptiveSwitch->isChecked(), on);
    }
}

TEST_F(MorvikSetTest, OffersThePlainFilesOfTheKeymapFolderByNameIgnoringCase)
{
    // A case-sensitive order would put "Dvorak" before "azerty", as capitals sort first. Of the
    // five files, the hidden one and the one with a comma are left out, and so is the folder made
    // next.
    addKeymapFiles({"qwerty", "Dvorak", "azerty", ".hidden", "us,intl"});
    ASSERT_TRUE(QDir().mkpath(keymapDir() + QLatin1String("/folder")));
    MorvikSet dialog;
    // A name holding the list separator could not be stored and read back whole.
    EXPECT_EQ(offered(dialog), (QStringList{"azerty", "Dvorak", "qwerty"}));
}

TEST_F(MorvikSetTest, ShowsStoredKeymapsSortedByName)
{
    // Six entries go in and three rows come out: the empty ones are dropped at the start, in the
    // middle and at the end.
    storeLayouts({"", "qwerty", "", "azerty", "qwerty", ""});
    MorvikSet dialog;
    // An entry stored twice stays twice; an empty one names no keymap and is not shown.
    EXPECT_EQ(listed(dialog), (QStringList{"azerty", "qwerty", "qwerty"}));
}

TEST_F(MorvikSetTest, AddsTheChosenKeymapOnce)
{
    addKeymapFiles({"azerty", "qwerty"});
    storeLayouts({"azerty"});
    MorvikSet dialog;
    // The second click meets a row added a moment ago, the third one loaded from the
    // configuration; neither may add a duplicate.
    chooseAndAdd(dialog, QStringLiteral("qwerty"));
    chooseAndAdd(dialog, QStringLiteral("qwerty"));
    chooseAndAdd(dialog, QStringLiteral("azerty"));
    EXPECT_EQ(listed(dialog), (QStringList{"azerty", "qwerty"}));
}

TEST_F(MorvikSetTest, WithoutKeymapFilesAddsOneEmptyEntry)
{
    // With no files the box is empty and its current text is the empty string. The first click
    // adds that as a row, and the second finds it already listed.
    MorvikSet dialog;
    QTest::mouseClick(dialog.add_button, Qt::LeftButton);
    QTest::mouseClick(dialog.add_button, Qt::LeftButton);
    EXPECT_EQ(listed(dialog), QStringList{QString()});
}

TEST_F(MorvikSetTest, RemovesTheCurrentEntryOnly)
{
    storeLayouts({"azerty", "dvorak", "qwerty"});
    MorvikSet dialog;
    // No row is current in a new dialog, so this click has nothing to remove.
    QTest::mouseClick(dialog.remove_button, Qt::LeftButton);
    EXPECT_EQ(listed(dialog).size(), 3);

    dialog.keymap_list->setCurrentItem(dialog.keymap_list->topLevelItem(1));
    QTest::mouseClick(dialog.remove_button, Qt::LeftButton);
    EXPECT_EQ(listed(dialog), (QStringList{"azerty", "qwerty"}));
}

TEST_F(MorvikSetTest, AcceptStoresTheListInTheOrderShown)
{
    storeLayouts({"qwerty", "azerty"});
    MorvikSet dialog;
    // The option starts on, as nothing is stored for it. Reading it back below with a default of
    // true gives false only if accept() wrote it.
    dialog.adaptiveSwitch->setChecked(false);
    dialog.accept();
    EXPECT_EQ(storedLayouts(), QStringLiteral("azerty,qwerty"));
    Config config(QStringLiteral("morvik"));
    config.setGroup(QStringLiteral("Settings"));
    EXPECT_FALSE(config.readBoolEntry(QStringLiteral("adaptiveSwitch"), true));
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(MorvikSetTest, HeaderTapReversesTheOrderShownAndStored)
{
    storeLayouts({"azerty", "qwerty"});
    MorvikSet dialog;
    // The header needs its real geometry before a click can be aimed at it.
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QHeaderView *header = dialog.keymap_list->header();
    // Mouse events of a header go to its viewport. The point lies 5 pixels inside the only
    // section, at half height, clear of the section's edge.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(listed(dialog), (QStringList{"qwerty", "azerty"}));
    dialog.accept();
    EXPECT_EQ(storedLayouts(), QStringLiteral("qwerty,azerty"));
}

TEST_F(MorvikSetTest, AcceptWithAnEmptyListStoresAnEmptyList)
{
    storeLayouts({"azerty"});
    MorvikSet dialog;
    dialog.keymap_list->clear();
    dialog.accept();
    // Empty and not "<missing>": the old "azerty" is overwritten by an empty entry, which the next
    // dialog must not turn into a blank row.
    EXPECT_EQ(storedLayouts(), QString(""));
    MorvikSet reread;
    EXPECT_TRUE(listed(reread).isEmpty());
}

TEST_F(MorvikSetTest, LeavingWithoutAcceptWritesNothing)
{
    // The last way does nothing, so the dialog is simply destroyed at the end of its scope.
    const std::function<void(MorvikSet &)> leave[] = {
        [](MorvikSet &dialog) { dialog.reject(); },
        [](MorvikSet &dialog) { dialog.close(); },
        [](MorvikSet &) {},
    };
    for (const auto &way : leave) {
        // Without the file at the start of a round, one found at its end can only come from this
        // dialog.
        QFile::remove(configPath());
        addKeymapFiles({"azerty"});
        {
            MorvikSet dialog;
            chooseAndAdd(dialog, QStringLiteral("azerty"));
            dialog.adaptiveSwitch->setChecked(false);
            way(dialog);
        }
        // Checked after the dialog is gone, so that a write from its destructor would be caught as
        // well.
        EXPECT_FALSE(QFile::exists(configPath()));
    }
}

TEST_F(MorvikSetTest, EveryEndSendsReloadOnce)
{
    const std::function<void(MorvikSet &)> ends[] = {
        [](MorvikSet &dialog) { dialog.accept(); },
        [](MorvikSet &dialog) { dialog.reject(); },
        [](MorvikSet &dialog) { dialog.close(); },
        [](MorvikSet &) {},
    };
    for (const auto &end : ends) {
        OzTest::QCopRecorder recorder;
        auto dialog = std::make_unique<MorvikSet>();
        end(*dialog);
        // Nothing is sent while the dialog still exists, whichever way it was left. The message
        // belongs to its destruction, which is why the end that does nothing sends it too.
        EXPECT_EQ(recorder.count("Brenwick/Private", "reload()"), 0);
        dialog.reset();
        ASSERT_EQ(recorder.count("Brenwick/Private", "reload()"), 1);
        EXPECT_TRUE(recorder.sent("Brenwick/Private", "reload()").first().data.isEmpty());
    }
}

// As the program shows it: the main window, which a desktop accepts with Ctrl+Return.
TEST_F(MorvikSetTest, MainWindowIsSavedByCtrlReturnAndDiscardedByEscape)
{
    auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    addKeymapFiles({"azerty", "qwerty"});
    const struct
    {
        const char *what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        // What storedLayouts() returns afterwards; "<missing>" means that the entry was never
        // written.
        const char *stored;
    } cases[] = {
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, "qwerty"},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "<missing>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(configPath());
        OzTest::QCopRecorder recorder;
        {
            MorvikSet dialog;
            app->showMainWidget(&dialog, true);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            chooseAndAdd(dialog, QStringLiteral("qwerty"));
            // The add button has the focus after the tap: a modified Return must not add again.
            dialog.add_button->setFocus();
            // The key goes to the focused button and not to the dialog, as it would from a
            // keyboard.
            QTest::keyClick(dialog.add_button, c.key, c.modifiers);
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(listed(dialog), QStringList{QStringLiteral("qwerty")});
        }
        EXPECT_EQ(storedLayouts(), QLatin1String(c.stored));
        EXPECT_EQ(recorder.count("Brenwick/Private", "reload()"), 1);
    }
}

// The main window's OK is the title bar's, not its add button: Return on the focused button
// neither adds the keymap chosen nor closes the window.
TEST_F(MorvikSetTest, ReturnPressesNoButtonOfTheMainWindow)
{
    auto *app = qobject_cast<QPEApplication *>(QCoreApplication::instance());
    ASSERT_NE(app, nullptr);
    addKeymapFiles({"azerty", "qwerty"});
    MorvikSet dialog;
    app->showMainWidget(&dialog, true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    chooseAndAdd(dialog, QStringLiteral("qwerty"));
    // Chooses a keymap not yet listed, so that a press of the button would show as a second row;
    // "qwerty" again would be dropped as a duplicate and prove nothing.
    dialog.keymap_box->setCurrentText(QStringLiteral("azerty"));
    dialog.add_button->setFocus();
    QTest::keyClick(dialog.add_button, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(listed(dialog), QStringList{QStringLiteral("qwerty")});
    dialog.reject();
}

// The program itself, ended the way the system ends a program: another process of the same
// home hears "reload()" on "Brenwick/Private" once, as it goes.
TEST_F(MorvikSetTest, TheProgramTellsOtherProcessesToReloadWhenItEnds)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected())
        << "no session bus: run the tests under dbus-run-session, as test.sh does";
    addKeymapFiles({QStringLiteral("us")});
    // What the dialogs of earlier tests sent still waits for delivery here: to nobody, now.
    QCoreApplication::sendPostedEvents();
    QCopChannel channel("Brenwick/Private");
    QList<QByteArray> heard;
    QObject::connect(&channel, &QCopChannel::received,
                     [&heard](const QByteArray &message, const QByteArray &) { heard.append(message); });

    QProcess morvik;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With the same home and QPEDIR as the test, the program uses the settings and keymap folder
    // prepared here; the offscreen platform needs no display.
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("QPEDIR"), qpeDir());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    morvik.setProcessEnvironment(env);
    morvik.setProcessChannelMode(QProcess::ForwardedChannels);
    morvik.start(QStringLiteral(MORVIK_PATH), QStringList());
    ASSERT_TRUE(morvik.waitForStarted(10000));
    // Until the program listens, the request is asked again; the answer is asked of nobody.
    QDeadlineTimer deadline(30000);
    while (morvik.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // The envelope is a temporary that sends its message when destroyed at the end of this
        // statement, before the wait. The wait returns early once the program ends.
        QCopEnvelope("QPE/Application/morvik", "quit()");
        morvik.waitForFinished(200);
    }
    ASSERT_EQ(morvik.state(), QProcess::NotRunning);
    EXPECT_EQ(morvik.exitStatus(), QProcess::NormalExit);

    QDeadlineTimer delivered(10000);
    while (heard.isEmpty() && !delivered.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Anything that was still on its way has arrived by now.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    // Comparing the whole list also catches a message sent twice.
    EXPECT_EQ(heard, QList<QByteArray>{"reload()"});
    EXPECT_FALSE(QFile::exists(configPath())) << "leaving without OK writes nothing";
}

} // namespace
