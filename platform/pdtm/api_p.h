#ifndef PDTM_API_P_H
#define PDTM_API_P_H

#include "filelock_p.h"
#include "files_p.h"
#include "library_p.h"

#include <memory>
#include <mutex>
#include <optional>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define PDTM_SINGLE_THREADED() (__libc_single_threaded != 0)
#else
#define PDTM_SINGLE_THREADED() false
#endif

// Every entry point holds the library's lock, and its waits for other processes' locks share one
// bound; the test hook may answer first.
#define PDTM_GUARD()                                                                     \
    const pdtm::CallGuard pdtmGuard(pdtm::Library::instance().mutex);                    \
    const pdtm::LockWaitScope pdtmLockWaits
#define PDTM_ENTRY(function)                                                             \
    PDTM_GUARD();                                                                        \
    if (const DtmResult pdtmForced = pdtm::Library::instance().forced(function))         \
    return pdtmForced

namespace pdtm {

// Holds the library's lock for a call. A process of one thread has nobody to keep out, and the
// lock costs a walk a fifth of its time: it is taken once the process has other threads (the C
// library never counts a process as of one thread again, a forked child neither). The threads
// the library starts never enter it.
// An outermost call lets a fork that waits for the lock go first (letForkGoFirst).
class CallGuard
{
public:
    explicit CallGuard(std::recursive_mutex &mutex)
        : m_mutex(PDTM_SINGLE_THREADED() ? nullptr : &mutex)
    {
        if (!m_mutex)
            return;
        if (t_callDepth++ == 0 && g_forksWaiting.load(std::memory_order_acquire) > 0)
            letForkGoFirst();
        m_mutex->lock();
    }
    ~CallGuard()
    {
        if (!m_mutex)
            return;
        m_mutex->unlock();
        --t_callDepth;
    }
    CallGuard(const CallGuard &) = delete;
    CallGuard &operator=(const CallGuard &) = delete;

private:
    std::recursive_mutex *const m_mutex;
};

// A call follows its name to another box (BoxLock::moved) at most so many times: only a program
// swapping names without pause meets more; the call is then busy.
constexpr int kMostMoves = 8;

// A call on a box named by its path: resolved, its box locked and refreshed (BoxLock). These
// calls, and the two below, when exclusive (a change) first return a failed flush of the box
// that nobody was told of yet (Box::takeFlushFailure), changing nothing.
class BoxCall
{
public:
    BoxCall(const char *path, bool exclusive);
    // Unlocks; a box no handle holds lets go of its files.
    ~BoxCall();
    BoxCall(const BoxCall &) = delete;
    BoxCall &operator=(const BoxCall &) = delete;
    DtmResult result() const { return m_result; }
    Box &box() const { return *m_box; }
    const std::shared_ptr<Box> &sharedBox() const { return m_box; }
    const std::string &realPath() const { return m_real; }

private:
    std::string m_real;
    std::shared_ptr<Box> m_box;
    std::optional<BoxLock> m_lock;
    DtmResult m_result = DTM_ERR_PARAM;
};

// A call on an open handle: the handle looked up, its box locked by the handle's own name and
// refreshed (BoxLock).
class HandleCall
{
public:
    HandleCall(DtmHandle h, bool exclusive);
    DtmResult result() const { return m_result; }
    Handle &handle() const { return *m_handle; }
    Box &box() const { return *m_handle->box; }

private:
    Handle *m_handle = nullptr;
    std::optional<BoxLock> m_lock;
    DtmResult m_result = DTM_ERR_PARAM;
};

// A call on an index file: resolved, read, its box locked and refreshed (BoxLock) and the
// order brought up to date; a call that changes the index (exclusive) has the order read and
// checked whole first. With a handle, the handle must be open on the index's box. A box no
// handle holds lets go of its files when the call ends.
class IndexCall
{
public:
    // With Order::AsItIs the order is not brought up to date: the work asks for that itself.
    enum class Order { Current, AsItIs };
    IndexCall(const char *path, bool exclusive, DtmHandle h = 0, bool needHandle = false, Order order = Order::Current);
    ~IndexCall();
    IndexCall(const IndexCall &) = delete;
    IndexCall &operator=(const IndexCall &) = delete;
    DtmResult result() const { return m_result; }
    // Runs the work of the call; when it met damage in the order the index file kept, the order
    // is made from the cards and the work runs once more, on an order that stays as it is.
    template<typename Work>
    DtmResult run(Work work)
    {
        const DtmResult r = work();
        if (!m_index->damageFound())
            return r;
        if (const DtmResult made = m_index->rebuildFromCards())
            return made;
        return work();
    }
    Index &index() const { return *m_index; }
    Box &box() const { return *m_index->box(); }
    const std::string &realPath() const { return m_index->path(); }

private:
    Index *m_index = nullptr;
    std::optional<BoxLock> m_lock;
    DtmResult m_result = DTM_ERR_PARAM;
};

// Whether a card passes the attribute filter.
inline bool visited(const Box &box, uint16_t id, unsigned char mask, unsigned char value)
{
    return (box.attr(id) & mask) == value;
}

// Whether a registered index file is still the box's: it exists and, loaded, names it as
// namesBox(index) tells, or it is damaged (listed so that it can be deleted).
template<typename NamesBox>
bool registeredIndexNames(const std::string &indexPath, NamesBox namesBox)
{
    if (!fileExists(indexPath))
        return false;
    Index &index = Library::instance().index(indexPath);
    const DtmResult r = index.load();
    return (r != DTM_OK && r != DTM_ERR_ABSENT) || namesBox(index);
}

// That one of box's state: an index renamed to another box is not.
bool isIndexOf(const std::string &indexPath, const std::shared_ptr<Box> &box);

// Adds the index's base name to its box's registry (a box that does not exist is left alone).
DtmResult registerIndex(Box &box, const std::string &indexPath);
// The same for a box whose lock is held; a name the registry holds already stays listed once.
DtmResult addToRegistry(Box &box, const std::string &indexPath);

} // namespace pdtm

#endif
