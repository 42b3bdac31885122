#include "library_p.h"

#include "files_p.h"
#include "flusher_p.h"
#include "testhooks_p.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace pdtm {

TestHooks &testHooks()
{
    static TestHooks hooks;
    return hooks;
}

namespace {

// A fork never waits for another process nor for the medium: the library's lock is tried for as
// long as its holder works on its own, not while it waits for another process's lock (held by a
// process stopped in a debugger, that is for ever), and the flusher's, held for moments only,
// within the same bound.
constexpr auto kForkWait = std::chrono::seconds(1);

// What this thread's fork took: the library's lock, the flusher's.
thread_local bool t_forkLocked = false;
thread_local bool t_forkHeldFlusher = false;

// A fork, in one place. Before it, the library's lock is taken, so that the child is born with
// no call half way, then the flusher's, so that it is born between two system calls of the
// flusher's thread. The child holds none of the parent's locks: its copies of the lock files are
// closed, the flusher's queue and the lock it was born with are dropped. A child born while a
// call was under way, or within a moment of the flusher's (the bound passed first), refuses
// every call.
void beforeFork()
{
    std::recursive_mutex &mutex = Library::instance().mutex;
    const auto until = std::chrono::steady_clock::now() + kForkWait;
    ++g_forksWaiting; // the other threads' next calls wait, their calls under way end
    bool locked;
    while (!(locked = mutex.try_lock()) && !LockFile::waiting() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t_forkLocked = locked;
    t_forkHeldFlusher = flusherBeforeFork(until);
}

void afterForkInParent()
{
    flusherAfterForkInParent(t_forkHeldFlusher);
    if (t_forkLocked)
        Library::instance().mutex.unlock();
    --g_forksWaiting;
}

void afterForkInChild()
{
    const bool atRest = t_forkLocked && t_forkHeldFlusher;
    g_forksWaiting.store(0); // the parent's other forks stayed behind
    LockFile::forgetAllInChild(atRest);
    flusherAfterForkInChild(t_forkHeldFlusher, atRest);
    Library &library = Library::instance();
    // Held by the thread that forked, whose id is another in the child: made anew, unlocked.
    new (&library.mutex) std::recursive_mutex;
    library.bornInChild(atRest);
}

} // namespace

void letForkGoFirst()
{
    while (g_forksWaiting.load(std::memory_order_acquire) > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

Library::Library()
{
    ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild);
}

std::shared_ptr<Box> Library::box(const std::string &realPath)
{
    // Boxes that never had a file and that nobody holds any more, nor a call locks, go.
    m_boxes.erase(std::remove_if(m_boxes.begin(), m_boxes.end(),
                                 [](const std::shared_ptr<Box> &b) {
                                     return b.use_count() == 1 && b->knowsNoFile() && !b->locked();
                                 }),
                  m_boxes.end());
    FileLook named;
    std::shared_ptr<Box> found;
    if (lookAtFile(realPath, false, named) && named.regular) {
        auto it = std::find_if(m_boxes.begin(), m_boxes.end(), [&named](const std::shared_ptr<Box> &b) {
            return b->claims(named.device, named.inode);
        });
        // Else the one that read it last by this name, let go of since.
        if (it == m_boxes.end()) {
            it = std::find_if(m_boxes.begin(), m_boxes.end(), [&](const std::shared_ptr<Box> &b) {
                return b->readLast(realPath, named.device, named.inode);
            });
        }
        // Else a box that never had a file (an index named it) whose own name names it now.
        if (it == m_boxes.end()) {
            it = std::find_if(m_boxes.begin(), m_boxes.end(), [&named](const std::shared_ptr<Box> &b) {
                FileLook own;
                return b->knowsNoFile() && lookAtFile(b->path(), false, own) && own.regular
                    && own.device == named.device && own.inode == named.inode;
            });
        }
        if (it != m_boxes.end())
            found = *it;
    }
    if (!found)
        found = m_boxes.emplace_back(std::make_shared<Box>(realPath));
    // A box a call under way holds keeps the name that call reached it by (an index of it read
    // meanwhile may name it otherwise).
    if (!found->locked())
        found->reachedBy(realPath);
    return found;
}

bool Library::claimedByAnother(const Box &box, uint64_t dev, uint64_t ino) const
{
    return std::any_of(m_boxes.begin(), m_boxes.end(),
                       [&](const std::shared_ptr<Box> &b) { return b.get() != &box && b->claims(dev, ino); });
}

void Library::tookFile(const Box &box, uint64_t dev, uint64_t ino)
{
    // A file's number is given again once it is gone: a box that read the file before would
    // otherwise be taken for the state of a new one by its remembered number.
    for (const std::shared_ptr<Box> &b : m_boxes) {
        if (b.get() != &box && b->readLast(b->path(), dev, ino))
            b->forgetFile();
    }
}

Index &Library::index(const std::string &realPath)
{
    std::unique_ptr<Index> &index = m_indexes[realPath];
    if (!index)
        index = std::make_unique<Index>(realPath);
    return *index;
}

void Library::forgetIndex(const std::string &realPath)
{
    namesChanged(); // resolved names may point at the index
    m_indexes.erase(realPath);
}

DtmHandle Library::open(const std::shared_ptr<Box> &box, const std::string &realPath)
{
    const DtmHandle h = m_nextHandle++;
    Handle &handle = m_handles[h];
    handle.path = realPath;
    handle.box = box;
    box->hold(1);
    return h;
}

void Library::follow(Handle &handle)
{
    const std::shared_ptr<Box> left = std::move(handle.box);
    left->hold(-1);
    handle.box = box(handle.path);
    handle.box->hold(1);
    // The box left stays its file's, for the names that still name it; held by none (nor locked
    // by a call around this one), it lets go of its files.
    if (!left->held() && !left->locked())
        left->unload(false);
}

Handle *Library::handle(DtmHandle h)
{
    const auto it = m_handles.find(h);
    return it == m_handles.end() ? nullptr : &it->second;
}

DtmResult Library::close(DtmHandle h)
{
    const auto it = m_handles.find(h);
    if (it == m_handles.end())
        return DTM_ERR_PARAM;
    const std::shared_ptr<Box> box = it->second.box;
    box->reachedBy(it->second.path);
    m_handles.erase(it);
    box->hold(-1);
    const DtmResult r = box->closeHandle();
    releaseIfIdle(*box);
    // The release flushes the box's index files by name: their failures are the close's too.
    const DtmResult released = box->takeFlushFailure();
    return r != DTM_OK ? r : released;
}

void Library::releaseIfIdle(Box &box)
{
    if (box.held())
        return;
    if (box.wrote() && box.loaded())
        bindRegistered(box);
    box.unload();
}

void Library::bindRegistered(Box &box)
{
    // Loading the definition binds the index to its box.
    const std::vector<std::string> names = box.registry();
    for (const std::string &name : names)
        index(followLink(box.folder() + "/" + name)).load();
}

ExtBoxInfo *Library::keep(std::unique_ptr<InfoBlock> block)
{
    ExtBoxInfo *info = &block->info;
    m_infos[info] = std::move(block);
    return info;
}

bool Library::dispose(ExtBoxInfo *info)
{
    return m_infos.erase(info) > 0;
}

void Library::bornInChild(bool atRest)
{
    if (atRest) {
        for (const std::shared_ptr<Box> &box : m_boxes)
            box->forgetFlushesInChild();
        return;
    }
    // What the call cut short was changing is never used again, nor destroyed: its destructors
    // would close descriptors the child may have reused since.
    m_refused = true;
    new (&language) std::string;
    new (&m_boxes) decltype(m_boxes);
    new (&m_indexes) decltype(m_indexes);
    new (&m_handles) decltype(m_handles);
    new (&m_infos) decltype(m_infos);
    new (&m_forced) decltype(m_forced);
}

DtmResult Library::forcedResult(const char *function)
{
    if (m_refused)
        return DTM_ERR_LOCKED;
    const auto it = m_forced.find(function);
    if (it == m_forced.end())
        return DTM_OK;
    const DtmResult code = it->second.code;
    if (it->second.times > 0 && --it->second.times == 0)
        m_forced.erase(it);
    return code;
}

void Library::force(const char *function, DtmResult code, int times)
{
    if (times == 0)
        m_forced.erase(function);
    else
        m_forced[function] = Forced{code, times};
}

void Library::clearForced()
{
    m_forced.clear();
}

namespace {

// The value of HOME. The environment is scanned again only when it changed: setenv and
// unsetenv replace the array or its entry, and every call of the library needs the value.
const char *homeValue()
{
    static char **scanned = nullptr;
    static char **slot = nullptr;
    static char *entry = nullptr;
    if (environ != scanned || !slot || *slot != entry) {
        scanned = environ;
        slot = nullptr;
        entry = nullptr;
        for (char **e = environ; e && *e; ++e) {
            if (std::strncmp(*e, "HOME=", 5) == 0) {
                slot = e;
                entry = *e;
                break;
            }
        }
    }
    return entry ? entry + 5 : nullptr;
}

// How long a resolved name is trusted for links made or removed without the library.
constexpr int64_t kNameRecheckMs = 20;

// A name as a caller gave it, resolved.
struct Resolution
{
    bool builtin = false;       // a "F0:" name
    const char *home = nullptr; // HOME as it was, for a "F0:" name
    std::string named;
    std::string real;
    Index *index = nullptr; // of real, looked up when first asked for
    uint64_t names = 0;
    int64_t until = 0;
};

uint64_t g_names = 1;

// Whether a caller's string is s, read no further than s's length and the string's end: byte by
// byte, which costs a short name less than a call of strcmp.
bool sameString(const char *path, const std::string &s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (path[i] != s[i])
            return false;
    }
    return path[s.size()] == '\0';
}

// Whether a resolution still holds at the coarse time now.
bool holds(const Resolution &r, int64_t now)
{
    return r.names == g_names && now < r.until && r.home == (r.builtin ? homeValue() : nullptr);
}

// The canonical form of a name's folder, the name kept. Only absolute names are remembered:
// a relative one means another file after a change of folder.
DtmResult canonicalName(const std::string &p, std::string &named)
{
    static std::map<std::string, std::string> canonical;
    const bool absolute = p[0] == '/';
    const auto known = absolute ? canonical.find(p) : canonical.end();
    if (known != canonical.end()) {
        named = known->second;
        return DTM_OK;
    }
    const std::string base = baseNameOf(p);
    if (base.empty() || base == "." || base == "..")
        return DTM_ERR_PARAM;
    char folder[PATH_MAX];
    const bool resolved = ::realpath(folderOf(p).c_str(), folder) != nullptr;
    std::string result = p;
    if (resolved)
        result = std::string(folder) + (std::strcmp(folder, "/") == 0 ? "" : "/") + base;
    if (result.size() >= PATH_MAX)
        return DTM_ERR_PARAM;
    if (absolute && resolved && canonical.size() < 4096)
        canonical.emplace(p, result);
    named = result;
    return DTM_OK;
}

// Walks call the library for every step with the same names: each is resolved once, and
// again after the library made or removed a file, after HOME changed, or after a short while.
DtmResult resolve(const char *path, Resolution *&out, int64_t *checkedAt = nullptr)
{
    if (!path)
        return DTM_ERR_PARAM;
    const int64_t now = coarseMilliseconds();
    if (checkedAt)
        *checkedAt = now;
    static std::unordered_map<std::string, Resolution> known;
    static std::string lastPath;
    static Resolution *last = nullptr;
    // The name of the last call again.
    if (last && sameString(path, lastPath) && holds(*last, now)) {
        out = last;
        return DTM_OK;
    }
    // Callers build paths in 256-byte buffers: a longer one is refused, never cut.
    const size_t length = strnlen(path, 256);
    if (length == 0 || length >= 256)
        return DTM_ERR_PARAM;
    const bool builtin = std::strncmp(path, "F0:", 3) == 0;
    const std::string key(path, length);
    const bool relative = !builtin && path[0] != '/';
    last = nullptr;
    if (known.size() > 4096)
        known.clear();
    Resolution &r = relative ? known[std::string()] : known[key];
    if (relative || !holds(r, now)) {
        const char *home = builtin ? homeValue() : nullptr;
        const std::string p = builtin ? std::string(home ? home : "") + "/Applications/dtm/" + key.substr(3) : key;
        Resolution fresh;
        if (const DtmResult result = canonicalName(p, fresh.named))
            return result;
        fresh.real = followLink(fresh.named);
        fresh.builtin = builtin;
        fresh.home = home;
        fresh.names = g_names;
        fresh.until = now + kNameRecheckMs;
        r = std::move(fresh);
    }
    if (!relative) {
        lastPath = key;
        last = &r;
    }
    out = &r;
    return DTM_OK;
}

} // namespace

std::string builtinFolder()
{
    const char *home = homeValue();
    return std::string(home ? home : "") + "/Applications/dtm";
}

void prepareFolder(const char *path)
{
    if (std::strncmp(path, "F0:", 3) == 0)
        makeFolders(builtinFolder());
}

void namesChanged()
{
    ++g_names;
}

DtmResult resolveName(const char *path, std::string &named)
{
    Resolution *r = nullptr;
    if (const DtmResult result = resolve(path, r))
        return result;
    named = r->named;
    return DTM_OK;
}

DtmResult resolvePath(const char *path, std::string &real, std::string *named)
{
    Resolution *r = nullptr;
    if (const DtmResult result = resolve(path, r))
        return result;
    real = r->real;
    if (named)
        *named = r->named;
    return DTM_OK;
}

DtmResult resolveIndex(const char *path, Index *&index, int64_t *now)
{
    Resolution *r = nullptr;
    if (const DtmResult result = resolve(path, r, now))
        return result;
    if (!r->index)
        r->index = &Library::instance().index(r->real);
    index = r->index;
    return DTM_OK;
}

} // namespace pdtm
