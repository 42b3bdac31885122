// The access object's file operations: creating, checking, deleting and defragmenting boxes.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <qpe/modal.h>

#include <QDebug>
#include <QMessageBox>
#include <QObject>

#include <cstring>
#include <vector>

namespace OzPDtm {

namespace {

// Only Ready lets createFile go on to the indexes.
enum class BoxState { Ready, Busy, Error };

bool isOneOf(DtmResult code, std::initializer_list<DtmResult> codes)
{
    for (DtmResult c : codes) {
        if (code == c)
            return true;
    }
    return false;
}

// Deletes every index registered for the box; an index that cannot be deleted is skipped.
void deleteAllIndexes(const char *box)
{
    // n moves on only past an index that stays, because a deletion brings the next name down to
    // the same number. With A, B and C where B cannot be deleted: A goes at 1, B fails at 1, C
    // goes at 2, and the next call at 2 finds nothing and ends the walk.
    int n = 1;
    char name[maxPathLength + 1];
    int sticky = 0;
    QByteArray lastDeleted;
    while (_GetIndexName(box, n, name, sizeof name, &sticky) == DTM_OK) {
        // A name that comes back after its deletion would make this walk endless.
        if (lastDeleted == name || _IndexDelete(name) != DTM_OK)
            ++n;
        // This is set after a failed deletion too, so it holds the name last tried, not only the
        // last one deleted.
        lastDeleted = name;
    }
}

// A record that cannot be read equals an empty expression.
bool isSameInfo(const char *index, int number, const Expression &expected)
{
    char buffer[maxExpressionLength];
    // The length goes in as the room in the buffer and comes back as the size of the record, which
    // is what the comparison below relies on.
    unsigned long length = sizeof buffer;
    if (_IndexInfoRead(index, number, buffer, &length) != DTM_OK)
        length = 0;
    // The lengths are compared first, so memcmp never sees an expression without bytes, whose
    // pointer may be null. Two empty expressions count as equal.
    return length == expected.length && (length == 0 || std::memcmp(buffer, expected.bytes, length) == 0);
}

bool isSameSortInfo(const char *index, const Expression &sort)
{
    return isSameInfo(index, DTM_INFO_SORT, sort);
}

bool isSameSearchInfo(const char *index, const Expression &search)
{
    return isSameInfo(index, DTM_INFO_SEARCH, search);
}

bool writeInfo(const char *index, int number, const void *data, unsigned long length)
{
    // DTM_NOTHING counts as a successful write here.
    return isOneOf(_IndexInfoWrite(index, number, data, length), {DTM_OK, DTM_NOTHING});
}

BoxState appendItems(const char *box, const std::vector<BoxItemRecord> &records)
{
    int added = 0;
    // The count of items really added decides about the indexes. If the box already has all of
    // them, added stays 0 and the existing indexes are kept.
    const DtmResult code = _BoxItemAppend(box, records.data(), int(records.size()), &added);
    if (code == DTM_OK) {
        // The indexes were built without the new items: they are made again.
        if (added > 0)
            deleteAllIndexes(box);
        return BoxState::Ready;
    }
    // A refused append leaves the box as it was, so its indexes stay valid.
    qCDebug(lcOzPim, "error in item append.%x", code);
    return isOneOf(code, {DTM_ERR_BUSY, DTM_ERR_LOCKED}) ? BoxState::Busy : BoxState::Error;
}

BoxState prepareBoxFile(const char *box, unsigned long appId, const std::vector<BoxItemRecord> &records)
{
    // The result of this check splits into four paths: busy ends at once, absent creates the box,
    // a usable box goes straight to the items, and anything else is an error.
    const DtmResult check = _DTMFileCheckAppliID(box, 3, appId);
    if (check == DTM_ERR_BUSY)
        return BoxState::Busy;
    if (check == DTM_ERR_ABSENT) {
        const DtmResult created = _BoxCreate(box, appId);
        // Busy is returned before the indexes are touched, since the box may well exist and be in
        // use.
        if (isOneOf(created, {DTM_ERR_BUSY, DTM_ERR_LOCKED}))
            return BoxState::Busy;
        // Indexes still registered under this name describe a box that was absent, so they go even
        // when the creation has failed.
        deleteAllIndexes(box);
        if (created != DTM_OK)
            return BoxState::Error;
    } else if (!isOneOf(check, {DTM_OK, 0xB1, 0xB2})) {
        qCDebug(lcOzPim, "%s is incorrect box file %x.", box, check);
        // Another application's box keeps the indexes its owner relies on.
        if (check != DTM_ERR_APPID)
            deleteAllIndexes(box);
        return BoxState::Error;
    }
    return appendItems(box, records);
}

// Decides whether an existing index can stay; false when it must be made (again).
// *failed is set when the index is busy and must not be touched.
bool keepCheckedIndex(const char *index, const Expression &search, const Expression &sort, bool *failed)
{
    const DtmResult code = _DTMFileCheckLevel(index, 3);
    // *failed stays false, so the caller goes on to create the index.
    if (code == DTM_ERR_ABSENT)
        return false;
    if (code == DTM_ERR_BUSY) {
        *failed = true;
        return false;
    }
    // The stored expressions are read only when the file check has passed. Both must match,
    // because an index built for another search or order would show the wrong cards.
    if (isOneOf(code, {DTM_OK, 0xB1}) && isSameSortInfo(index, sort) && isSameSearchInfo(index, search))
        return true;
    if (code == DTM_ERR_LANGUAGE)
        qCDebug(lcOzPim, "%s has different language code", index);
    // The result is not needed: if the file is still there, createIndex meets DTM_ERR_EXISTS and
    // deals with it.
    _IndexDelete(index);
    return false;
}

// Creates the index file; *ready is set when an identical index exists already.
bool createIndex(const char *index, int mode, const Expression &search, const Expression &sort, bool *ready)
{
    DtmResult code = _IndexCreate(index, mode);
    if (code == DTM_ERR_EXISTS) {
        // With skipCheck set, keepCheckedIndex has not run, so this is where an existing index is
        // compared for the first time.
        if (isSameSortInfo(index, sort) && isSameSearchInfo(index, search)) {
            *ready = true;
            return true;
        }
        // Old records would outlive the rewrite: start from an empty index.
        if (_IndexDelete(index) != DTM_OK)
            return false;
        // The second attempt is the last one. If the name exists again by now, the function fails
        // rather than looping.
        code = _IndexCreate(index, mode);
    }
    return code == DTM_OK;
}

bool fillIndex(const char *index, const char *base, DtmHandle handle, const Expression &search)
{
    DtmResult code;
    // An index with a search expression is grouped from the base index. One without takes its
    // cards from the box by way of _IndexUnGroup and needs no base, which is why the main index
    // can pass a null one.
    if (search.length > 0) {
        const unsigned char grouped = 0x01;
        // Both records are written before _IndexGroup is called, and if either write fails the
        // grouping is not tried.
        if (!writeInfo(index, DTM_INFO_SEARCH, search.bytes, search.length)
            || !writeInfo(index, DTM_INFO_GROUPED, &grouped, 1))
            return false;
        code = _IndexGroup(base, index, handle);
    } else {
        code = _IndexUnGroup(index, handle);
    }
    if (isOneOf(code, {DTM_OK, DTM_NOTHING, 0xE1}))
        return true;
    if (isOneOf(code, {DTM_ERR_BUSY, DTM_ERR_LOCKED, DTM_ERR_GROUP}))
        qCDebug(lcOzPim, "error in IndexGroup or IndexUnGroup %s", index);
    else
        qCDebug(lcOzPim, "fatal error in IndexGroup or IndexUnGroup %s", index);
    return false;
}

bool sortIndex(const char *index, DtmHandle handle, const Expression &sort)
{
    // Without a sort expression no sort record is written and the index keeps the order that
    // fillIndex gave it.
    if (sort.length == 0)
        return true;
    return writeInfo(index, DTM_INFO_SORT, sort.bytes, sort.length)
           && isOneOf(_IndexSort(index, handle), {DTM_OK, 0xE1});
}

} // namespace

// Keeps a matching index or builds one in a fixed order: create the file, write the box name,
// group, then sort. A failure after the creation deletes the file, so that a half-built index is
// not taken for a finished one on the next call.
bool prepareIndexFile(const char *index, const char *box, const Expression &search, const Expression &sort,
                      bool skipCheck, const char *base, int mode)
{
    if (!index || std::strlen(index) > size_t(maxPathLength))
        return false;
    if (!skipCheck) {
        bool busy = false;
        if (keepCheckedIndex(index, search, sort, &busy))
            return true;
        // A busy index is left alone and reported as a failure. Going on would try to create a
        // file that is in use.
        if (busy)
            return false;
    }
    bool ready = false;
    if (!createIndex(index, mode, search, sort, &ready))
        return false;
    // An identical index is already filled, so grouping and sorting it again is left out.
    if (ready)
        return true;

    const char *boxBaseName = DtmGetBaseNamePtr(box);
    if (!boxBaseName) {
        qCDebug(lcOzPim, "invalid box filename %s", box);
        _IndexDelete(index);
        return false;
    }
    // The added 1 stores the terminating zero along with the name.
    bool ok = _IndexInfoWrite(index, DTM_INFO_BOXNAME, boxBaseName, std::strlen(boxBaseName) + 1) == DTM_OK;
    // If the name could not be written the handle stays 0, and the next line then skips both
    // filling and sorting.
    const DtmHandle handle = ok ? _BoxOpen(box) : 0;
    ok = handle && fillIndex(index, base, handle, search) && sortIndex(index, handle, sort);
    // The box is closed on success and on failure alike, and before a failed index is deleted.
    if (handle)
        _BoxClose(handle);
    if (!ok)
        _IndexDelete(index);
    return ok;
}

bool OzPDataManager::createFile(const char *boxPath, const char *indexPath, unsigned long appId, bool skipCheck,
                                const OzPDataManagerItemInfo &items, const char *sort, int sortLength,
                                const OzPDataManagerIndexInfo &indexes)
{
    setDtmLanguage();
    if (!boxPath || std::strlen(boxPath) > size_t(maxPathLength))
        return false;
    // The box must come before the indexes: appendItems may delete all of them when it adds items,
    // and filling an index needs a box that can be opened.
    if (prepareBoxFile(boxPath, appId, items.toBoxItemRecords()) != BoxState::Ready)
        return false;
    // A null sort or a length of 0 or less becomes an empty expression. Without the test, a
    // negative length would turn into a huge unsigned one.
    const Expression mainSort{sort, sort && sortLength > 0 ? (unsigned long)sortLength : 0};
    // The main index comes first because the further indexes are grouped from it. If it fails they
    // are not tried.
    if (!prepareIndexFile(indexPath, boxPath, Expression(), mainSort, skipCheck, nullptr, DTM_INDEX_LIVE))
        return false;
    bool ok = true;
    for (const IndexInfoEntry &entry : indexes) {
        const Expression search{entry.searchExp, entry.searchLength};
        const Expression entrySort{entry.sortExp, entry.sortLength};
        // The call stands to the left of ok, so it runs even after an earlier index has failed.
        // One bad entry makes the result false but does not keep the others from being built.
        ok = prepareIndexFile(entry.indexFileName, boxPath, search, entrySort, skipCheck, indexPath, DTM_INDEX_LIVE)
             && ok;
    }
    return ok;
}

bool OzPDataManager::createFile(const char *boxPath, const char *indexPath, unsigned long appId, bool skipCheck,
                                const OzPDataManagerItemInfo &items, const OzPDataManagerSortKey &sortKeys,
                                const OzPDataManagerIndexInfo &indexes)
{
    // The expression lives on this stack frame, which is enough because the other createFile uses
    // it only until it returns.
    char sort[maxExpressionLength];
    const unsigned long length = sortKeys.createSortExp(sort, sizeof sort);
    return createFile(boxPath, indexPath, appId, skipCheck, items, sort, int(length), indexes);
}

bool OzPDataManager::deleteFile(const char *path)
{
    setDtmLanguage();
    return _BoxDelete(path) == DTM_OK;
}

bool OzPDataManager::checkFile(const char *path)
{
    setDtmLanguage();
    // A box is checked here at level 255, whereas keepCheckedIndex uses level 3 for an index.
    return _DTMFileCheckLevel(path, 255) == DTM_OK;
}

int OzPDataManager::checkDtmGlobal()
{
    setDtmLanguage();
    // The code of CheckFINFO goes back unchanged, so it is not a yes or no like the other checks
    // here.
    return CheckFINFO();
}

// Returns true only when the user agreed and the collection succeeded. False covers a box below
// the limit, a refusal and a failed collection alike.
bool OzPDataManager::checkGarbageAlert(const char *path, QWidget *parent)
{
    unsigned long garbage = 0;
    // A size that cannot be read counts as 0.
    if (_GetBoxGarbageSize(path, &garbage) != DTM_OK)
        garbage = 0;
    if (!isGarbageOverLimit(garbage))
        return false;
    QMessageBox question(QMessageBox::Warning, QObject::tr("Defragmentation"),
                         QObject::tr("<p>Internal Flash has been fragmented.<p>Do you want to defragment the "
                                     "Internal Flash to effectively use it?<p>&lt; Note &gt;This operation may "
                                     "take some time.<p>"),
                         QMessageBox::Yes | QMessageBox::No, parent);
    // No is both the default and the escape button, so pressing Enter or closing the box does not
    // start the long operation.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (OzPlatform::execMessageBox(question) != QMessageBox::Yes)
        return false;
    return _BoxGarbageCollect(path) == DTM_OK;
}

} // namespace OzPDtm
