// Boxes: opening, creation, items, checks, garbage.
#include "api_p.h"
#include "private/pdtm/pdtmaccess_p.h"
#include "files_p.h"
#include "indexfile_p.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using namespace pdtm;

namespace pdtm {

HandleCall::HandleCall(DtmHandle h, bool exclusive)
{
    Library &lib = Library::instance();
    m_handle = lib.handle(h);
    if (!m_handle)
        return;
    // Whether the box's file has moved is known only with the lock in hand, so each pass locks,
    // looks and, after a move, tries again. After kMostMoves retries the last lock is kept and its
    // result decides.
    for (int moves = 0;; ++moves) {
        m_handle->box->reachedBy(m_handle->path);
        m_lock.emplace(*m_handle->box, exclusive);
        if (!m_lock->moved() || moves == kMostMoves)
            break;
        // Released before the handle is led on: the next pass locks whatever box the handle holds
        // by then.
        m_lock.reset();
        lib.follow(*m_handle);
    }
    m_result = m_lock->result();
    // A change starts under a good exclusive lock, and its failure becomes the call's result, so
    // callers have one result() to check before they touch the box.
    if (m_result == DTM_OK && exclusive)
        m_result = m_handle->box->beginChange();
}

// As HandleCall, but from a path: with no handle to lead on, each pass asks the library for the
// box of the resolved path again. A path that cannot be resolved leaves no box and no lock.
BoxCall::BoxCall(const char *path, bool exclusive)
{
    if ((m_result = resolvePath(path, m_real)) != DTM_OK)
        return;
    for (int moves = 0;; ++moves) {
        m_box = Library::instance().box(m_real);
        m_lock.emplace(*m_box, exclusive);
        if (!m_lock->moved() || moves == kMostMoves)
            break;
        m_lock.reset();
    }
    m_result = m_lock->result();
    if (m_result == DTM_OK && exclusive)
        m_result = m_box->beginChange();
}

BoxCall::~BoxCall()
{
    // The lock refers to the box, so it goes before the library may release that box. There is no
    // box when the path was not resolved.
    m_lock.reset();
    if (m_box)
        Library::instance().releaseIfIdle(*m_box);
}

} // namespace pdtm

namespace {

// The garbage of the box a call locked, or the call's failure.
template<typename Call>
DtmResult garbageOf(const Call &call, unsigned long *bytes)
{
    // On failure *bytes is left as the caller had it.
    if (call.result() != DTM_OK)
        return call.result();
    *bytes = (unsigned long)call.box().garbage();
    return DTM_OK;
}

// Returns 0 for every failure, a forced one included; the reason is not passed on. The handle is
// made while the call still holds its shared lock, and so before the call's destructor offers the
// box for release.
DtmHandle openBox(const char *function, const char *path)
{
    PDTM_GUARD();
    Library &lib = Library::instance();
    if (lib.forced(function))
        return 0;
    const BoxCall call(path, false);
    return call.result() == DTM_OK ? lib.open(call.sharedBox(), call.realPath()) : 0;
}

DtmResult closeBox(const char *function, DtmHandle h)
{
    PDTM_ENTRY(function);
    return Library::instance().close(h);
}

// The checks of the two file-check calls on a box: header, language, records.
DtmResult checkBox(const std::string &real, int level, const unsigned long *appId)
{
    uint32_t fileApp = 0;
    std::string fileLanguage;
    // The header is judged before the library is asked for a box, so a file of another application
    // or language is refused without one.
    DtmResult r = Box::readHeader(real, &fileApp, &fileLanguage);
    if (r != DTM_OK)
        return r;
    // The id is compared as 32 bits: where unsigned long has 64, 0x100000001 counts as 1.
    if (appId && fileApp != uint32_t(*appId))
        return DTM_ERR_APPID;
    const std::string &language = Library::instance().language;
    // Languages clash only when both sides name one; an empty name on either side matches
    // everything.
    if (!language.empty() && !fileLanguage.empty() && language != fileLanguage)
        return DTM_ERR_LANGUAGE;
    const std::shared_ptr<Box> box = Library::instance().box(real);
    {
        BoxLock lock(*box, false);
        r = lock.result();
        // Below level 255 it is enough that the box can be locked with a good result; from 255 on
        // its contents are verified too, still under the shared lock.
        if (r == DTM_OK && level >= 255)
            r = box->verifyAll();
    }
    // The inner scope has ended the lock by now, as in the destructor of BoxCall.
    Library::instance().releaseIfIdle(*box);
    return r;
}

DtmResult checkIndex(const std::string &real)
{
    Index &index = Library::instance().index(real);
    const DtmResult r = index.load();
    if (r != DTM_OK)
        return r;
    const std::string &language = Library::instance().language;
    const std::string &fileLanguage = index.def().language;
    if (!language.empty() && !fileLanguage.empty() && language != fileLanguage)
        return DTM_ERR_LANGUAGE;
    return DTM_OK;
}

// Whether the index file names the box by the name deleted (real: the box file's path, its link
// followed), or is damaged and so names none: another name of the file keeps its own indexes.
bool namesBox(const std::string &indexPath, const std::string &real)
{
    return registeredIndexNames(indexPath, [&real](const Index &index) { return index.boxPath() == real; });
}

bool isIndexFile(const std::string &real)
{
    return readPrefix(real, kIndexFileMagic.size()) == kIndexFileMagic;
}

} // namespace

