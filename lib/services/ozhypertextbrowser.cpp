#include "oz/ozhypertextbrowser.h"

#include <qpe/config.h>
#include <qpe/global.h>
#include <qpe/ozplatform.h>
#include <qpe/qpeapplication.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScrollBar>
#include <QUrl>

namespace {

const QLatin1String mailtoScheme("mailto:");
const QLatin1String httpScheme("http://");
const QLatin1String httpsScheme("https://");

// Outside the printable ASCII range ("[^!-~]"): blanks, line breaks, control and non-ASCII.
bool isUnprintable(QChar c)
{
    return c.unicode() < '!' || c.unicode() > '~';
}

// Where an e-mail address ends or begins.
bool isAddressBreak(QChar c)
{
    switch (c.unicode()) {
    case ',': case ';': case ':': case '(': case ')': case '<': case '>': case '"': case '\\':
        return true;
    default:
        return isUnprintable(c);
    }
}

// Where a web address ends: a '<' or '"' (which would close its markup) or a blank, line
// break or other unprintable character.
qsizetype webAddressEnd(const QString &text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('<') || c == QLatin1Char('"') || isUnprintable(c))
            return i;
    }
    return text.size();
}

// The first "http://" or "https://" at or after from; -1 when there is none.
qsizetype nextWebAddress(const QString &text, qsizetype from)
{
    const qsizetype http = text.indexOf(httpScheme, from, Qt::CaseInsensitive);
    const qsizetype https = text.indexOf(httpsScheme, from, Qt::CaseInsensitive);
    if (http < 0 || https < 0)
        return qMax(http, https);
    return qMin(http, https);
}

// The end of the web address that holds position at, or -1 when none does.
qsizetype enclosingWebAddressEnd(const QString &text, qsizetype at)
{
    const qsizetype start = qMax(text.lastIndexOf(httpScheme, at, Qt::CaseInsensitive),
                                 text.lastIndexOf(httpsScheme, at, Qt::CaseInsensitive));
    if (start < 0)
        return -1;
    const qsizetype end = webAddressEnd(text, start);
    return at < end ? end : -1;
}

// An address followed directly by an HTML entity ("a@b&gt;") ends at the entity's '&'.
qsizetype trimEntity(const QString &text, qsizetype end)
{
    if (end >= text.size() || text.at(end) != QLatin1Char(';'))
        return end;
    const struct { const char *entity; qsizetype back; } entities[] = {
        {"&lt;", 3}, {"&gt;", 3}, {"&amp;", 4}, {"&quot;", 5}};
    for (const auto &e : entities) {
        if (end >= e.back + 1 && QStringView(text).mid(end - e.back, e.back + 1) == QLatin1String(e.entity))
            return end - e.back;
    }
    return end;
}

// Wraps text[start, end) in a link to prefix + the address; returns the position after it.
qsizetype insertLink(QString &text, qsizetype start, qsizetype end, const QString &prefix)
{
    const QString address = text.mid(start, end - start);
    const QString opening = QLatin1String("<a href=\"") + prefix;
    const QString closing = QLatin1String("\">") + address + QLatin1String("</a>");
    text.insert(end, closing);
    text.insert(start, opening);
    return start + opening.size() + address.size() + closing.size();
}

// The local file a resource name stands for, found as QTextBrowser finds it: an absolute path as
// it is, a relative one in the first search path that holds it. Null for other schemes. The
// viewer never navigates, so there is no current source to resolve against.
QString localResourceFile(const QUrl &name, const QStringList &searchPaths)
{
    if (!name.scheme().isEmpty() && !name.isLocalFile())
        return QString();
    const QString path = name.isLocalFile() ? name.toLocalFile() : name.path();
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return path;
    for (const QString &folder : searchPaths) {
        const QString candidate = QDir(folder).filePath(path);
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    return path;
}

} // namespace

