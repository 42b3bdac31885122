#include "oz/ozstringselect.h"

#include <qpe/config.h>
#include <qtext/qtextextras.h>

class OzStringSelectPrivate
{
public:
    QString group;
    QStringList strings;
    int max = 20;
};

namespace {

const QString historyFile = QStringLiteral("vemrolist");

// The entries are stored joined by ';': a ';' or '\' inside an entry is escaped, so an entry
// holding one reads back whole.
QString joinEntries(const QStringList &entries)
{
    QStringList escaped;
    escaped.reserve(entries.size());
    for (QString entry : entries)
        escaped << entry.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char(';'), QLatin1String("\\;"));
    return escaped.join(QLatin1Char(';'));
}

// Splits at the ';' that are not escaped. A backslash before any other character stays, as
// older files wrote it; empty entries are skipped.
QStringList splitEntries(const QString &text)
{
    QStringList entries;
    QString entry;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()
            && (text.at(i + 1) == QLatin1Char('\\') || text.at(i + 1) == QLatin1Char(';'))) {
            entry += text.at(++i);
        } else if (c == QLatin1Char(';')) {
            if (!entry.isEmpty())
                entries << entry;
            entry.clear();
        } else {
            entry += c;
        }
    }
    if (!entry.isEmpty())
        entries << entry;
    return entries;
}

} // namespace

OzStringSelect::OzStringSelect(QWidget *parent, const char *name)
    : QComboBox(parent)
    , d(std::make_unique<OzStringSelectPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setEditable(false);
    setLayoutSuitable(this, true);
}

OzStringSelect::OzStringSelect(const QString &group, const QStringList &defaults, QWidget *parent, const char *name)
    : OzStringSelect(parent, name)
{
    init(group, defaults);
}

OzStringSelect::~OzStringSelect() = default;

void OzStringSelect::init(const QString &group, const QStringList &defaults)
{
    d->group = group;
    // Only read: the file is left as it is.
    Config config(historyFile);
    config.setGroup(group);
    if (config.readNumEntry(QStringLiteral("defset"), -1) < 0)
        d->strings = defaults;
    else
        d->strings = splitEntries(config.readEntry(QStringLiteral("strings")));
    reload();
}

void OzStringSelect::setGroup(const QString &group, const QStringList &defaults)
{
    init(group, defaults);
}

void OzStringSelect::setMax(int n)
{
    d->max = n;
}

void OzStringSelect::reload()
{
    clear();
    addItems(d->strings);
    insertItem(0, QString());
}

void OzStringSelect::write()
{
    Config config(historyFile);
    config.setGroup(d->group);
    config.writeEntry(QStringLiteral("strings"), joinEntries(d->strings));
    config.writeEntry(QStringLiteral("defset"), 1);
}

bool OzStringSelect::addStringAtTop(const QString &s, bool keepDuplicates)
{
    // "   " would otherwise be stored as an empty entry.
    const QString text = s.simplified();
    if (text.isEmpty())
        return false;
    if (!keepDuplicates)
        d->strings.removeAll(text);
    // Compared as unsigned numbers: a negative maximum never trims.
    if (!d->strings.isEmpty() && unsigned(d->strings.size()) >= unsigned(d->max))
        d->strings.removeAll(QString(d->strings.last()));
    d->strings.prepend(text);
    write();
    return true;
}

QStringList OzStringSelect::testStrings()
{
    return {QStringLiteral("aaa"), QStringLiteral("bbb"), QStringLiteral("ccc"), QStringLiteral("ddd")};
}
