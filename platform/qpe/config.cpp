/*
 * Reads a settings file of [group] headings and "key = value" lines into a map of groups, answers
 * and changes entries there, and writes the whole map back. The constructor reads the file;
 * setGroup() then selects the group that the entry methods work on through the shared iterator
 * git. Changes only mark the object as changed until write() or the destructor stores them. A file
 * that exists but could not be read makes the object invalid, which keeps it from being
 * overwritten.
 */
#include "qpe/config.h"
#include "qpelogging_p.h"

#include "qpe/ozplatform.h"
#include "qpe/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {

// Values and keys are stored on one line; these escapes keep a line break, a leading or
// trailing blank, tab or form feed, a backslash or (in keys) an equals sign, a leading
// bracket or hash from changing what is read back.
QString escape(const QString &text, bool isKey)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Only the outermost blanks would be trimmed on reading: " a b " is stored as "\sa b\s",
        // its inner blank as it is. A text of one character is both edges at once.
        const bool edge = i == 0 || i == text.size() - 1;
        if (c == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QLatin1String("\\n");
        else if (c == QLatin1Char('\r'))
            out += QLatin1String("\\r");
        else if (edge && c == QLatin1Char(' '))
            out += QLatin1String("\\s");
        else if (edge && c == QLatin1Char('\t'))
            out += QLatin1String("\\t");
        else if (edge && c == QLatin1Char('\v'))
            out += QLatin1String("\\v");
        else if (edge && c == QLatin1Char('\f'))
            out += QLatin1String("\\f");
        else if (isKey && c == QLatin1Char('='))
            out += QLatin1String("\\e");
        else if (isKey && i == 0 && c == QLatin1Char('['))
            out += QLatin1String("\\b");
        else if (isKey && i == 0 && c == QLatin1Char('#'))
            out += QLatin1String("\\h");
        else
            out += c;
    }
    return out;
}

// Undoes escape(), for keys and values alike.
QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and stands for itself.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        // Steps over the escaped character with its backslash. A stored \\n is thus a backslash
        // and an n; looking at the second backslash again would make it a line break.
        switch (text.at(++i).unicode()) {
        case 'n': out += QLatin1Char('\n'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 's': out += QLatin1Char(' '); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'v': out += QLatin1Char('\v'); break;
        case 'f': out += QLatin1Char('\f'); break;
        case 'e': out += QLatin1Char('='); break;
        case 'b': out += QLatin1Char('['); break;
        case 'h': out += QLatin1Char('#'); break;
        case '\\': out += QLatin1Char('\\'); break;
        // Not one of ours: a file written elsewhere keeps its backslash.
        default: out += QLatin1Char('\\') + text.at(i); break;
        }
    }
    return out;
}

// Settings files hold a few kilobytes; anything far larger is not one.
constexpr qint64 maxFileSize = 4 * 1024 * 1024;