OzHyperTextBrowser::OzHyperTextBrowser(QWidget *parent, const char *name)
    : QTextBrowser(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // Links go to the helper programs; the viewer itself never follows one.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) { setSource(link.toString()); });
}

OzHyperTextBrowser::~OzHyperTextBrowser() = default;

void OzHyperTextBrowser::setHyperText(QString &text, int flags)
{
    QString copy;
    QString &work = (flags & InPlace) ? text : (copy = text);
    if (flags & EmailLink)
        setEmailtoLink(work);
    if (flags & URLLink)
        setURLtoLink(work);
    setText(work);
}

void OzHyperTextBrowser::clear()
{
    if (!document()->isEmpty())
        setText(QString());
}

void OzHyperTextBrowser::setEmailtoLink(QString &text)
{
    qsizetype from = 0;
    qsizetype at;
    while ((at = text.indexOf(QLatin1Char('@'), from)) >= 0) {
        // "http://host/@user" stays one web address.
        const qsizetype webEnd = enclosingWebAddressEnd(text, at);
        if (webEnd >= 0) {
            from = webEnd;
            continue;
        }
        qsizetype start = at;
        while (start > 0 && !isAddressBreak(text.at(start - 1)))
            --start;
        qsizetype end = at + 1;
        while (end < text.size() && !isAddressBreak(text.at(end)))
            ++end;
        end = trimEntity(text, end);
        if (start > 0 && text.at(start - 1) == QLatin1Char('<'))
            text[start - 1] = QLatin1Char(' ');
        from = insertLink(text, start, end, mailtoScheme);
    }
}

void OzHyperTextBrowser::setURLtoLink(QString &text)
{
    qsizetype start = nextWebAddress(text, 0);
    while (start >= 0) {
        const qsizetype after = insertLink(text, start, webAddressEnd(text, start), QString());
        start = nextWebAddress(text, after);
    }
}

void OzHyperTextBrowser::setSource(const QString &name)
{
    Config config(QStringLiteral("vemroqpe"));
    config.setGroup(QStringLiteral("Helpers"));
    QString program;
    QString document;
    // Only mail and web links reach a helper: "file:" or a bare word would hand it a local
    // file or an option.
    if (name.startsWith(mailtoScheme, Qt::CaseInsensitive)) {
        program = config.readEntry(QStringLiteral("mailer"), QStringLiteral("qtmail"));
        document = name.mid(mailtoScheme.size());
    } else if (name.startsWith(httpScheme, Qt::CaseInsensitive) || name.startsWith(httpsScheme, Qt::CaseInsensitive)) {
        program = config.readEntry(QStringLiteral("browser"), QStringLiteral("opera"));
        document = name;
    } else {
        return;
    }
    const QFileInfo file(QPEApplication::qpeDir() + QLatin1String("bin/") + program);
    if (file.isFile() && file.isExecutable())
        Global::execute(file.filePath(), document);
}

QVariant OzHyperTextBrowser::loadResource(int type, const QUrl &name)
{
    const QString path = localResourceFile(name, searchPaths());
    if (path.isNull())
        return QTextBrowser::loadResource(type, name);
    // An empty answer rather than none: the document would try to open the file itself.
    QFile file;
    if (path.isEmpty() || !OzPlatform::openRegularFile(file, path))
        return QByteArray();
    return file.readAll();
}

void OzHyperTextBrowser::doSetSource(const QUrl &name, QTextDocument::ResourceType)
{
    setSource(name.toString());
}

void OzHyperTextBrowser::keyPressEvent(QKeyEvent *event)
{
    const int line = fontMetrics().lineSpacing();
    QScrollBar *bar = verticalScrollBar();
    if (event->key() == Qt::Key_Up)
        bar->setValue(bar->value() - line);
    else if (event->key() == Qt::Key_Down)
        bar->setValue(bar->value() + line);
    else
        QTextBrowser::keyPressEvent(event);
}
