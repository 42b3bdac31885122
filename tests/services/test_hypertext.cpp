/*
 * Rewrites plain text into link markup through OzHyperTextBrowser and checks what the widget then
 * does with links, keys and picture names. The rewriting tests pass a string in, let the browser
 * edit it in place and compare it with markup from two small builder functions. For the link tests
 * the fixture replaces the platform's program starter, so a launch ends up as an entry in a list
 * and no process runs. Those tests first put helper files into the install folder, then set a
 * source or emit a click, and finally compare the list.
 */
#include <oz/ozhypertextbrowser.h>

#include "environment.h"

#include <qpe/config.h>
#include <qpe/global.h>

#include <QFile>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTest>

namespace {

// A single arg() call fills both places of %1, so the address serves as target and as visible
// text; only the target carries the mailto: prefix.
QString mail(const char *address)
{
    return QStringLiteral("<a href=\"mailto:%1\">%1</a>").arg(QString::fromUtf8(address));
}

QString web(const char *address)
{
    return QStringLiteral("<a href=\"%1\">%1</a>").arg(QString::fromUtf8(address));
}

// One rewriting case: text is UTF-8 input, and linked is the whole string expected back, including
// the parts that must stay as they were.
struct LinkCase
{
    const char *text;
    QString linked;
};

class HyperTextTest : public OzTest::Environment
{
protected:
    void SetUp() override
    {
        Environment::SetUp();
        // Answering true tells the caller that the program started. The program path goes in front
        // of its arguments, so one list describes one launch.
        OzPlatform::setProgramStarter([this](const QString &program, const QStringList &arguments) {
            started << (QStringList{program} + arguments);
            return true;
        });
    }
    void TearDown() override
    {
        // The installed starter captures this fixture, so it has to go before the fixture does; a
        // later launch would otherwise write into a destroyed object.
        OzPlatform::setProgramStarter(nullptr);
        Environment::TearDown();
    }

