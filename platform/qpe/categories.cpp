// The category file: <Categories> holding one <Category id="" name=""/> a category, with
// app="" for a category of one application.
#include "qpe/categories.h"

#include "qpe/ozplatform.h"
#include "qpe/safefile.h"

#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>

namespace {

struct Category
{
    int id;
    QString application; // empty: global
    QString label;
};

} // namespace

class CategoriesPrivate
{
public:
    // Matches both exactly; an empty application finds global categories only. The pointer is into
    // the list and holds just until the list changes.
    const Category *find(const QString &application, const QString &label) const
    {
        for (const Category &c : categories) {
            if (c.application == application && c.label == label)
                return &c;
        }
        return nullptr;
    }

    // New ids count down from -1, as the platform's own records do.
    int newId() const
    {
        // Starting from 0 keeps positive ids out of the count: an empty list gives -1, ids 5 and
        // -3 give -4.
        int lowest = 0;
        for (const Category &c : categories)
            lowest = std::min(lowest, c.id);
        return lowest - 1;
    }

    // Does not look for duplicates; the callers do that with find() first.
    int add(const QString &application, const QString &label)
    {
        const int id = newId();
        categories.append({id, application, label});
        return id;
    }

    QList<Category> categories;
};

Categories::Categories(QObject *parent, const char *name)
    : QObject(parent)
    , d(std::make_unique<CategoriesPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
}

Categories::~Categories() = default;

// Collects the categories in a list of its own and takes it over only once the whole file has been
// read without error, so a failed load leaves the present ones in place.
bool Categories::load(const QString &path)
{
    QFile file;
    if (!OzPlatform::openRegularFile(file, path))
        return false;
    QXmlStreamReader xml(&file);
    QList<Category> read;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("Categories"))
        return false;
    while (xml.readNextStartElement()) {
        if (xml.name() == QLatin1String("Category")) {
            const QXmlStreamAttributes attributes = xml.attributes();
            bool ok = false;
            const int id = attributes.value(QLatin1String("id")).toInt(&ok);
            const QString label = attributes.value(QLatin1String("name")).toString();
            // An entry without a whole number as id or without a name is passed over. A missing
            // app attribute reads as empty, which makes the category global.
            if (ok && !label.isEmpty())
                read.append({id, attributes.value(QLatin1String("app")).toString(), label});
        }
        // Moves past the end of this element. Without it the next readNextStartElement() would
        // meet that end, return false and finish the loop after the first entry.
        xml.skipCurrentElement();
    }
    // The loop ends in the same way on broken XML as at the end of the list; only this check tells
    // them apart.
    if (xml.hasError())
        return false;
    d->categories = read;
    return true;
}

// The document is built in memory and handed to the writer in one piece. Global categories get no
// app attribute, which load() reads back as global.
bool Categories::save(const QString &path) const
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("Categories"));
    for (const Category &c : std::as_const(d->categories)) {
        xml.writeEmptyElement(QStringLiteral("Category"));
        xml.writeAttribute(QStringLiteral("id"), QString::number(c.id));
        if (!c.application.isEmpty())
            xml.writeAttribute(QStringLiteral("app"), c.application);
        xml.writeAttribute(QStringLiteral("name"), c.label);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return OzPlatform::SafeFileWriter::writeFile(path, bytes);
}

// A label that is already global gives its existing id, so adding it again changes nothing.
int Categories::addGlobalCategory(const QString &label)
{
    if (const Category *c = d->find(QString(), label))
        return c->id;
    return d->add(QString(), label);
}

// Looks among the application's own categories, then the global ones, and adds only when neither
// has the label. The two can still share a label when the global one is added later, as
// addGlobalCategory() looks at global ones only.
int Categories::addCategory(const QString &application, const QString &label)
{
    if (const Category *c = d->find(application, label))
        return c->id;
    if (const Category *c = d->find(QString(), label))
        return c->id;
    return d->add(application, label);
}

// An empty application removes a global category. The size before and after tells whether anything
// matched.
bool Categories::removeCategory(const QString &application, const QString &label)
{
    const auto before = d->categories.size();
    d->categories.removeIf([&](const Category &c) { return c.application == application && c.label == label; });
    return d->categories.size() != before;
}

// An id counts only when its category is global or the application's own; one of another
// application gives an empty string, like an unknown id.
QString Categories::label(const QString &application, int id) const
{
    for (const Category &c : std::as_const(d->categories)) {
        if (c.id == id && (c.application.isEmpty() || c.application == application))
            return c.label;
    }
    return QString();
}

// The application's own category goes before a global one of the same label. Unknown labels are
// left out, so the result can be shorter than labels and positions need not correspond: of three
// labels with the second unknown, the third's id comes second.
QList<int> Categories::ids(const QString &application, const QStringList &labels) const
{
    QList<int> result;
    for (const QString &label : labels) {
        const Category *c = d->find(application, label);
        if (!c)
            c = d->find(QString(), label);
        if (c)
            result.append(c->id);
    }
    return result;
}

// The application's own labels come first, then the global ones, each in list order. For an empty
// application own stays empty, which gives globalCategories() its list.
QStringList Categories::labels(const QString &application) const
{
    QStringList own;
    QStringList global;
    for (const Category &c : std::as_const(d->categories)) {
        if (c.application == application && !application.isEmpty())
            own.append(c.label);
        else if (c.application.isEmpty())
            global.append(c.label);
    }
    return own + global;
}

QStringList Categories::globalCategories() const
{
    return labels(QString());
}

bool Categories::isGlobal(const QString &label) const
{
    return d->find(QString(), label) != nullptr;
}
