// The personal-information stores' box: field access by id, and the names of the stores' files.
#include <oz/ozpdatabase.h>

#include <pdtm/pdtm.h>

#include <qpe/filesystem.h>
#include <qpe/ozplatform.h>
#include <qpe/storageinfo.h>

#include <QDir>
#include <QFileInfo>

#include <cstring>

namespace {

const char builtinPrefix[] = "F0:";

// A bare name is the file name alone, "OZTODO.BOX"; otherwise it becomes "F0:OZTODO.BOX".
QString storeName(const char *name, bool bare)
{
    const QString file = QString::fromLatin1(name);
    return bare ? file : QLatin1String(builtinPrefix) + file;
}

void makeFolder(const QString &path)
{
    // QDir::mkdir makes only the last folder of a path, so the parent has to exist already.
    if (!QFileInfo::exists(path))
        QDir().mkdir(path);
}

// The record-store folder of the medium mounted at mountPoint, ending in "/", with the folders
// the mail store needs; null when nothing is mounted there.
QString externalMailDir(const QString &mountPoint)
{
    const QString mount = OzPlatform::devicePath(mountPoint);
    const StorageInfo storage;
    bool mounted = false;
    // Both paths are cleaned before the comparison, so a trailing slash on either side does not
    // hide a match.
    for (const FileSystem *fileSystem : storage.fileSystems())
        mounted = mounted || QDir::cleanPath(fileSystem->path()) == QDir::cleanPath(mount);
    if (!mounted)
        return QString();
    char buffer[64] = {};
    GetExternalStorageDtmPath(buffer);
    const QString library = QString::fromLocal8Bit(buffer);
    // The search starts at 1 to pass over the leading slash. A library path "/a/b" gives second 2
    // and the top folder "/a" on the medium; "/a" alone gives -1 and is used whole.
    const int second = library.indexOf(QLatin1Char('/'), 1);
    const QString top = mount + (second < 0 ? library : library.left(second));
    // The order goes from parent to child because makeFolder creates a single level: top first,
    // then the mail folder inside it, then the library folder.
    makeFolder(top);
    makeFolder(top + QLatin1String("/qtmail"));
    const QString folder = mount + library;
    makeFolder(folder);
    return folder + QLatin1Char('/');
}

// A field's four-letter code with a terminator, as the data manager's item calls take it:
// made on the stack, every field access needing one.
struct FieldCode
{
    // The code is copied by length and terminated here, so the item table's codes need no
    // terminator of their own.
    FieldCode(const OzPDataBaseItemInfo &items, int id)
    {
        std::memcpy(bytes, items.itemInfo(id).code, 4);
        bytes[4] = '\0';
    }
    char bytes[5];
};

// Storage 1 and 2 choose a removable medium, and any other number the built-in store:
// "ozinbox.box" with 0 gives "F0:ozinbox.box". For a mounted medium, asking for the name also
// creates the missing folders on it.
QString mailName(const char *name, int storage)
{
    QString prefix;
    switch (storage) {
    case 1:
        prefix = externalMailDir(QStringLiteral("/usr/mnt.rom/card"));
        break;
    case 2:
        prefix = externalMailDir(QStringLiteral("/usr/mnt.rom/cf"));
        break;
    default:
        prefix = QLatin1String(builtinPrefix);
        break;
    }
    // Without this test a medium that is not mounted would yield the plain file name, which looks
    // usable; a null string tells the caller there is no store.
    return prefix.isNull() ? QString() : prefix + QLatin1String(name);
}

} // namespace

// The item table is copied, so the box works from its own instance and not from the caller's.
OzPDataBase::OzPDataBase(const char *path, const OzPDataBaseItemInfo &items, QWidget *parent, bool mode)
    : OzPDtm::OzPDataManager(path, parent, mode)
    , m_items(std::make_unique<OzPDataBaseItemInfo>(items))
{
}

OzPDataBase::~OzPDataBase() = default;

// Here and in the calls below, the temporary FieldCode lives until the end of the full expression,
// which covers the call. Its bytes pointer must not be kept beyond that.
QString OzPDataBase::readField(int id, unsigned long card)
{
    return readItem(FieldCode(*m_items, id).bytes, card);
}

QDateTime OzPDataBase::readTimeField(int id, unsigned long card, bool utc)
{
    return readTimeItem(FieldCode(*m_items, id).bytes, card, utc);
}

QDate OzPDataBase::readDateField(int id, unsigned long card)
{
    return readDateItem(FieldCode(*m_items, id).bytes, card);
}

int OzPDataBase::readUcharField(int id, unsigned long card)
{
    return readUcharItem(FieldCode(*m_items, id).bytes, card);
}

int OzPDataBase::readUshortField(int id, unsigned long card)
{
    return readUshortItem(FieldCode(*m_items, id).bytes, card);
}