extern "C" {

DtmHandle _BoxOpenRwMode(const char *path, int)
{
    // The mode argument is ignored: both open calls do the same and differ in the name under which
    // a result can be forced.
    return openBox("_BoxOpenRwMode", path);
}

DtmHandle _BoxOpen(const char *path)
{
    return openBox("_BoxOpen", path);
}

DtmResult _BoxCloseEx(DtmHandle h, int)
{
    return closeBox("_BoxCloseEx", h);
}

DtmResult _BoxClose(DtmHandle h)
{
    return closeBox("_BoxClose", h);
}

DtmResult _BoxCreate(const char *path, unsigned long appId)
{
    PDTM_ENTRY("_BoxCreate");
    std::string real;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    // The folder is prepared from the path as given, before the file is made at the resolved one.
    prepareFolder(path);
    return Box::create(real, uint32_t(appId), Library::instance().language);
}

DtmResult _BoxItemAppend(const char *path, const BoxItemRecord *records, int count, int *added)
{
    PDTM_ENTRY("_BoxItemAppend");
    if (count < 0 || (count > 0 && !records) || !added)
        return DTM_ERR_PARAM;
    *added = 0;
    const BoxCall call(path, true);
    if (call.result() != DTM_OK)
        return call.result();
    // New items go into a copy of the table, written once after the loop. A refusal at any record
    // therefore leaves the box unchanged and *added at 0.
    ItemTable table = call.box().items();
    int newItems = 0;
    for (int i = 0; i < count; ++i) {
        const BoxItemRecord &rec = records[i];
        Name name;
        std::memcpy(name.data(), rec.name, 4);
        if (!isKnownType(rec.type) || name[0] == 0)
            return DTM_ERR_TYPE;
        // Looking in the copy also catches a name repeated within the call: two equal new records
        // add one item and count as 1. A known item of the same type is skipped, even when the
        // table is full.
        if (const ItemDef *known = table.item(name)) {
            if (known->type != rec.type)
                return DTM_ERR_TYPE; // the whole call is refused: nothing was written yet
            continue;
        }
        if (table.items.size() >= kMaxItems)
            return DTM_ERR_FULL;
        ItemDef d;
        d.name = name;
        d.type = rec.type;
        d.kind = rec.kind;
        // The label need not end in a zero byte: at most 37 bytes are looked at.
        d.label.assign(rec.label, strnlen(rec.label, 37));
        table.items.push_back(d);
        ++newItems;
    }
    if (newItems > 0) {
        if (const DtmResult r = call.box().setItems(table))
            return r;
    }
    *added = newItems;
    return DTM_OK;
}

DtmResult _BoxDelete(const char *path)
{
    PDTM_ENTRY("_BoxDelete");
    std::string named;
    std::string real;
    // Both names are kept: real is the file with its link followed, named the path before that,
    // needed to find indexes beside the link and to remove the link as well.
    if (const DtmResult r = resolvePath(path, real, &named))
        return r;
    if (!fileExists(real))
        return DTM_ERR_ABSENT;
    const std::shared_ptr<Box> box = Library::instance().box(real);
    DtmResult removed;
    {
        // Every file goes under the exclusive lock: a writer that waited for it finds the box
        // gone, never an unlinked file to write to.
        const BoxLock lock(*box, true);
        if (lock.result() == DTM_OK) {
            // Indexes sit beside the box, or beside the link it was reached through.
            std::vector<std::string> folders{box->folder()};
            // For a box in /a reached through a link in /b, both folders are searched for each
            // registered index; without a link to another folder, /a alone.
            if (folderOf(named) != folders.front())
                folders.push_back(folderOf(named));
            for (const std::string &name : box->registry()) {
                for (const std::string &folder : folders) {
                    const std::string indexPath = followLink(folder + "/" + name);
                    // An index registered here may belong to another box by now, so its own record
                    // of the box decides.
                    if (!namesBox(indexPath, real))
                        continue;
                    namesChanged();
                    ::unlink(indexPath.c_str());
                    // The library's object for the index goes with the file, so a later index of
                    // that path does not meet the old definition.
                    Library::instance().forgetIndex(indexPath);
                }
            }
        }
        ::unlink((real + ".dir").c_str());
        ::unlink((real + kDamagedSuffix).c_str());
        // A lock file an earlier version of the library kept beside the box goes with it.
        ::unlink((real + ".lck").c_str());
        removed = removeWithLink(named, real);
        box->noteChange();
    }
    // Done after the lock's scope has ended. The result returned is that of removing the box file;
    // the companion files before it may well be absent, so their unlink results are not looked at.
    box->unload(false);
    return removed;
}

DtmResult _DTMFileCheckAppliID(const char *path, int level, unsigned long appId)
{
    PDTM_ENTRY("_DTMFileCheckAppliID");
    std::string real;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    return checkBox(real, level, &appId);
}

DtmResult _DTMFileCheckLevel(const char *path, int level)
{
    PDTM_ENTRY("_DTMFileCheckLevel");
    std::string real;
    if (const DtmResult r = resolvePath(path, real))
        return r;
    if (!fileExists(real))
        return DTM_ERR_ABSENT;
    // An index file is told by its first bytes, not by its name. The level plays no part for it,
    // and the null pointer leaves out the application check for a box.
    return isIndexFile(real) ? checkIndex(real) : checkBox(real, level, nullptr);
}

DtmResult _GetBoxGarbageSize(const char *path, unsigned long *bytes)
{
    PDTM_ENTRY("_GetBoxGarbageSize");
    if (!bytes)
        return DTM_ERR_PARAM;
    // The temporary call lives to the end of the full expression, so the lock is held while the
    // garbage is read.
    return garbageOf(BoxCall(path, false), bytes);
}

DtmResult DtmBoxGarbageSize(DtmHandle h, unsigned long *bytes)
{
    PDTM_ENTRY("DtmBoxGarbageSize");
    if (!bytes)
        return DTM_ERR_PARAM;
    return garbageOf(HandleCall(h, false), bytes);
}

DtmResult _BoxGarbageCollect(const char *path)
{
    PDTM_ENTRY("_BoxGarbageCollect");
    const BoxCall call(path, true);
    if (call.result() != DTM_OK)
        return call.result();
    // The new file is a new generation: the indexes of the box are written for it, a static
    // one's members stamped with it.
    Library::instance().bindRegistered(call.box());
    return call.box().collect();
}

DtmResult _BoxItemReadHeap(DtmHandle h, const char *name, BoxItemRecord *record, unsigned long *len)
{
    PDTM_ENTRY("_BoxItemReadHeap");
    if (!name || !record || !len)
        return DTM_ERR_PARAM;
    HandleCall call(h, false);
    if (call.result() != DTM_OK)
        return call.result();
    const ItemDef *item = call.box().item(makeName(name));
    if (!item)
        return DTM_ERR_NOITEM;
    // A missing item is reported before a short buffer. Here the caller learns the size needed and
    // nothing is copied.
    if (*len < sizeof(BoxItemRecord)) {
        *len = sizeof(BoxItemRecord);
        return DTM_ERR_BUFFER;
    }
    // Cleared first, so that the bytes after a label shorter than 37 are zero.
    std::memset(record, 0, sizeof *record);
    record->type = item->type;
    record->kind = item->kind;
    std::memcpy(record->name, item->name.data(), 4);
    std::memcpy(record->label, item->label.data(), std::min<size_t>(item->label.size(), 37));
    *len = sizeof(BoxItemRecord);
    return DTM_OK;
}

} // extern "C"
