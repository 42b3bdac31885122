#ifndef PDTM_LIBRARY_P_H
#define PDTM_LIBRARY_P_H

#include "box_p.h"
#include "index_p.h"
#include "model_p.h"
#include "pdtm/pdtm.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace pdtm {

// One open handle: the name it was opened by (a link given then, followed), the box that name
// named at its last call, and its private work card.
struct Handle
{
    std::string path;
    std::shared_ptr<Box> box;
    bool hasWork = false;
    Card work;
};

// The process-wide state behind the C interface: one Box per box file (its device and inode)
// and one Index per index file, shared by every handle, and the handle table. Every entry point
// holds mutex.
//
// A box is the state of one file, whatever names reach it; each handle and index keeps its own
// name, and each call names the box by it (Box::reachedBy) and looks at it after the lock, never
// through a final link. A call whose name names another file moves to that file's box, made
// where there is none: a name removed, replaced or deleted moves only the calls made by it.
class Library
{
public:
    // Inline: every entry point asks for it several times.
    static Library &instance()
    {
        static Library library;
        return library;
    }

    std::recursive_mutex mutex;
    std::string language;

    // The box of the file a real path names (looked at now, no name trusted for a while), named
    // by that path for the call; a new box where the process has none of the file.
    std::shared_ptr<Box> box(const std::string &realPath);
    // Whether a box of the process other than box claims the file of that device and inode.
    bool claimedByAnother(const Box &box, uint64_t dev, uint64_t ino) const;
    // Box has read the file of that device and inode: no other box is its state by memory.
    void tookFile(const Box &box, uint64_t dev, uint64_t ino);
    Index &index(const std::string &realPath);
    void forgetIndex(const std::string &realPath);

    DtmHandle open(const std::shared_ptr<Box> &box, const std::string &realPath);
    Handle *handle(DtmHandle h);
    // The handle's name named the file of another box at its call: the handle goes to the box
    // of the file its name names now.
    void follow(Handle &handle);
    // Closes a handle: DTM_ERR_PARAM for one not open, else what flushing its box's records (and
    // with the last handle, its index files) gave, or a failure the flusher's thread kept.
    DtmResult close(DtmHandle h);
    // Lets go of a box's files and state when no handle holds it (after a call by path). A box
    // this process wrote leaves every index of its registry in step in its file, those never
    // asked for too, so that the next open takes them as they are.
    void releaseIfIdle(Box &box);
    // Binds every index the box's registry names to the box, which then tells them of its
    // changes: a collection or a close keeps their files in step.
    void bindRegistered(Box &box);

    // Keeps an item-table copy until it is disposed.
    ExtBoxInfo *keep(std::unique_ptr<struct InfoBlock> block);
    bool dispose(ExtBoxInfo *info);

    // The forced result of a call, 0 when none (the test hook); asked by every entry point.
    // DTM_ERR_LOCKED for every call in a child refusing calls.
    DtmResult forced(const char *function)
    {
        return m_forced.empty() && !m_refused ? DTM_OK : forcedResult(function);
    }
    void force(const char *function, DtmResult code, int times);
    void clearForced();

    // In a forked child. At rest (the fork took the library's lock and the flusher's), the boxes
    // forget the flushes due by the parent's thread, which stayed behind; else the state may be
    // half changed by a call or a flush under way, and every call is refused from now on.
    void bornInChild(bool atRest);

private:
    // Registers the fork handling.
    Library();
    DtmResult forcedResult(const char *function);

    struct Forced
    {
        DtmResult code;
        int times;
    };
    std::vector<std::shared_ptr<Box>> m_boxes; // no two claim one file
    std::unordered_map<std::string, std::unique_ptr<Index>> m_indexes;
    std::map<DtmHandle, Handle> m_handles;
    DtmHandle m_nextHandle = 1;
    std::map<ExtBoxInfo *, std::unique_ptr<struct InfoBlock>> m_infos;
    std::map<std::string, Forced> m_forced;
    bool m_refused = false;
};

// Forks waiting for the library's lock, and the calls of this thread under way (nested ones
// too): a thread that would start another call while a fork waits lets the fork have the lock
// first, so that a child is born between two calls, not refused for a call under way.
inline std::atomic<int> g_forksWaiting{0};
inline thread_local unsigned t_callDepth = 0;
// Waits until no fork waits for the library's lock.
void letForkGoFirst();

// Backing store of an ExtBoxInfo: the block and its arrays in one owner.
struct InfoBlock
{
    ExtBoxInfo info{};
    std::vector<ExtItemInfo> items;
    std::vector<ItemExtension> extensions;
};

// The path of a "F0:" name or a path with its folder resolved and its own name kept;
// DTM_ERR_PARAM for a null, empty or over-long one.
DtmResult resolveName(const char *path, std::string &named);
// The real path: resolveName, then an existing file reached through a link is the file itself.
// named, when given, receives resolveName's path (the link's own, for a link).
DtmResult resolvePath(const char *path, std::string &real, std::string *named = nullptr);
// The index object of a path, resolved as resolvePath does; now, when given, receives the
// coarse time the resolution was checked at.
DtmResult resolveIndex(const char *path, Index *&index, int64_t *now = nullptr);
// The built-in record-store folder, without a trailing "/".
std::string builtinFolder();
// Makes the built-in record-store folder when a "F0:" name is about to be created.
void prepareFolder(const char *path);

} // namespace pdtm

#endif
