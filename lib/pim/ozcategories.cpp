// The device category store: one card a category in the category box.
#include "ozcategories_p.h"
#include "ozpimlogging_p.h"

#include <oz/ozpdatamanagerexpression.h>

#include <pdtm/pdtm.h>

#include <qpe/qcopenvelope.h>

#include <QDebug>
#include <QFile>
#include <QLockFile>
#include <QObject>

namespace OzCategory {

namespace {

using OzPDtm::OzPDataManager;
using OzPDtm::OzPDataManagerExpression;

const char categoryBox[] = "F0:OZFLER.BOX";
const char categoryIndex[] = "F0:OZFLER.IDX";
constexpr unsigned long categoryAppId = 0x464C4552; // "FLER"
constexpr int unfiledId = DTM_CATEGORY_UNFILED;
// The highest id newId hands out. Unfiled lies above it as 254 and never comes from there, so 245
// is the limit on categories with ids of their own.
constexpr int lastStoredId = 245;
constexpr unsigned int newCategoryColour = 0x00FFFFFF;
constexpr unsigned char systemFlag = 0x80;
// How long an addition waits for another application's addition to finish.
constexpr int idLockMilliseconds = 10000;

// Resolves a store name such as "F0:NAME" to a file path. The result is null for a null name or
// when the lookup reports anything but 0, so callers test it with isEmpty.
QString realPath(const char *name)
{
    char real[256] = {};
    if (!name || FileGetRealPath(real, name) != 0)
        return QString();
    return QFile::decodeName(real);
}

QString unfiledLabel()
{
    return QObject::tr("Unfiled");
}

// How many cards of the manager's main index have the id; -1 when it cannot be told.
int cardsWithId(OzPDataManager &manager, int id, unsigned char mask)
{
    const QByteArray expression = OzPDataManagerExpression::uchar("SCTG", DTM_OP_EQUAL, quint8(id));
    int n = 0;
    // Counts the cards whose "ATTR" AND mask is 0. A mask of 0 lets every card through, whatever
    // its attributes.
    if (!manager.count(&n, expression.constData(), 0, mask, 0, 0))
        return -1;
    return n;
}

} // namespace

// The manager is built from boxPath, and members are initialised in the order of their
// declaration, so boxPath must stay declared before manager.
OzCategoriesPrivate::OzCategoriesPrivate(const char *path)
    : boxPath(path ? path : categoryBox)
    , manager(std::make_unique<OzPDataManager>(boxPath.constData(), nullptr, false))
{
}

// A session on a manager that is already open counts as ended from the start and leaves the
// closing to the outer session. Methods that hold a session can therefore call each other, as ids
// does with id, without the box closing under the caller.
OzCategoriesPrivate::Session::Session(OzPDataManager &manager)
    : m_manager(manager)
    , m_ended(manager.isOpened())
{
    if (!m_ended)
        m_manager.open(false);
}

OzCategoriesPrivate::Session::~Session()
{
    end();
}

void OzCategoriesPrivate::Session::end()
{
    if (!m_ended && m_manager.isOpened())
        m_manager.close();
    m_ended = true;
}

unsigned long OzCategoriesPrivate::search(int id)
{
    // The expression holds a single byte, so without this check an id of 257 would be cut to 1 and
    // find another category's card.
    if (!OzPDtm::FilerCheckCategoryId(id))
        return 0;
    const QByteArray expression = OzPDataManagerExpression::uchar("SCTG", DTM_OP_EQUAL, quint8(id));
    unsigned long card = 0;
    return manager->search(&card, expression.constData(), true, mask, 0, 0) ? card : 0;
}

unsigned long OzCategoriesPrivate::search(const QString &label)
{
    const QByteArray expression = OzPDataManagerExpression::categoryLabel(label);
    unsigned long card = 0;
    return manager->search(&card, expression.constData(), true, mask, 0, 0) ? card : 0;
}

// Finds a free id, or returns 0 when there is none or the box cannot be read. With ids 1, 2 and 5
// stored, n is 3: the first pass tries 4 and takes it. With n at 245 or more the first pass is
// empty and the second tries 1 to 245.
int OzCategoriesPrivate::newId()
{
    const int n = manager->count();
    if (n < 0)
        return 0;
    // From just past the count up, then from the bottom: a store that lost categories reuses
    // their ids only when the top is full.
    for (int pass = 0; pass < 2; ++pass) {
        const int from = pass == 0 ? n + 1 : 1;
        const int to = pass == 0 ? lastStoredId : qMin(n, lastStoredId);
        for (int id = from; id <= to; ++id) {
            const int holders = cardsWithId(*manager, id, mask);
            // A failed count says nothing about the id, so the search stops here rather than risk
            // giving two categories the same one.
            if (holders < 0)
                return 0;
            if (holders == 0)
                return id;
        }
    }
    qCDebug(lcOzPim, "no more ids");
    return 0;
}

// Fills the card of the open edit and stops at the first item that fails; the caller then has to
// cancel the edit. The casts pick the writeItem overload: one byte for "SCTG" and "TYPE", four for
// "COLR".
bool OzCategoriesPrivate::write(const QString &label, int id, unsigned int colour, bool system)
{
    return manager->writeItem("TITL", label) && manager->writeItem("SCTG", (unsigned char)id)
        && manager->writeItem("COLR", (unsigned long)colour)
        && manager->writeItem("TYPE", (unsigned char)(system ? systemFlag : 0));
}

int OzCategoriesPrivate::add(const QString &label, bool system)
{
    Session session(*manager);
    if (isUnfiled(label))
        return 0;
    // Two applications adding at once would both find the same id free: the search for a
    // free id and the new card are one step for every store of the box.
    QLockFile lock(realPath(boxPath.constData()) + QLatin1String(".idlock"));
    if (!lock.tryLock(idLockMilliseconds)) {
        qCDebug(lcOzPim, "OzCategories: the category box is locked");
        return 0;
    }
    // Tested under the lock, as two applications adding the same label could otherwise both find
    // it absent.
    if (search(label))
        return 0;
    const int id = newId();
    if (id == 0 || !manager->editNewCard())
        return 0;
    if (!write(label, id, newCategoryColour, system)) {
        // The manager refuses to close while an edit is open, so without the cancel the session
        // could not let go of the box.
        manager->cancelEditCard();
        return 0;
    }
    unsigned long card = 0;
    return manager->finishEditCard(&card) ? id : 0;
}

// Card 0 reads the cursor card, which the walk in ids relies on. A failed read gives -1, turned
// here into 0, the value for no category.
int OzCategoriesPrivate::idOfCard(unsigned long card)
{
    return qMax(manager->readUcharItem("SCTG", card), 0);
}

bool OzCategoriesPrivate::isSystemCard(unsigned long card)
{
    const int type = manager->readUcharItem("TYPE", card);
    // A card whose type cannot be read counts as a system card, so renameCategory leaves it alone.
    return type < 0 || (type & systemFlag);
}

// The comparison is with the translated word, so the reserved label follows the language in use.
bool OzCategoriesPrivate::isUnfiled(const QString &label)
{
    return label == unfiledLabel();
}

// Answers false only when the id is surely unused: the box file does not exist, or a count over
// all its cards, whatever their attributes, gives 0. An unresolved path, a box that does not open
// and a failed count (-1) all answer true.
bool OzCategoriesPrivate::mayHold(int id)
{
    const QString box = realPath(categoryBox);
    if (box.isEmpty())
        return true;
    if (!QFile::exists(box))
        return false;
    OzPDataManager manager(categoryBox, nullptr, false);
    return !manager.isOpened() || cardsWithId(manager, id, 0) != 0;
}

OzCategories::OzCategories(const char *path)
    : d(std::make_unique<OzCategoriesPrivate>(path))
{
    // The manager opens the box when it is constructed. Closing it here leaves the box free for
    // other applications between calls, and each operation that needs it opens a session.
    d->manager->close();
}

OzCategories::~OzCategories() = default;

// Nothing to do, since the sessions open and close the box around the single operations.
bool OzCategories::open()
{
    return true;
}

bool OzCategories::close()
{
    return true;
}

int OzCategories::addCategory(const QString &label)
{
    return d->add(label, false);
}

int OzCategories::addSystemCategory(const QString &label)
{
    return d->add(label, true);
}

bool OzCategories::removeCategory(const QString &label)
{
    OzCategoriesPrivate::Session session(*d->manager);
    if (OzCategoriesPrivate::isUnfiled(label))
        return false;
    unsigned long card = d->search(label);
    if (!card)
        return false;
    // The id has to be read before the card is deleted, as it is needed afterwards to clear the
    // other boxes.
    const int id = d->idOfCard(card);
    const bool removed = d->manager->deleteCard(&card, OzPDataManager::SingleCard);
    // Closes the box before updateForCategoryRemoved goes through the boxes of the storage with
    // managers of its own.
    session.end();
    // The cards of other boxes keep the id unless its category is surely gone.
    if (!removed || id < 1 || id > lastStoredId)
        return removed;
    OzPDataManager::updateForCategoryRemoved(id);
    // The envelope sends its message when it is destroyed at the return, after the boxes have been
    // updated.
    QCopEnvelope envelope("QPE/System", "categoryRemoved(int)");
    envelope << id;
    return true;
}

bool OzCategories::renameCategory(const QString &oldLabel, const QString &newLabel)
{
    OzCategoriesPrivate::Session session(*d->manager);
    // A stored "Unfiled" could never be told from the cards without a category.
    if (OzCategoriesPrivate::isUnfiled(oldLabel) || OzCategoriesPrivate::isUnfiled(newLabel))
        return false;
    unsigned long card = d->search(oldLabel);
    // startEditCard stands last so that a missing card or a system card is refused before an edit
    // is opened.
    if (!card || d->isSystemCard(card) || !d->manager->startEditCard(card))
        return false;
    if (!d->manager->writeItem("TITL", newLabel)) {
        d->manager->cancelEditCard();
        return false;
    }
    return d->manager->finishEditCard(&card);
}

int OzCategories::id(const QString &label) const
{
    if (OzCategoriesPrivate::isUnfiled(label))
        return unfiledId;
    OzCategoriesPrivate::Session session(*d->manager);
    const unsigned long card = d->search(label);
    return card ? d->idOfCard(card) : 0;
}

QList<int> OzCategories::ids(const QStringList &labels) const
{
    // Held over the whole loop, so the box is opened once and not again for each label. Unknown
    // labels are left out, so the result can be shorter than labels and its positions need not
    // match.
    OzCategoriesPrivate::Session session(*d->manager);
    QList<int> result;
    for (const QString &label : labels) {
        if (const int found = id(label))
            result.append(found);
    }
    return result;
}

QList<int> OzCategories::ids(bool withUnfiled) const
{
    OzCategoriesPrivate::Session session(*d->manager);
    QList<int> result;
    // The walk moves the manager's cursor, and idOfCard(0) reads the card it stands on. labels
    // walks the same way, so both lists run in the same order while the store is unchanged, with
    // Unfiled last.
    for (bool more = d->manager->first(); more; more = d->manager->next())
        result.append(d->idOfCard(0));
    if (withUnfiled)
        result.append(unfiledId);
    return result;
}

QString OzCategories::label(int id) const
{
    if (id == unfiledId)
        return unfiledLabel();
    OzCategoriesPrivate::Session session(*d->manager);
    const unsigned long card = d->search(id);
    if (!card) {
        qCDebug(lcOzPim, "OzCategories: not found id %d", id);
        return QString();
    }
    return d->manager->readItem("TITL", card);
}

QStringList OzCategories::labels(bool withUnfiled) const
{
    OzCategoriesPrivate::Session session(*d->manager);
    QStringList result;
    for (bool more = d->manager->first(); more; more = d->manager->next())
        result.append(d->manager->readItem("TITL", 0));
    if (withUnfiled)
        result.append(unfiledLabel());
    return result;
}

bool OzCategories::exists(const QString &label) const
{
    if (OzCategoriesPrivate::isUnfiled(label))
        return true;
    OzCategoriesPrivate::Session session(*d->manager);
    return d->search(label) != 0;
}

bool OzCategories::isSystemCategory(const QString &label) const
{
    if (OzCategoriesPrivate::isUnfiled(label))
        return true;
    OzCategoriesPrivate::Session session(*d->manager);
    const unsigned long card = d->search(label);
    return card && d->isSystemCard(card);
}

bool OzCategories::isSystemCategory(int id) const
{
    // Unfiled has no card to look up, so it is answered before a session is opened.
    if (id == unfiledId)
        return true;
    OzCategoriesPrivate::Session session(*d->manager);
    const unsigned long card = d->search(id);
    return card && d->isSystemCard(card);
}

bool OzCategories::createFile(const char *path)
{
    Q_UNUSED(path);
    // The item types have to agree with what write stores under the same names. The main index is
    // sorted by "TITL" ascending.
    OzPDtm::OzPDataManagerItemInfo items;
    items.addTextItem("TITL", QObject::tr("name"));
    items.addUcharItem("SCTG", QObject::tr("category"));
    items.addColorItem("COLR", QObject::tr("color of file"));
    items.addBitItem("TYPE", QObject::tr("type of file"));
    OzPDtm::OzPDataManagerSortKey keys;
    keys.addSortKey("TITL", true, true);
    return OzPDataManager::createFile(categoryBox, categoryIndex, categoryAppId, false, items, keys,
                                      OzPDtm::OzPDataManagerIndexInfo());
}

QString OzCategories::boxFileName()
{
    return realPath(categoryBox);
}

QString OzCategories::indexFileName()
{
    return realPath(categoryIndex);
}

} // namespace OzCategory
