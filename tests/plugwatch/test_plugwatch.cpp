/*
 * Tests the applet module through its factory function: first the reference counting and the life
 * of its widget, then the menu that a tap on the icon opens. The menu tests work on real files in
 * the applets folder, where an enabled plug-in has its plain name and a disabled one a leading
 * dot, and choosing an entry renames the file from one form to the other. A recorder counts the
 * reload messages this sends to the taskbar. The module stays loaded between tests, but each test
 * gets a new object from the factory.
 */
#include "plugwatchtest.h"

#include "environment.h"
#include "qcoprecorder.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLibrary>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

using TaskbarRef = InterfaceRef<TaskbarAppletInterface>;

// The module as the taskbar loads it.
QUnknownInstantiateFunction moduleFactory()
{
    // Static, so later calls use the same library object. resolve loads the module when needed and
    // gives null if the module or the symbol cannot be found.
    static QLibrary module(QStringLiteral(PLUGWATCH_MODULE));
    return reinterpret_cast<QUnknownInstantiateFunction>(module.resolve("ucm_instantiate"));
}

TaskbarAppletInterface *queryTaskbarApplet(QUnknownInterface *unknown)
{
    // A successful query adds a reference that the caller has to release, which is why the tests
    // put the result into a TaskbarRef.
    QUnknownInterface *iface = nullptr;
    if (unknown->queryInterface(IID_TaskbarApplet, &iface) != QS_OK)
        return nullptr;
    return static_cast<TaskbarAppletInterface *>(iface);
}

class PlugwatchInterfaceTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the bodies can call the factory
    // without checking it again.
    void SetUp() override { ASSERT_NE(moduleFactory(), nullptr); }
};

TEST_F(PlugwatchInterfaceTest, FactoryGivesTheObjectWithOneReference)
{
    QUnknownInterface *unknown = moduleFactory()();
    ASSERT_NE(unknown, nullptr);
    // addRef answers with the count before it adds, release with the count after it subtracts. The
    // count goes 1, 2, 1, 0 here while the calls return 1, 1 and 0.
    EXPECT_EQ(unknown->addRef(), 1u);
    EXPECT_EQ(unknown->release(), 1u);
    EXPECT_EQ(unknown->release(), 0u);
}

