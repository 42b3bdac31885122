// The access object: construction and index slots, opening and closing, box sharing.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"
#include "ozpdtmname_p.h"

#include <oz/ozmisc.h>

#include <qpe/qcopchannel.h>
#include <qpe/qcopenvelope.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QDebug>
#include <QEventLoop>
#include <QTimer>

#include <climits>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace OzPDtm {

namespace {

const char systemChannelName[] = "QPE/System";
const char closeFileMessage[] = "closeFile(QString,QString)";
const char openFileMessage[] = "openFile(QString,QString)";
const char categoryRemovedMessage[] = "categoryRemoved(int)";

// An open that finds the box held is tried again this often, this far apart.
constexpr int openAttempts = 9;
constexpr int openRetryMilliseconds = 100;

int &releaseWaitMilliseconds()
{
    static int milliseconds = 3000;
    return milliseconds;
}

QString applicationName()
{
    return QCoreApplication::applicationName();
}

// Runs the event loop for a while, so that a holder of the box can let go of it.
void waitForRelease()
{
    QEventLoop loop;
    QTimer::singleShot(openRetryMilliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool hasIndexExtension(const QByteArray &baseName)
{
    const int dot = baseName.indexOf('.');
    if (dot < 0)
        return false;
    const QByteArray extension = baseName.mid(dot + 1);
    return extension.startsWith("IDX") || extension.startsWith("idx");
}

// Reads one index information record of at most maxExpressionLength bytes.
DtmResult readIndexRecord(const QByteArray &path, int number, QByteArray *bytes)
{
    unsigned char buffer[maxExpressionLength];
    unsigned long length = sizeof buffer;
    const DtmResult code = _IndexInfoRead(path.constData(), number, buffer, &length);
    if (code == DTM_OK)
        *bytes = QByteArray(reinterpret_cast<const char *>(buffer), int(qMin<unsigned long>(length, sizeof buffer)));
    return code;
}

bool isDescendingKey(const QByteArray &sort)
{
    const auto order = quint8(sort.at(5));
    return order == 0x81 || order == 0x83;
}

// A byte of a box name that is not UTF-8 travels in a message as one of these code units.
constexpr char16_t escapedByteBase = 0xDC80;

// The length of the valid UTF-8 sequence at bytes, 0 when none starts there.
int utf8SequenceLength(const uchar *bytes, int available)
{
    const uchar lead = bytes[0];
    if (lead < 0x80)
        return 1;
    // Sequence length, value bits of the lead byte and smallest value, by the lead byte's form.
    struct Form { uchar mask; uchar pattern; int length; char32_t smallest; };
    static constexpr Form forms[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    const Form *form = nullptr;
    for (const Form &candidate : forms) {
        if ((lead & candidate.mask) == candidate.pattern)
            form = &candidate;
    }
    if (!form)
        return 0;
    const int length = form->length;
    char32_t code = lead & uchar(~form->mask);
    if (available < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (bytes[i] & 0x3F);
    }
    if (code < form->smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool readMessagePath(const QByteArray &data, QString *path, QString *application)
{
    QDataStream stream(data);
    stream >> *path >> *application;
    return stream.status() == QDataStream::Ok;
}

} // namespace

ItemName::ItemName(const char *name)
{
    copyItemName(bytes, name);
    bytes[4] = '\0';
}

bool ItemName::operator==(const char *other) const
{
    return std::memcmp(bytes, ItemName(other).bytes, 4) == 0;
}

int releaseWaitLimit()
{
    return releaseWaitMilliseconds();
}

void setReleaseWaitLimit(int milliseconds)
{
    releaseWaitMilliseconds() = milliseconds;
}

void setDtmLanguage()
{
    static QString language;
    if (!language.isEmpty())
        return;
    language = OzMisc::getLanguage();
    DtmSetLanguage(language.toLatin1().constData());
}

bool isGarbageOverLimit(unsigned long bytes)
{
    return bytes > garbageLimit;
}

QByteArray realBoxPath(const QByteArray &path)
{
    char real[maxPathLength + 1];
    if (path.isEmpty() || FileGetRealPath(real, path.constData()) != 0)
        return QByteArray();
    char canonical[PATH_MAX];
    return ::realpath(real, canonical) ? QByteArray(canonical) : QByteArray(real);
}

QString messagePath(const QByteArray &path)
{
    QString text;
    const auto *bytes = reinterpret_cast<const uchar *>(path.constData());
    const int size = path.size();
    for (int i = 0; i < size;) {
        const int length = utf8SequenceLength(bytes + i, size - i);
        if (length > 0) {
            text += QString::fromUtf8(path.constData() + i, length);
            i += length;
        } else {
            text += QChar(escapedByteBase + bytes[i] - 0x80);
            ++i;
        }
    }
    return text;
}

QByteArray pathFromMessage(const QString &path)
{
    QByteArray bytes;
    const int size = path.size();
    for (int i = 0; i < size; ++i) {
        const char16_t unit = path.at(i).unicode();
        // Pairs are taken whole below, so a low surrogate met here stands alone: an escaped byte.
        if (unit >= escapedByteBase && unit < escapedByteBase + 0x80) {
            bytes += char(unit - escapedByteBase + 0x80);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && path.at(i + 1).isLowSurrogate()) {
            bytes += path.mid(i, 2).toUtf8();
            ++i;
        } else {
            bytes += QString(QChar(unit)).toUtf8();
        }
    }
    return bytes;
}

OzPDataManagerPrivate::OzPDataManagerPrivate(OzPDataManager *q)
    : q(q)
{
    releaseWait.setSingleShot(true);
    QObject::connect(&releaseWait, &QTimer::timeout, q, [this] { endReleaseWait(); });
}

QByteArray OzPDataManagerPrivate::joinPath(const QByteArray &name) const
{
    const QByteArray path = boxDir + name;
    return path.size() > maxPathLength ? QByteArray() : path;
}

bool OzPDataManagerPrivate::splitPath(const char *path)
{
    if (!path || std::strlen(path) > size_t(maxPathLength))
        return false;
    const char *base = DtmGetBaseNamePtr(path);
    if (!base || !*base)
        return false;
    boxDir = QByteArray(path, int(base - path));
    boxName = QByteArray(base);
    boxFile = boxDir + boxName;
    return true;
}

// Loads the box's permanent indexes into the slots, in the library's order. Temporary
// views belong to the manager that made them and are never taken over.
void OzPDataManagerPrivate::loadSlots()
{
    slotCount = slotCapacity;
    const QByteArray box = boxPath();
    int filled = 0;
    int n = 1;
    QByteArray lastDeleted;
    while (filled < slotCapacity) {
        char name[maxPathLength + 1] = {};
        int stickyFlag = 0;
        if (_GetIndexName(box.constData(), n, name, sizeof name, &stickyFlag) != DTM_OK)
            break;
        const char *base = DtmGetBaseNamePtr(name);
        if (!base) {
            ++n;
            continue;
        }
        const QByteArray directory(name, int(base - name));
        const QByteArray baseName(base);
        if (directory != boxDir || baseName.startsWith("qplx") || !stickyFlag || !hasIndexExtension(baseName)) {
            ++n;
            continue;
        }
        PIOIDXINFO &slot = indexSlots[size_t(filled)];
        const DtmResult code = loadSlot(slot, baseName);
        if (code == DTM_OK) {
            slot.sticky = true;
            if (!master && slot.categoryId == 0 && !slot.filter) {
                master = &slot;
                current = &slot;
            }
            ++filled;
            ++n;
            continue;
        }
        // An index in use by another handle is left alone. A damaged one is deleted and one
        // that went since it was listed is passed over; either way the library's numbering
        // closes up (unless the same name comes back).
        if (code == DTM_ERR_BUSY || code == DTM_ERR_LOCKED || baseName == lastDeleted
            || (code != DTM_ERR_ABSENT && _IndexDelete(joinPath(baseName).constData()) != DTM_OK))
            ++n;
        lastDeleted = baseName;
    }
    if (!master)
        qCDebug(lcOzPim, "could not create index info");
}

// Fills slot from the index file's records; the library's code when they cannot be read.
DtmResult OzPDataManagerPrivate::loadSlot(PIOIDXINFO &slot, const QByteArray &name)
{
    const QByteArray path = joinPath(name);
    QByteArray sort;
    // A sort record never written reads as empty: the index is unsorted. DTM_ERR_ABSENT
    // means the file itself is gone.
    const DtmResult code = readIndexRecord(path, DTM_INFO_SORT, &sort);
    if (code != DTM_OK)
        return code;
    slot = PIOIDXINFO();
    slot.fileName = name;
    if (sort.size() == 7) {
        slot.sortItem = quint8(_PioExtGetItemNo(itemTable.get(), ItemName(sort.constData()).data()));
    } else if (sort.size() > 7) {
        slot.setCondition(sort);
    }
    if (sort.size() >= 7)
        slot.ascending = !isDescendingKey(sort);
    getIndexSearchInfo(slot, path);
    slot.used = true;
    return DTM_OK;
}

void OzPDataManagerPrivate::getIndexSearchInfo(PIOIDXINFO &slot, const QByteArray &path) const
{
    slot.categoryId = 0;
    slot.filter = false;
    QByteArray search;
    if (readIndexRecord(path, DTM_INFO_SEARCH, &search) != DTM_OK || search.size() <= 7)
        return;
    if (search.startsWith(QByteArray("CTGR\xFE\x92", 6)))
        slot.categoryId = quint8(search.at(7));
    else
        slot.filter = true;
}

void OzPDataManagerPrivate::announce(const char *message) const
{
    if (!QCoreApplication::instance())
        return;
    QCopEnvelope envelope(systemChannelName, message);
    envelope << messagePath(boxPath()) << applicationName();
}

bool OzPDataManagerPrivate::isThisBox(const QString &path) const
{
    const QByteArray real = realBoxPath(pathFromMessage(path));
    return !real.isEmpty() && real == realBoxPath(boxPath());
}

// Tries to open the box for a while; only a box file that exists is worth waiting for.
bool OzPDataManagerPrivate::openWithAttempts()
{
    const QByteArray path = boxPath();
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        boxHandle = _BoxOpenRwMode(path.constData(), false);
        if (boxHandle)
            return true;
        const QByteArray real = realBoxPath(path);
        if (attempt + 1 == openAttempts || real.isEmpty() || ::access(real.constData(), F_OK) != 0)
            break;
        waitForRelease();
    }
    return false;
}

bool OzPDataManagerPrivate::closeForPeer(bool everyBox)
{
    if (_BoxCloseEx(boxHandle, 1) != DTM_OK)
        return false;
    boxHandle = 0;
    waiting = true;
    closedByAll = everyBox;
    // Two managers racing for one box always name it; a release of every box is asked for on
    // purpose and lasts until its "openFile".
    if (!everyBox)
        releaseWait.start(releaseWaitLimit());
    return true;
}

bool OzPDataManagerPrivate::reopenForPeer()
{
    releaseWait.stop();
    waiting = false;
    closedByAll = false;
    return q->open(openMode);
}

// Two applications that open a box at the same moment each hear the other's "closeFile" after
// their own open and both let go; neither then closes, so no "openFile" ever comes. The store
// takes any number of handles, so the box is taken back, without a message that would start
// the round again.
void OzPDataManagerPrivate::endReleaseWait()
{
    if (!waiting)
        return;
    waiting = false;
    closedByAll = false;
    if (!openWithAttempts())
        qCDebug(lcOzPim, "could not open box %s again", boxPath().constData());
}

OzPDataManager::OzPDataManager(const char *path, QWidget *parent, bool mode)
    : d(std::make_unique<OzPDataManagerPrivate>(this))
{
    setDtmLanguage();
    if (QCoreApplication::instance()) {
        auto *channel = new QCopChannel(systemChannelName, this);
        connect(channel, &QCopChannel::received, this, &OzPDataManager::systemMessage);
    }
    if (!d->splitPath(path)) {
        qCDebug(lcOzPim, "invalid boxFName");
        return;
    }
    if (parent)
        checkGarbageAlert(d->boxPath().constData(), parent);
    if (!open(mode)) {
        qCDebug(lcOzPim, "could not open box %s", d->boxPath().constData());
        return;
    }
    d->itemTable.reset(_PioNewExtBoxInfo(d->boxPath().constData(), d->boxHandle));
    if (!d->itemTable) {
        qCDebug(lcOzPim, "could not create box info");
        return;
    }
    d->deleteLeftTemporaryIndexes();
    d->loadSlots();
}

OzPDataManager::~OzPDataManager()
{
    cancelEditCard();
    d->deleteTemporaryIndexes();
    close();
}

bool OzPDataManager::open(bool mode)
{
    if (d->waiting) {
        qCDebug(lcOzPim, "%s is waiting for open again.", d->boxName.constData());
        return false;
    }
    if (d->boxHandle)
        return true;
    if (d->boxName.isEmpty())
        return false;
    d->openMode = mode;
    if (mode || !QCoreApplication::instance()) {
        d->boxHandle = _BoxOpenRwMode(d->boxPath().constData(), mode);
        return d->boxHandle != 0;
    }
    if (!d->openWithAttempts())
        return false;
    d->announce(closeFileMessage);
    return true;
}

bool OzPDataManager::close()
{
    if (d->editing) {
        qCDebug(lcOzPim, "%s: close refused while a card is being edited.", d->boxName.constData());
        return false;
    }
    // A released box stays released until the other application says "openFile".
    if (!d->boxHandle)
        return false;
    if (_BoxCloseEx(d->boxHandle, 1) != DTM_OK)
        return false;
    d->boxHandle = 0;
    d->announce(openFileMessage);
    return true;
}

bool OzPDataManager::isOpened() const
{
    return d->boxHandle != 0;
}

void OzPDataManager::systemMessage(const QByteArray &message, const QByteArray &data)
{
    if (!QCoreApplication::instance())
        return;
    if (message == categoryRemovedMessage) {
        QDataStream stream(data);
        int id = 0;
        stream >> id;
        if (stream.status() == QDataStream::Ok)
            categoryRemoved(id);
        return;
    }
    const bool closeRequest = message == closeFileMessage;
    if (!closeRequest && message != openFileMessage)
        return;
    QString path;
    QString application;
    if (!readMessagePath(data, &path, &application) || application == applicationName())
        return;
    if (closeRequest) {
        // An open edit lives on a work card of this handle: never drop it for a peer.
        // An empty path asks for every box.
        if (d->openMode || !d->boxHandle || d->editing || (!path.isEmpty() && !d->isThisBox(path)))
            return;
        d->closeForPeer(path.isEmpty());
        return;
    }
    if (!d->waiting || (!path.isEmpty() && (d->closedByAll || !d->isThisBox(path))))
        return;
    d->reopenForPeer();
}

void OzPDataManager::dumpIndexStatus() const
{
    const auto sortName = [this](const PIOIDXINFO &slot) -> QByteArray {
        if (slot.sortItem != 0 && d->itemTable && slot.sortItem <= d->itemTable->itemCount)
            return QByteArray(d->itemTable->items[slot.sortItem - 1].name, 4);
        return slot.condLength ? "special" : "none";
    };
    const auto direction = [](const PIOIDXINFO &slot) { return slot.ascending ? "ascendent" : "disascendent"; };

    qCDebug(lcOzPim, "dumpIndexStatus: -----------------------------");
    if (const PIOIDXINFO *current = d->current) {
        qCDebug(lcOzPim, "\tcurrentIdx %s %d", current->fileName.constData(), int(d->ascendent));
        qCDebug(lcOzPim, "\t  sorted by %s %s", sortName(*current).constData(), direction(*current));
    } else {
        qCDebug(lcOzPim, "\tcurrentIdx none %d", int(d->ascendent));
    }
    for (int i = 0; i < d->slotCount; ++i) {
        const PIOIDXINFO &slot = d->indexSlots[size_t(i)];
        if (!slot.used)
            continue;
        qCDebug(lcOzPim, "\t\t%s", slot.fileName.constData());
        qCDebug(lcOzPim, "\t\t  %s %s %s", slot.sticky ? "sticky" : "temporary", slot.categoryId ? "category" : "",
                slot.filter ? "filter" : "");
        qCDebug(lcOzPim, "\t\t  sorted by %s %s", sortName(slot).constData(), direction(slot));
    }
}

unsigned long OzPDataManager::boxHandle() const
{
    return d->boxHandle;
}

unsigned long OzPDataManager::garbageSize()
{
    return d->boxGarbage();
}

unsigned long OzPDataManager::expectedCardId()
{
    unsigned short id = 0;
    if (!d->boxHandle || _ExpectNewCardID(d->boxHandle, &id) != DTM_OK)
        return 0;
    return id;
}

unsigned long OzPDataManager::resumeCardId() const
{
    return DTM_CARD_RESUME;
}

} // namespace OzPDtm