// Strips the blanks around a line or a field. Only ASCII ones: a value may well end in an
// ideographic or a no-break space, which the file keeps as it is.
QString trimBlanks(const QString &text)
{
    const auto isBlank = [](QChar c) { return c.unicode() < 0x80 && c.isSpace(); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text.at(begin)))
        ++begin;
    while (end > begin && isBlank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

Config::Config(const QString &name, Domain domain)
    : filename(configFilename(name, domain))
{
    // Must come before read(), which selects a group only while git is at the end.
    git = groups.end();
    read();
}

Config::~Config()
{
    // A file that could not be read is not replaced by the little this object knows.
    if (changed && m_valid)
        write();
}

// In the File domain the name is the path itself; otherwise "x" becomes x.conf in the settings
// directory.
QString Config::configFilename(const QString &name, Domain domain)
{
    if (domain == File)
        return name;
    return OzPlatform::settingsDir() + QLatin1Char('/') + name + QLatin1String(".conf");
}

bool Config::isValid() const
{
    return m_valid;
}

void Config::read()
{
    // Only a regular file of a sane size holds settings: a pipe would block, a device never end.
    QFile file;
    if (!OzPlatform::openRegularFile(file, filename)) {
        // A file that is not there yet is a valid, empty configuration, so that write() can create
        // it; any other failure makes the object invalid. errno has to be looked at before another
        // call can change it.
        m_valid = errno == ENOENT || errno == ENOTDIR;
        return;
    }
    if (file.size() > maxFileSize) {
        m_valid = false;
        return;
    }
    // Asks for one byte more than allowed, so that a file that grew after the size check is still
    // noticed.
    const QByteArray bytes = file.read(maxFileSize + 1);
    if (bytes.size() > maxFileSize) {
        m_valid = false;
        return;
    }
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    QMap<QString, ConfigGroup>::Iterator current = groups.end();
    for (const QString &raw : lines) {
        const QString line = trimBlanks(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = unescape(line.mid(1, line.size() - 2));
            // Inserting the group's present value makes a heading that occurs twice go on with its
            // earlier entries instead of emptying them.
            current = groups.insert(name, groups.value(name));
            // The first group of the file is selected from the start, so its entries can be used
            // without setGroup().
            if (git == groups.end())
                git = current;
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // A line without an equals sign, or before the first heading, is ignored.
        if (eq < 0 || current == groups.end())
            continue;
        // Splits at the first equals sign, which is sure to end the key as those within it are
        // escaped: "a\eb = c=d" gives the key a=b and the value c=d. Blanks are trimmed before
        // unescaping, or the escaped ones would go too. Of equal keys in a group the last wins.
        current->insert(unescape(trimBlanks(line.left(eq))), unescape(trimBlanks(line.mid(eq + 1))));
    }
}

// A group that does not exist is not created but only remembered, so selecting one to read from
// adds no empty heading to the file. The first writeEntry() creates it.
void Config::setGroup(const QString &group)
{
    git = groups.find(group);
    m_pendingGroup = git == groups.end() ? group : QString();
}

bool Config::hasKey(const QString &key) const
{
    return git != groups.end() && git->contains(key);
}

void Config::writeEntry(const QString &key, const char *value)
{
    writeEntry(key, QString::fromUtf8(value));
}

void Config::writeEntry(const QString &key, const QString &value)
{
    if (git == groups.end()) {
        if (m_pendingGroup.isNull()) {
            qCWarning(lcQpe, "Config: no group selected when writing \"%s\"", qPrintable(key));
            return;
        }
        git = groups.insert(m_pendingGroup, ConfigGroup());
        m_pendingGroup.clear();
    }
    const auto it = git->constFind(key);
    // Writing the value already there does not count as a change and so causes no rewrite of the
    // file.
    if (it != git->constEnd() && *it == value)
        return;
    git->insert(key, value);
    changed = true;
}

void Config::writeEntry(const QString &key, int value)
{
    writeEntry(key, QString::number(value));
}

void Config::writeEntry(const QString &key, bool value)
{
    writeEntry(key, QString::number(value ? 1 : 0));
}

void Config::writeEntry(const QString &key, const QStringList &list, const QChar &separator)
{
    writeEntry(key, list.join(separator));
}

void Config::removeEntry(const QString &key)
{
    // Removing a key that is not there leaves the object unchanged.
    if (git != groups.end() && git->remove(key) > 0)
        changed = true;
}

QString Config::readEntry(const QString &key, const QString &defaultValue) const
{
    if (git == groups.end())
        return defaultValue;
    const auto it = git->constFind(key);
    return it == git->constEnd() ? defaultValue : *it;
}

// A missing key reads as empty, which is no number, so it gives the default just as unreadable
// text does.
int Config::readNumEntry(const QString &key, int defaultValue) const
{
    bool ok = false;
    const int value = readEntry(key).toInt(&ok);
    return ok ? value : defaultValue;
}

// Only a missing or empty value gives the default. A number is true unless 0, and other text is
// true only as "true" in any case, so "yes" is false whatever the default.
bool Config::readBoolEntry(const QString &key, bool defaultValue) const
{
    const QString value = readEntry(key);
    if (value.isEmpty())
        return defaultValue;
    bool ok = false;
    const int number = value.toInt(&ok);
    if (ok)
        return number != 0;
    return value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Empty items are not kept: a list of a, nothing and b joined with ";" is stored as "a;;b" and
// comes back as a and b.
QStringList Config::readListEntry(const QString &key, const QChar &separator) const
{
    return readEntry(key).split(separator, Qt::SkipEmptyParts);
}

// The group itself stays, and its heading is still written.
void Config::clearGroup()
{
    if (git != groups.end() && !git->isEmpty()) {
        git->clear();
        changed = true;
    }
}

// Writes just what the map holds, sorted by group and key: comment lines and the order of the file
// read are not kept.
QByteArray Config::serialize() const
{
    QString text;
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
        text += QLatin1Char('[') + escape(group.key(), false) + QLatin1String("]\n");
        for (auto entry = group->constBegin(); entry != group->constEnd(); ++entry)
            text += escape(entry.key(), true) + QLatin1String(" = ") + escape(entry.value(), false)
                    + QLatin1Char('\n');
    }
    return text.toUtf8();
}

bool Config::write(const QString &fileName)
{
    // Another name moves this object to that file for later writes as well. It becomes valid
    // again, since the file it could not read is no longer the one to be replaced.
    if (!fileName.isEmpty() && fileName != filename) {
        filename = fileName;
        m_valid = true;
    }
    if (!m_valid) {
        qCWarning(lcQpe, "Config: %s could not be read, so it is not replaced", qPrintable(filename));
        return false;
    }
    // A settings file kept elsewhere through a link stays there: the writer replaces the file
    // the link names and keeps the link.
    QDir().mkpath(QFileInfo(filename).absolutePath());
    QString error;
    // On failure the changed mark stays as it was, so pending changes are tried again by the
    // destructor.
    if (!OzPlatform::SafeFileWriter::writeFile(filename, serialize(), &error)) {
        qCWarning(lcQpe, "Config: %s", qPrintable(error));
        return false;
    }
    changed = false;
    return true;
}