TEST_F(PlugwatchInterfaceTest, AnswersForItsTwoInterfacesOnly)
{
    InterfaceRef<QUnknownInterface> unknown(moduleFactory()());
    ASSERT_TRUE(unknown);

    QUnknownInterface *iface = nullptr;
    ASSERT_EQ(unknown->queryInterface(IID_QUnknown, &iface), QS_OK);
    EXPECT_EQ(iface, unknown.get());
    // The query counted a second reference on the same object; giving it back leaves the one that
    // unknown holds.
    EXPECT_EQ(iface->release(), 1u);

    TaskbarRef taskbar(queryTaskbarApplet(unknown.get()));
    ASSERT_TRUE(taskbar);
    EXPECT_EQ(static_cast<QUnknownInterface *>(taskbar.get()), unknown.get());
    EXPECT_EQ(taskbar->position(), 8);

    // Starts from a valid pointer, so the null checked below must have been written by the failed
    // query.
    iface = unknown.get();
    const QUuid otherId(0x12345678, 0x1234, 0x5678, 0x9a, 0xbc, 0xde, 0xf0, 0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(unknown->queryInterface(otherId, &iface), QS_FALSE);
    EXPECT_EQ(iface, nullptr);
}

TEST_F(PlugwatchInterfaceTest, MakesOneAppletAndDeletesItWithTheLastReference)
{
    QWidget taskbarWidget;
    // Becomes null by itself when the widget is deleted, which makes the deletion visible to the
    // test.
    QPointer<QWidget> applet;
    {
        // Both holders end with this block, taskbar first and unknown last. The last release
        // deletes the applet while its parent widget still exists.
        InterfaceRef<QUnknownInterface> unknown(moduleFactory()());
        TaskbarRef taskbar(queryTaskbarApplet(unknown.get()));
        ASSERT_TRUE(taskbar);
        applet = taskbar->applet(&taskbarWidget);
        ASSERT_NE(applet, nullptr);
        EXPECT_EQ(applet->parentWidget(), &taskbarWidget);
        EXPECT_EQ(taskbar->applet(&taskbarWidget), applet.data());
    }
    EXPECT_TRUE(applet.isNull());
}

TEST_F(PlugwatchInterfaceTest, SurvivesTheTaskbarDeletingTheAppletFirst)
{
    // The factory's reference sits in a temporary holder that lives to the end of this statement.
    // By then the query has added its own, so the object survives with taskbar as its only holder.
    TaskbarRef taskbar(queryTaskbarApplet(InterfaceRef<QUnknownInterface>(moduleFactory()()).get()));
    ASSERT_TRUE(taskbar);
    auto taskbarWidget = std::make_unique<QWidget>();
    QPointer<QWidget> applet = taskbar->applet(taskbarWidget.get());
    // Deleting the parent deletes the applet as its child, while the module's object still has a
    // reference to be released at the end of the test.
    taskbarWidget.reset();
    EXPECT_TRUE(applet.isNull());
    // A later release must not delete the widget a second time.
}

// Gives each test an applets folder of its own, the icon, and an applet on a visible taskbar
// widget. Tests create files, tap the icon, choose entries and then compare the folder and the
// recorded messages.
class PlugwatchMenuTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        ASSERT_NE(moduleFactory(), nullptr);
        ASSERT_TRUE(QDir().mkpath(appletDir()));
        // Copied before the applet is made, so the icon is in place however early the applet reads
        // it.
        QFile::copy(QStringLiteral(PLUGWATCH_ICON), qpeDir() + QLatin1String("/pics/plugwatch.png"));
        m_taskbar = std::make_unique<TaskbarRef>(queryTaskbarApplet(InterfaceRef<QUnknownInterface>(moduleFactory()()).get()));
        ASSERT_TRUE(*m_taskbar);
        m_applet = (*m_taskbar)->applet(&m_taskbarWidget);
        m_taskbarWidget.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_taskbarWidget));
    }
    void TearDown() override
    {
        // Releases the module's object while the environment is still up. The taskbar widget is a
        // member and lasts until the fixture is destroyed, so the applet goes before its parent.
        m_taskbar.reset();
        OzTest::Environment::TearDown();
    }

    QString appletDir() const { return qpeDir() + QLatin1String("/plugins/applets"); }
    void addFiles(const QStringList &names) const
    {
        // The content carries the original name, so a test can still tell after a rename which
        // file it is looking at.
        for (const QString &name : names)
            writeFile(appletDir() + QLatin1Char('/') + name, "plug-in " + name.toUtf8());
    }
    QStringList files() const
    {
        // Without the Hidden flag the disabled plug-ins, whose names start with a dot, would be
        // missing from the list.
        return QDir(appletDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // Taps the icon; returns the menu it opened.
    QMenu *tap()
    {
        QTest::mousePress(m_applet, Qt::LeftButton);
        QTest::mouseRelease(m_applet, Qt::LeftButton);
        // The menu is looked up among the applet's children, so this stays null if the tap made
        // none. An empty menu is returned without waiting, since the wait for it to appear would
        // only time out.
        auto *menu = m_applet->findChild<QMenu *>();
        // Qt shows no empty menu.
        if (menu && !menu->actions().isEmpty() && !QTest::qWaitForWindowExposed(menu))
            return nullptr;
        return menu;
    }
    // The entries as "name" (checked) or "-name" (unchecked), in name order.
    static QStringList entries(const QMenu *menu)
    {
        QStringList texts;
        for (const QAction *action : menu->actions())
            texts << (action->isChecked() ? QString() : QStringLiteral("-")) + action->text();
        // The minus sign sorts before letters, so unchecked entries come first: a.so and .b.so
        // give "-b.so", "a.so".
        texts.sort();
        return texts;
    }
    // Compares with the action's text as stored, so an ampersand in a file name has to be passed
    // doubled. Of several entries with the same text the first is returned.
    static QAction *entry(const QMenu *menu, const QString &name)
    {
        const auto actions = menu->actions();
        const auto it = std::find_if(actions.cbegin(), actions.cend(),
                                     [&](const QAction *action) { return action->text() == name; });
        return it == actions.cend() ? nullptr : *it;
    }
    static void choose(QMenu *menu, const QString &name)
    {
        QAction *action = entry(menu, name);
        ASSERT_NE(action, nullptr) << qPrintable(name);
        // Clicks the middle of the entry in the menu's own coordinates, so the menu decides, as it
        // would for a user, whether the entry reacts.
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    }

    QWidget m_taskbarWidget;
    // Borrowed from the module's object; it must not be used once m_taskbar has been reset.
    QWidget *m_applet = nullptr;
    // Held through a pointer because an InterfaceRef cannot be assigned, and this one can be made
    // only after the environment is set up.
    std::unique_ptr<TaskbarRef> m_taskbar;
};

TEST_F(PlugwatchMenuTest, IconSetsTheAppletsWidth)
{
    EXPECT_EQ(m_applet->width(), 16);
}

TEST_F(PlugwatchMenuTest, PaintsTheIconCentredVertically)
{
    // Both images are brought to the same format so that their pixel values can be compared
    // directly.
    const QImage icon = QImage(QStringLiteral(PLUGWATCH_ICON)).convertToFormat(QImage::Format_ARGB32);
    // Covers an exact fit, an odd and an even remainder. For an icon 16 pixels high the top
    // offsets are 0, 3 (7 / 2 rounded down) and 4.
    for (int height : {16, 23, 24}) {
        m_applet->resize(icon.width(), height);
        const QImage shown = m_applet->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const int top = (height - icon.height()) / 2;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                // Only opaque pixels are compared, as the others are blended with the background.
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    ASSERT_EQ(shown.pixel(x, y + top), icon.pixel(x, y)) << height << " " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(PlugwatchMenuTest, ListsEnabledAndDisabledPlugins)
{
    // Just the first two may be listed: the third is the module itself, "a.so.1" and the last two
    // do not end in ".so", and the folder made below is not a file.
    addFiles({"a.so", ".b.so", "libplugwatchapplet.so", "a.so.1", "notes.txt", "README"});
    ASSERT_TRUE(QDir().mkpath(appletDir() + QLatin1String("/folder.so")));
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), (QStringList{"-b.so", "a.so"}));
}

TEST_F(PlugwatchMenuTest, OffersADisabledCopyOfItselfOnly)
{
    addFiles({"libplugwatchapplet.so"});
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().isEmpty());

    // Under its plain name the module is left out of its own menu; with the dot it is listed like
    // other disabled plug-ins.
    QFile::rename(appletDir() + QLatin1String("/libplugwatchapplet.so"), appletDir() + QLatin1String("/.libplugwatchapplet.so"));
    menu = tap();
    EXPECT_EQ(entries(menu), QStringList{"-libplugwatchapplet.so"});
}

