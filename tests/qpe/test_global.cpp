/*
 * Tests how Global starts programs, asks for the input method and has a deletion confirmed. Two of
 * the three execute tests swap the program starter for one that notes the program and its
 * arguments and starts nothing; the third leaves the starter alone, lets a script run and reads
 * the file it writes. Input method requests are counted by a message recorder, and the delete
 * question gets its answer from a scripted one. The starter is shared by the whole process, so
 * TearDown clears it before the next test.
 */
#include <qpe/global.h>
#include <qpe/qpemessagebox.h>

#include "environment.h"
#include "modalanswerer.h"
#include "qcoprecorder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

namespace {

class GlobalTest : public OzTest::Environment
{
protected:
    // The starter set by record() captures this fixture, so it has to go before the fixture does.
    void TearDown() override
    {
        OzPlatform::setProgramStarter(nullptr);
        OzTest::Environment::TearDown();
    }
    // Execute permission has to be added after writing: a script without it is refused, as
    // ExecuteRefusesWhatItCannotFind shows.
    QString installProgram(const QString &path, const QByteArray &script)
    {
        writeFile(path, script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Both lists grow together, so the same index in each belongs to one start. Returning true
    // lets execute() report success.
    void record()
    {
        OzPlatform::setProgramStarter([this](const QString &program, const QStringList &arguments) {
            programs << program;
            argumentLists << arguments;
            return true;
        });
    }

    QStringList programs;
    QList<QStringList> argumentLists;
};

TEST_F(GlobalTest, ExecutePassesTheDocumentAsOneArgument)
{
    const QString browser = installProgram(qpeDir() + QLatin1String("/bin/opera"), "#!/bin/sh\n");
    record();
    struct Case
    {
        const char *document;
        QStringList arguments;
    };
    // A document with a leading dash is expected behind "--", which keeps the program from taking
    // it for an option. Spaces and shell characters stay within the one argument, and an empty
    // document adds no argument.
    const Case cases[] = {
        {"http://example.org/a b", {"http://example.org/a b"}},
        {"-oProxyCommand=evil", {"--", "-oProxyCommand=evil"}},
        {"--help", {"--", "--help"}},
        {"$(touch x); `y` | z", {"$(touch x); `y` | z"}},
        {"", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.document);
        programs.clear();
        argumentLists.clear();
        ASSERT_TRUE(Global::execute(QStringLiteral("opera"), QString::fromUtf8(c.document)));
        ASSERT_EQ(programs.size(), 1);
        EXPECT_EQ(programs.first(), browser);
        EXPECT_EQ(argumentLists.first(), c.arguments);
    }
}

TEST_F(GlobalTest, ExecuteRefusesWhatItCannotFind)
{
    record();
    EXPECT_FALSE(Global::execute(QStringLiteral("no-such-program-here"), QStringLiteral("a")));
    EXPECT_FALSE(Global::execute(QString(), QStringLiteral("a")));
    // Written without installProgram(), so it gets no execute permission here; it must be refused
    // by name and by full path.
    const QString notExecutable = writeFile(qpeDir() + QLatin1String("/bin/plain"), "#!/bin/sh\n");
    EXPECT_FALSE(Global::execute(QStringLiteral("plain")));
    EXPECT_FALSE(Global::execute(notExecutable));
    // Checked before the successful start below, which adds an entry of its own.
    EXPECT_TRUE(programs.isEmpty());

    const QString byPath = installProgram(home() + QLatin1String("/tool"), "#!/bin/sh\n");
    EXPECT_TRUE(Global::execute(byPath));
    EXPECT_EQ(programs, QStringList(byPath));
}

TEST_F(GlobalTest, ExecuteStartsTheProgramWithoutAShell)
{
    const QString out = home() + QLatin1String("/args.txt");
    // The script fills a .part file and renames it at the end, so args.txt appears complete. The
    // loop below looks only for its existence and could otherwise read half of it.
    installProgram(qpeDir() + QLatin1String("/bin/echoargs"),
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + QFile::encodeName(out) + ".part\"\n"
                   "mv \"" + QFile::encodeName(out) + ".part\" \"" + QFile::encodeName(out) + "\"\n");
    ASSERT_TRUE(Global::execute(QStringLiteral("echoargs"), QStringLiteral("$(touch pwned); -x")));
    QDeadlineTimer deadline(10000);
    while (!QFile::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(readFile(out), QByteArray("$(touch pwned); -x\n"));
    EXPECT_FALSE(QFile::exists(home() + QLatin1String("/pwned")));
}

TEST_F(GlobalTest, InputMethodRequestsGoToTheTaskBar)
{
    // The recorder has to exist before the requests are sent. Two hide requests must arrive as
    // two, not merged into one.
    OzTest::QCopRecorder recorder;
    Global::showInputMethod();
    Global::hideInputMethod();
    Global::hideInputMethod();
    EXPECT_EQ(recorder.count("QPE/TaskBar", "showInputMethod()"), 1);
    EXPECT_EQ(recorder.count("QPE/TaskBar", "hideInputMethod()"), 2);
}

TEST_F(GlobalTest, ConfirmDeleteAsksThroughTheModalSeam)
{
    struct Case
    {
        int answer;
        bool confirmed;
    };
    // The value -1 matches neither button and must count as a refusal.
    const Case cases[] = {{QMessageBox::Yes, true}, {QMessageBox::No, false}, {-1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        // A new answerer for each case, so that boxes() holds the one box of that case.
        OzTest::ModalAnswerer answerer(c.answer);
        EXPECT_EQ(QPEMessageBox::confirmDelete(nullptr, QStringLiteral("Delete"), QStringLiteral("<b>a</b>.txt")),
                  c.confirmed);
        ASSERT_EQ(answerer.boxes().size(), 1);
        EXPECT_EQ(answerer.boxes().first().title, QStringLiteral("Delete"));
        EXPECT_TRUE(answerer.boxes().first().text.contains(QStringLiteral("<b>a</b>.txt")));
        EXPECT_EQ(answerer.boxes().first().buttons, QMessageBox::Yes | QMessageBox::No);
    }
}

} // namespace
