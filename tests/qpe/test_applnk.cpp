/*
 * Exercises application and document links: building them, writing and reading their .desktop
 * files, copying them and starting their programs. The fixture replaces the platform's program
 * starter with one that records each request in started, so execute() can be checked without
 * running a process. Tests that need a program first install a small executable script in the
 * environment's bin folder. RecordingLnk overrides invoke() to show that execute() can be
 * redirected by a derived link.
 */
#include <qpe/applnk.h>
#include <qpe/doclnk.h>
#include <qpe/global.h>

#include "environment.h"

#include <QFile>

namespace {

struct Started
{
    QString program;
    QStringList arguments;
};

class AppLnkTest : public OzTest::Environment
{
protected:
    // The base class comes first because it sets up the environment. The recorder returns true,
    // which execute() passes on as a successful start.
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        OzPlatform::setProgramStarter([this](const QString &program, const QStringList &arguments) {
            started.append({program, arguments});
            return true;
        });
    }
    void TearDown() override
    {
        // The starter holds a pointer to this fixture, and googletest makes a new fixture for each
        // test, so it must be withdrawn before this one is destroyed.
        OzPlatform::setProgramStarter(nullptr);
        OzTest::Environment::TearDown();
    }
    QString installProgram(const char *name)
    {
        const QString path = writeFile(qpeDir() + QLatin1String("/bin/") + QLatin1String(name), "#!/bin/sh\n");
        // Owner execute permission makes the script count as a program that can be started.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QList<Started> started;
};

TEST_F(AppLnkTest, DocumentLinkFromTheDocument)
{
    const QString document = documentsDir() + QLatin1String("/report.final.txt");
    const DocLnk link(document);
    EXPECT_TRUE(link.isValid());
    // The name ends at the first dot, so report.final.txt gives report, whereas the link file
    // keeps the full file name and appends .desktop to it.
    EXPECT_EQ(link.name(), QStringLiteral("report"));
    EXPECT_EQ(link.file(), document);
    EXPECT_EQ(link.linkFile(), document + QLatin1String(".desktop"));
    EXPECT_FALSE(QFile::exists(link.linkFile()));
}

TEST_F(AppLnkTest, WritesAndReadsBackALink)
{
    const QString document = documentsDir() + QLatin1String("/notes.txt");
    DocLnk link(document);
    // A line break, an equals sign and brackets all have a meaning in the file format, so this
    // name comes back intact only if it is escaped on writing.
    link.setName(QStringLiteral("Line one\nline two = [x]"));
    link.setType(QStringLiteral("text/plain"));
    link.setExec(QStringLiteral("textedit"));
    link.setIcon(QStringLiteral("TextEditor"));
    ASSERT_TRUE(link.writeLink());
    EXPECT_FALSE(QFile::exists(link.linkFile() + QLatin1String(".new")));

    // Reads the file through both classes. A DocLnk given a .desktop path must load it as a link,
    // not treat it as a document and add a second .desktop. The cast slices it to AppLnk so that
    // both fit one list.
    for (const AppLnk &read : {AppLnk(link.linkFile()), static_cast<AppLnk>(DocLnk(link.linkFile()))}) {
        EXPECT_TRUE(read.isValid());
        EXPECT_EQ(read.name(), link.name());
        EXPECT_EQ(read.type(), QStringLiteral("text/plain"));
        EXPECT_EQ(read.exec(), QStringLiteral("textedit"));
        EXPECT_EQ(read.icon(), QStringLiteral("TextEditor"));
        EXPECT_EQ(read.file(), document);
        EXPECT_EQ(read.linkFile(), link.linkFile());
    }

    // Clearing a field removes it from the file on the next write.
    link.setIcon(QString());
    ASSERT_TRUE(link.writeLink());
    EXPECT_TRUE(AppLnk(link.linkFile()).icon().isEmpty());
}

TEST_F(AppLnkTest, ReadsAnInstalledDesktopEntry)
{
    const QString path = writeFile(qpeDir() + QLatin1String("/apps/Applications/textedit.desktop"),
                                   "[Desktop Entry]\n"
                                   "Comment=A plain text editor\n"
                                   "Exec=textedit\n"
                                   "Icon=TextEditor\n"
                                   "Type=Application\n"
                                   "Name=Text Editor\n");
    const AppLnk app(path);
    EXPECT_TRUE(app.isValid());
    EXPECT_EQ(app.name(), QStringLiteral("Text Editor"));
    EXPECT_EQ(app.exec(), QStringLiteral("textedit"));
    EXPECT_EQ(app.icon(), QStringLiteral("TextEditor"));
    EXPECT_EQ(app.type(), QStringLiteral("Application"));
    // An application entry names no document, so file() stays empty while linkFile() keeps the
    // path it was read from.
    EXPECT_TRUE(app.file().isEmpty());
    EXPECT_EQ(app.linkFile(), path);
}

TEST_F(AppLnkTest, LinksThatCannotBeReadOrWritten)
{
    const QString missing = home() + QLatin1String("/missing.desktop");
    const AppLnk unread(missing);
    EXPECT_FALSE(unread.isValid());
    // A failed read still remembers which link file was asked for.
    EXPECT_EQ(unread.linkFile(), missing);

    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const QString garbage = writeFile(home() + QLatin1String("/garbage.desktop"), QByteArray("\0\xff[[[\n=\n", 8));
    EXPECT_FALSE(AppLnk(garbage).isValid());

    // A default link has no file to write to.
    EXPECT_FALSE(AppLnk().writeLink());
    // A plain file stands where the link's folder would be.
    writeFile(home() + QLatin1String("/blocker"), "x");
    DocLnk nowhere(home() + QLatin1String("/blocker/a.txt"));
    EXPECT_FALSE(nowhere.writeLink());
    EXPECT_FALSE(QFile::exists(nowhere.linkFile()));
}

TEST_F(AppLnkTest, CopiesAreIndependent)
{
    DocLnk original(documentsDir() + QLatin1String("/a.txt"));
    // Changes to the copy must not show in the original; the assignment further down checks the
    // other way of copying.
    DocLnk copy = original;
    copy.setName(QStringLiteral("b"));
    copy.setFile(documentsDir() + QLatin1String("/b.txt"));
    EXPECT_EQ(original.name(), QStringLiteral("a"));
    EXPECT_EQ(original.file(), documentsDir() + QLatin1String("/a.txt"));
    original = copy;
    EXPECT_EQ(original.name(), QStringLiteral("b"));
}

TEST_F(AppLnkTest, ExecuteStartsTheLinksProgram)
{
    const QString viewer = installProgram("viewer");
    AppLnk app;
    app.setExec(QStringLiteral("viewer"));
    EXPECT_TRUE(app.execute());
    // An argument that starts with a dash is preceded by --, so that the program takes -x.txt as a
    // file name and not as an option.
    EXPECT_TRUE(app.execute({QStringLiteral("-x.txt")}));

    DocLnk doc(documentsDir() + QLatin1String("/a.txt"));
    doc.setExec(QStringLiteral("viewer"));
    EXPECT_TRUE(doc.execute());

    ASSERT_EQ(started.size(), 3);
    // The bare name viewer was resolved to the full path of the installed script.
    EXPECT_EQ(started[0].program, viewer);
    EXPECT_TRUE(started[0].arguments.isEmpty());
    EXPECT_EQ(started[1].arguments, QStringList({"--", "-x.txt"}));
    // Without arguments of its own, a document link passes its document.
    EXPECT_EQ(started[2].arguments, QStringList(documentsDir() + QLatin1String("/a.txt")));

    AppLnk nothing;
    // With no program set, execute() fails before the starter is reached, so the count stays at 3.
    EXPECT_FALSE(nothing.execute());
    EXPECT_EQ(started.size(), 3);
}

// A link that opens its document its own way.
class RecordingLnk : public DocLnk
{
public:
    // Mutable because invoke() is const and still has to record its arguments.
    mutable QStringList invoked;

protected:
    bool invoke(const QStringList &arguments) const override
    {
        invoked = arguments;
        return true;
    }
};

TEST_F(AppLnkTest, ExecuteGoesThroughTheVirtualInvoke)
{
    RecordingLnk link;
    // Calling through the base type shows that the override is reached by virtual dispatch. The
    // link has no program set, yet execute() succeeds, so the choice is left entirely to invoke().
    const AppLnk &base = link;
    EXPECT_TRUE(base.execute({QStringLiteral("a")}));
    EXPECT_EQ(link.invoked, QStringList(QStringLiteral("a")));
    EXPECT_TRUE(started.isEmpty());
}

} // namespace