TEST_F(PlugwatchMenuTest, ChoosingAnEntryTogglesItsFileAndReloadsOnce)
{
    struct Case
    {
        const char *choice;
        QStringList after;
    };
    const Case cases[] = {
        {"a.so", {".a.so", ".b.so"}},
        {"b.so", {"a.so", "b.so"}},
    };
    for (const Case &c : cases) {
        // Removes what the previous case left, so each case starts from the same two files.
        for (const QString &file : files())
            QFile::remove(appletDir() + QLatin1Char('/') + file);
        addFiles({"a.so", ".b.so"});
        OzTest::QCopRecorder recorder;
        QMenu *menu = tap();
        ASSERT_NE(menu, nullptr);
        choose(menu, QLatin1String(c.choice));
        EXPECT_EQ(files(), c.after) << c.choice;
        EXPECT_EQ(recorder.count("QPE/TaskBar", "reloadApplets()"), 1) << c.choice;
        // The total is checked as well, so no message other than the reload may have been sent.
        EXPECT_EQ(recorder.messages().size(), 1) << c.choice;
    }
}

TEST_F(PlugwatchMenuTest, KeepsTheFilesContentsWhenRenaming)
{
    addFiles({"a.so"});
    choose(tap(), QStringLiteral("a.so"));
    EXPECT_EQ(readFile(appletDir() + QLatin1String("/.a.so")), QByteArray("plug-in a.so"));
}