unsigned long OzPDataBase::readUlongField(int id, unsigned long card)
{
    unsigned long value = 0;
    // A failed read gives 0, just as a stored zero does, so callers cannot tell the two apart.
    return readUlongItem(FieldCode(*m_items, id).bytes, &value, card) ? value : 0;
}

bool OzPDataBase::clearField(int id)
{
    return clearItem(FieldCode(*m_items, id).bytes);
}

// The writeField overloads differ by the type of the value, which also picks the writeItem that
// runs. Give an integer the exact unsigned type meant for the field.
bool OzPDataBase::writeField(int id, const char *data, unsigned long length)
{
    return writeItem(FieldCode(*m_items, id).bytes, data, length);
}

bool OzPDataBase::writeField(int id, const QDateTime &dateTime)
{
    return writeItem(FieldCode(*m_items, id).bytes, dateTime);
}

bool OzPDataBase::writeField(int id, const QDate &date)
{
    return writeItem(FieldCode(*m_items, id).bytes, date);
}

bool OzPDataBase::writeField(int id, const QString &text)
{
    return writeItem(FieldCode(*m_items, id).bytes, text);
}

bool OzPDataBase::writeField(int id, unsigned char value)
{
    return writeItem(FieldCode(*m_items, id).bytes, value);
}

bool OzPDataBase::writeField(int id, unsigned short value)
{
    return writeItem(FieldCode(*m_items, id).bytes, value);
}

bool OzPDataBase::writeField(int id, unsigned long value)
{
    return writeItem(FieldCode(*m_items, id).bytes, value);
}

bool OzPDataBase::sortField(int id, bool ascending)
{
    return sort(FieldCode(*m_items, id).bytes, ascending);
}

bool OzPDataBase::searchField(unsigned long *card, QString text, int id, unsigned char op, bool forward)
{
    return search(card, text, FieldCode(*m_items, id).bytes, op, forward);
}

// The type is narrowed to one byte: codes such as 4 or 17 pass unchanged, but 260 would come back
// as 4.
unsigned char OzPDataBase::readFieldType(int id) const
{
    return (unsigned char)readItemType(FieldCode(*m_items, id).bytes);
}

// Takes a field id in spite of its name, finds the field's code and returns the manager's item id
// for it, the kind of number OzDbListView compares with sortItem().
int OzPDataBase::nameToFieldId(int id) const
{
    return nameToItemId(FieldCode(*m_items, id).bytes);
}

QString OzPDataBase::itemName(int id) const
{
    // The length is given because the code need not be terminated; the result has four characters
    // even when the code is padded with zeros.
    return QString::fromLatin1(std::as_const(*m_items).itemInfo(id).code, 4);
}

unsigned long OzPDataBase::resumeCardId() const
{
    // The base class must be named: an unqualified call would find this method again and recurse
    // without end.
    return OzPDtm::OzPDataManager::resumeCardId();
}

QString OzPDataBase::addressbookFileName(bool bare) { return storeName("OZADRS.BOX", bare); }
QString OzPDataBase::addressbookMasterIdx(bool bare) { return storeName("OZADRS.IDX", bare); }
QString OzPDataBase::todolistFileName(bool bare) { return storeName("OZTODO.BOX", bare); }
QString OzPDataBase::todolistMasterIdx(bool bare) { return storeName("OZTODO.IDX", bare); }
QString OzPDataBase::datebookFileName(bool bare) { return storeName("OZDATE.BOX", bare); }
QString OzPDataBase::datebookMasterIdx(bool bare) { return storeName("OZDATE.IDX", bare); }
QString OzPDataBase::datebookStartIdx(bool bare) { return storeName("OZDATE1.IDX", bare); }
QString OzPDataBase::datebookEndIdx(bool bare) { return storeName("OZDATE2.IDX", bare); }
QString OzPDataBase::datebookMultiIdx(bool bare) { return storeName("OZDATE3.IDX", bare); }
QString OzPDataBase::datebookRepeatIdx(bool bare) { return storeName("OZDATE4.IDX", bare); }
QString OzPDataBase::memoFileName(bool bare) { return storeName("OZMEMO.BOX", bare); }
QString OzPDataBase::memoMasterIdx(bool bare) { return storeName("OZMEMO.IDX", bare); }
// The mail names take a storage number where the others take the bare flag, so true passed here
// would mean storage 1. Test the result for null before using it, as the medium may not be
// mounted.
QString OzPDataBase::mailInboxFileName(int storage) { return mailName("ozinbox.box", storage); }
QString OzPDataBase::mailInboxMasterIdx(int storage) { return mailName("ozinbox.idx", storage); }
QString OzPDataBase::mailOutboxFileName(int storage) { return mailName("ozoutbox.box", storage); }
QString OzPDataBase::mailOutboxMasterIdx(int storage) { return mailName("ozoutbox.idx", storage); }