    // An executable helper in the install folder's "bin"; returns its path.
    QString installHelper(const QString &name, bool executable = true)
    {
        const QString path = writeFile(qpeDir() + QLatin1String("/bin/") + name, "#!/bin/sh\n");
        // Both variants can be read and written by the owner and differ only in the owner's
        // execute bit, so a test that passes false checks that bit and nothing else.
        QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               : QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

    // One entry for each launch, in order: the program first, then its arguments.
    QList<QStringList> started;
};

TEST_F(HyperTextTest, EmailAddressesBecomeMailtoLinks)
{
    // A raw '<' directly before an address is replaced by a blank, which is why "Name" is followed
    // by two blanks, while the closing '>' stays. Entities are left whole: in "a@b&amp;c" the
    // address ends at the '&'. Commas, brackets, colons, semicolons and non-ASCII letters end an
    // address too.
    const LinkCase cases[] = {
        {"a@b.c", mail("a@b.c")},
        {"mail me at a@b.c now", QStringLiteral("mail me at ") + mail("a@b.c") + QStringLiteral(" now")},
        {"Name <a@b.c>", QStringLiteral("Name  ") + mail("a@b.c") + QStringLiteral(">")},
        {"&lt;a@b.c&gt;", QStringLiteral("&lt;") + mail("a@b.c") + QStringLiteral("&gt;")},
        {"a@b&amp;c", mail("a@b") + QStringLiteral("&amp;c")},
        {"x@y, z@w", mail("x@y") + QStringLiteral(", ") + mail("z@w")},
        {"line<br>a@b<BR>next", QStringLiteral("line<br>") + mail("a@b") + QStringLiteral("<BR>next")},
        {"(a@b);c@d:e", QStringLiteral("(") + mail("a@b") + QStringLiteral(");") + mail("c@d") + QStringLiteral(":e")},
        {"\xe6\x97\xa5" "a@b\xe8\xaa\x9e", QString::fromUtf8("\xe6\x97\xa5") + mail("a@b") + QString::fromUtf8("\xe8\xaa\x9e")},
        // Quotes end the address, so none can reach the link's markup.
        {"say \"a@b\" ok", QStringLiteral("say \"") + mail("a@b") + QStringLiteral("\" ok")},
        {"a@b\"onmouseover=\"x", mail("a@b") + QStringLiteral("\"onmouseover=\"x")},
        {"no address here", QStringLiteral("no address here")},
        // Web addresses keep their '@'.
        {"http://host/@user", QStringLiteral("http://host/@user")},
        {"see HTTPS://u@h/ and c@d", QStringLiteral("see HTTPS://u@h/ and ") + mail("c@d")},
    };
    // The same browser handles all the cases, so a result must not depend on the text converted
    // before it.
    OzHyperTextBrowser browser;
    for (const LinkCase &c : cases) {
        QString text = QString::fromUtf8(c.text);
        browser.setEmailtoLink(text);
        EXPECT_EQ(text, c.linked) << c.text;
    }
}

TEST_F(HyperTextTest, WebAddressesBecomeLinks)
{
    // The scheme is recognised in either case and kept as typed. A blank, a newline, '<', a double
    // quote or the non-ASCII character in the last case ends the address. A second scheme inside a
    // query does not start another link, and ftp stays plain text.
    const LinkCase cases[] = {
        {"http://x.org", web("http://x.org")},
        {"go HTTP://X.org/a b", QStringLiteral("go ") + web("HTTP://X.org/a") + QStringLiteral(" b")},
        {"x http://a\nhttps://b", QStringLiteral("x ") + web("http://a") + QStringLiteral("\n") + web("https://b")},
        {"https://a/?u=http://b", web("https://a/?u=http://b")},
        {"http://a<br>", web("http://a") + QStringLiteral("<br>")},
        {"ftp://x.org", QStringLiteral("ftp://x.org")},
        {"http://a\"onclick=\"evil()", web("http://a") + QStringLiteral("\"onclick=\"evil()")},
        {"http://a\xe3\x80\x80next", web("http://a") + QString::fromUtf8("\xe3\x80\x80next")},
    };
    OzHyperTextBrowser browser;
    for (const LinkCase &c : cases) {
        QString text = QString::fromUtf8(c.text);
        browser.setURLtoLink(text);
        EXPECT_EQ(text, c.linked) << c.text;
    }
}

TEST_F(HyperTextTest, SetHyperTextLinksAsTheFlagsSay)
{
    // The '@' inside the web address makes the passes compete: with the mail flag alone, that
    // address must come through unchanged and not turn into a mail link.
    const QString original = QStringLiteral("a@b http://h/@u");
    struct Case
    {
        int flags;
        QString linked;
    };
    // Bit 0x01 links web addresses and bit 0x02 links mail addresses, so 0x03 does both in a
    // single call.
    const Case cases[] = {
        {0x01, QStringLiteral("a@b ") + web("http://h/@u")},
        {0x02, mail("a@b") + QStringLiteral(" http://h/@u")},
        {0x03, mail("a@b") + QStringLiteral(" ") + web("http://h/@u")},
    };
    OzHyperTextBrowser browser;
    for (const Case &c : cases) {
        QString text = original;
        browser.setHyperText(text, c.flags);
        // Without InPlace the markup goes to the widget only and the caller's string keeps its
        // contents.
        EXPECT_EQ(text, original);
        text = original;
        browser.setHyperText(text, c.flags | OzHyperTextBrowser::InPlace);
        EXPECT_EQ(text, c.linked) << c.flags;
    }
    // The widget still shows the last case, flags 0x03. Its plain text equals the original because
    // the markup has become real links, which toHtml() then confirms.
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("a@b http://h/@u"));
    EXPECT_TRUE(browser.toHtml().contains(QStringLiteral("href=\"mailto:a@b\"")));
    browser.clear();
    EXPECT_TRUE(browser.document()->isEmpty());
    // Clearing a browser that is already empty must work as well.
    browser.clear();
    EXPECT_TRUE(browser.document()->isEmpty());
}

TEST_F(HyperTextTest, LinksStartTheHelperPrograms)
{
    // This test writes no helper settings, so these two file names are the ones the browser looks
    // for on its own.
    const QString browserProgram = installHelper(QStringLiteral("opera"));
    const QString mailer = installHelper(QStringLiteral("qtmail"));
    struct Case
    {
        const char *link;
        QStringList started;
    };
    // A mail link loses its prefix, in either case, and hands over the bare address; a web link is
    // passed on complete and as typed. An empty list means that no program may start.
    const Case cases[] = {
        {"mailto:a@b.c", {mailer, QStringLiteral("a@b.c")}},
        {"MAILTO:a@b.c", {mailer, QStringLiteral("a@b.c")}},
        {"http://x.org/a", {browserProgram, QStringLiteral("http://x.org/a")}},
        {"HTTPS://x.org", {browserProgram, QStringLiteral("HTTPS://x.org")}},
        // Only the prefix makes a mail link.
        {"http://x.org/?mailto:y", {browserProgram, QStringLiteral("http://x.org/?mailto:y")}},
        // An address that looks like an option stays a document.
        {"mailto:-oProxy=x", {mailer, QStringLiteral("--"), QStringLiteral("-oProxy=x")}},
        // Neither mail nor web: nothing starts.
        {"xmailto:a@b", {}},
        {"file:///etc/passwd", {}},
        {"-x", {}},
        {"", {}},
    };
    OzHyperTextBrowser browser;
    for (const Case &c : cases) {
        started.clear();
        // The link is passed as a string because QUrl turns a scheme into lower case, and the
        // upper-case web link is expected to arrive unchanged.
        browser.setSource(QString::fromUtf8(c.link));
        // The empty case needs its own branch: wrapping an empty list would give a list holding
        // one empty launch, which is not equal to no launches.
        EXPECT_EQ(started, c.started.isEmpty() ? QList<QStringList>() : QList<QStringList>{c.started}) << c.link;
    }
    EXPECT_TRUE(browser.source().isEmpty());
}

TEST_F(HyperTextTest, TheHelpersComeFromTheUsersSettings)
{
    {
        // The inner block ends the life of the Config before a browser exists, so the settings are
        // complete when a link is opened.
        Config config(QStringLiteral("vemroqpe"));
        config.setGroup(QStringLiteral("Helpers"));
        config.writeEntry(QStringLiteral("mailer"), QStringLiteral("mymail"));
        config.writeEntry(QStringLiteral("browser"), QStringLiteral("myweb"));
    }
    const QString mailer = installHelper(QStringLiteral("mymail"));
    installHelper(QStringLiteral("myweb"), false);
    OzHyperTextBrowser browser;
    browser.setSource(QStringLiteral("mailto:a@b"));
    // Not executable: not started.
    browser.setSource(QStringLiteral("http://x"));
    // Two links were set but one launch is expected, so the helper without the execute bit leaves
    // no entry at all.
    EXPECT_EQ(started, (QList<QStringList>{{mailer, QStringLiteral("a@b")}}));
}

TEST_F(HyperTextTest, TappedLinksOpenTheHelperAndNeverNavigate)
{
    const QString mailer = installHelper(QStringLiteral("qtmail"));
    OzHyperTextBrowser browser;
    QString text = QStringLiteral("write to a@b.c");
    browser.setHyperText(text, 0x02);
    // Emitting the signal stands for a tap and tests the browser's own connection to it; the
    // setSource() call below tests the direct way in.
    Q_EMIT browser.anchorClicked(QUrl(QStringLiteral("mailto:a@b.c")));
    browser.setSource(QUrl(QStringLiteral("mailto:x@y")));
    EXPECT_EQ(started, (QList<QStringList>{{mailer, QStringLiteral("a@b.c")}, {mailer, QStringLiteral("x@y")}}));
    // An ordinary text browser would load the target and replace its page. Here the source stays
    // empty and the shown text stays in place.
    EXPECT_TRUE(browser.source().isEmpty());
    EXPECT_EQ(browser.toPlainText(), QStringLiteral("write to a@b.c"));
}

TEST_F(HyperTextTest, UpAndDownScrollByOneLine)
{
    OzHyperTextBrowser browser;
    // A hundred lines in a view 100 pixels high give the scroll bar a range to move in.
    browser.resize(200, 100);
    QStringList lines;
    for (int i = 0; i < 100; ++i)
        lines << QStringLiteral("line %1").arg(i);
    browser.setPlainText(lines.join(QLatin1Char('\n')));
    browser.show();
    QScrollBar *bar = browser.verticalScrollBar();
    // Without a range the bar would be stuck at 0 and the steps below would say nothing about the
    // keys.
    ASSERT_GT(bar->maximum(), 0);
    // The step is taken from the browser's own font, so the test holds for whatever font is in
    // use. With a spacing of 15, two presses of Down give 30 and one of Up goes back to 15.
    const int line = browser.fontMetrics().lineSpacing();
    QTest::keyClick(&browser, Qt::Key_Down);
    QTest::keyClick(&browser, Qt::Key_Down);
    EXPECT_EQ(bar->value(), 2 * line);
    QTest::keyClick(&browser, Qt::Key_Up);
    EXPECT_EQ(bar->value(), line);
    // The key handler is a slot: a key forwarded through the meta-object scrolls the same way.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Calling by name gets past the C++ access level of the handler. Browser and caller share a
    // thread, so the call runs at once, while the event on the stack is still alive.
    ASSERT_TRUE(QMetaObject::invokeMethod(&browser, "keyPressEvent", Q_ARG(QKeyEvent *, &down)));
    EXPECT_EQ(bar->value(), 2 * line);
}

// Pictures a text names are still shown from regular files, found as the text browser finds
// them; what cannot be read gives an empty answer.
TEST_F(HyperTextTest, PicturesComeFromRegularFiles)
{
    const QByteArray bytes = "picture bytes";
    const QString folder = root() + QLatin1String("/pictures");
    const QString picture = writeFile(folder + QLatin1String("/p.png"), bytes);
    OzHyperTextBrowser browser;
    // The first folder holds no such picture, so a relative name is found only if the search goes
    // on to the second.
    browser.setSearchPaths({root() + QLatin1String("/elsewhere"), folder});
    struct Case
    {
        QUrl name;
        QByteArray expected;
    };
    // A file URL and a bare path reach the picture directly, and a relative name goes through the
    // search paths. The last case names a folder that exists but is not a regular file, so it
    // gives no bytes.
    const Case cases[] = {
        {QUrl::fromLocalFile(picture), bytes},
        {QUrl(picture), bytes},
        {QUrl(QStringLiteral("p.png")), bytes},
        {QUrl::fromLocalFile(folder + QLatin1String("/missing.png")), QByteArray()},
        {QUrl(QStringLiteral("missing.png")), QByteArray()},
        {QUrl::fromLocalFile(folder), QByteArray()},
    };
    for (const Case &c : cases) {
        const QVariant loaded = browser.loadResource(QTextDocument::ImageResource, c.name);
        // An invalid QVariant converts to an empty byte array, so this one comparison also covers
        // the names that give nothing.
        EXPECT_EQ(loaded.toByteArray(), c.expected) << qPrintable(c.name.toString());
    }
}

} // namespace