TEST_F(PlugwatchMenuTest, SeveralTapsThenOneChoiceRenamesOnce)
{
    addFiles({"a.so"});
    OzTest::QCopRecorder recorder;
    QMenu *menu = nullptr;
    // Repeated taps must neither pile up entries nor connect the choice several times, which the
    // single entry and single reload below show.
    for (int i = 0; i < 3; ++i)
        menu = tap();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->actions().size(), 1);
    choose(menu, QStringLiteral("a.so"));
    EXPECT_EQ(files(), QStringList{".a.so"});
    EXPECT_EQ(recorder.count("QPE/TaskBar", "reloadApplets()"), 1);
}

TEST_F(PlugwatchMenuTest, NextTapShowsTheNewState)
{
    addFiles({"a.so"});
    choose(tap(), QStringLiteral("a.so"));
    QMenu *menu = tap();
    EXPECT_EQ(entries(menu), QStringList{"-a.so"});
    choose(menu, QStringLiteral("a.so"));
    EXPECT_EQ(entries(tap()), QStringList{"a.so"});
    EXPECT_EQ(files(), QStringList{"a.so"});
}

TEST_F(PlugwatchMenuTest, BothFormsPresentCannotBeChosen)
{
    addFiles({"a.so", ".a.so", "c.so"});
    OzTest::QCopRecorder recorder;
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    // A rename in either direction would meet an existing file, so both forms are shown but
    // disabled, and only c.so can be chosen.
    ASSERT_EQ(entries(menu), (QStringList{"-a.so", "a.so", "c.so"}));
    for (const QAction *action : menu->actions())
        EXPECT_EQ(action->isEnabled(), action->text() == QLatin1String("c.so"));
    // Clicks the first of the two entries called a.so; being disabled, it must cause neither a
    // rename nor a reload.
    choose(menu, QStringLiteral("a.so"));
    EXPECT_EQ(files(), (QStringList{".a.so", "a.so", "c.so"}));
    EXPECT_EQ(recorder.count("QPE/TaskBar", "reloadApplets()"), 0);
}

TEST_F(PlugwatchMenuTest, NeverReplacesAFileThatAppearedMeanwhile)
{
    addFiles({"a.so"});
    OzTest::QCopRecorder recorder;
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    // The menu was filled while only a.so existed, so its entry is still enabled although the
    // target name is now taken.
    writeFile(appletDir() + QLatin1String("/.a.so"), "newer");
    choose(menu, QStringLiteral("a.so"));
    EXPECT_EQ(files(), (QStringList{".a.so", "a.so"}));
    EXPECT_EQ(readFile(appletDir() + QLatin1String("/.a.so")), QByteArray("newer"));
    EXPECT_EQ(readFile(appletDir() + QLatin1String("/a.so")), QByteArray("plug-in a.so"));
    // The taskbar is asked to reload whatever the rename did.
    EXPECT_EQ(recorder.count("QPE/TaskBar", "reloadApplets()"), 1);
}

TEST_F(PlugwatchMenuTest, ShowsAmpersandsAsWritten)
{
    addFiles({"a&b.so"});
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 1);
    // A single ampersand in an action's text marks a shortcut letter; doubled, it is displayed as
    // one. The file name keeps its single one.
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("a&&b.so"));
    choose(menu, QStringLiteral("a&&b.so"));
    EXPECT_EQ(files(), QStringList{".a&b.so"});
}

TEST_F(PlugwatchMenuTest, MissingFolderGivesAnEmptyMenu)
{
    QDir(appletDir()).removeRecursively();
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->actions().isEmpty());
}

TEST_F(PlugwatchMenuTest, MenuStandsCentredAboveTheIcon)
{
    addFiles({"a.so", "quite-a-long-plugin-name.so"});
    // Leaves room above the icon for the menu.
    m_taskbarWidget.move(200, 400);
    m_taskbarWidget.resize(100, 20);
    QMenu *menu = tap();
    ASSERT_NE(menu, nullptr);
    const QPoint icon = m_applet->mapToGlobal(QPoint(0, 0));
    const QSize size = menu->sizeHint();
    // Half the width beyond the 16-pixel icon lies on each side: a menu 116 wide starts 50 left of
    // the icon. Its lower edge meets the icon's top.
    EXPECT_EQ(menu->pos(), QPoint(icon.x() - (size.width() - 16) / 2, icon.y() - size.height()));
}

} // namespace
