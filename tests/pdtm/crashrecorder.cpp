/*
 * Stands in front of the C library's flush, open, rename, link and unlink calls and keeps, for one
 * folder, what a power cut would leave. Each wrapper at the end finds the next function of its
 * name and passes it on to a shared helper, which takes the mutex, looks at the folder around the
 * real call and records the effect. The mutex stays held over that call, so changes are listed in
 * the order they took effect. start fills the single Recorder before anything is recorded, now
 * copies it into a Moment, and replay turns its changes back into names.
 */
#include "crashrecorder.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <functional>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <pthread.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace CrashRecorder {
namespace {

struct Recorder
{
    // Guards durableNames, changes and files; the two flags are atomic because the wrappers test
    // them without it.
    std::mutex mutex;
    std::atomic<bool> on{false};
    std::atomic<bool> skipFlushes{false};
    // As given to start, and as realpath resolves it. Paths read from /proc/self/fd come resolved,
    // so a match with either counts.
    std::string folder, realFolder;
    Id folderId;
    Names durableNames;
    std::vector<NameChange> changes;
    // Keyed by file, not name: the bytes stay found after a rename, and two hard links share one
    // entry.
    std::map<Id, FileBytes> files;
};

// Declared ahead because recorder() registers it while its own body calls recorder().
void remakeInChild();

Recorder &recorder()
{
    // Made at the first wrapped call, which may come before main, and never deleted, so calls from
    // static destructors at exit still find it. The static's initializer runs once, so the fork
    // handler is registered once.
    static Recorder *const instance = [] {
        ::pthread_atfork(nullptr, nullptr, remakeInChild);
        return new Recorder;
    }();
    return *instance;
}

// A thread of the parent may have held the mutex at the fork.
void remakeInChild()
{
    // Built over the old mutex without destroying it, as destroying a locked one is undefined.
    // Only the forking thread lives on in the child, so nobody waits on it.
    new (&recorder().mutex) std::mutex;
}

// RTLD_NEXT starts the search after this object, so the wrapper of the same name is passed over
// instead of calling itself. A name not found gives null.
template<typename Function>
Function real(const char *name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using OpenFunction = int (*)(const char *, int, ...);
using OpenatFunction = int (*)(int, const char *, int, ...);

// Opens for the recorder's own reading, past the wrappers below. No mode is passed, so flags must
// not hold O_CREAT. O_CLOEXEC keeps the descriptor out of a program started meanwhile by another
// thread.
int realOpen(const char *path, int flags)
{
    static const OpenFunction f = real<OpenFunction>("open");
    return f(path, flags | O_CLOEXEC);
}

Id idOf(const struct stat &st)
{
    return Id{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

// By default a symbolic link counts as itself, since it is the link that holds the name; start
// follows, as the folder may be reached through one. Any failure gives none, not just a missing
// file.
std::optional<Id> idAt(const std::string &path, bool follow = false)
{
    struct stat st;
    if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return idOf(st);
}

// Reads with pread at its own offset, so the file position of fd stays where it was. 100000 bytes
// usually come as 65536, then 34464, then 0, which ends the loop; an error also ends it, with the
// bytes read so far.
std::string readFd(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return bytes;
        bytes.append(buffer, size_t(n));
        at += n;
    }
}

// A symbolic link is not followed: the open fails and the result is empty, as for a file that is
// empty or cannot be opened.
std::string readPath(const std::string &path)
{
    const int fd = realOpen(path.c_str(), O_RDONLY | O_NOFOLLOW);
    if (fd < 0)
        return std::string();
    std::string bytes = readFd(fd);
    ::close(fd);
    return bytes;
}

// readlink writes no terminating zero, so the string is built from the length it returns. Empty
// when the link cannot be read.
std::string linkTarget(const std::string &link)
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : std::string();
}

// The name path has in the recorded folder; none when it lies elsewhere.
std::optional<std::string> nameIn(int dirfd, const char *path)
{
    const Recorder &r = recorder();
    if (!path)
        return std::nullopt;
    std::string full = path;
    if (full.empty())
        return std::nullopt;
    if (full[0] != '/') {
        std::string base;
        if (dirfd == AT_FDCWD) {
            char cwd[PATH_MAX];
            base = ::getcwd(cwd, sizeof cwd) ? cwd : "";
        } else {
            // The kernel shows an open directory as a link to its path.
            base = linkTarget("/proc/self/fd/" + std::to_string(dirfd));
        }
        full = base + "/" + full;
    }
    // The folder part is compared as text. With "/t/box" recorded and current, "x" becomes
    // "/t/box/x" and gives "x", while "sub/x" has the folder part "/t/box/sub" and gives none.
    const size_t slash = full.rfind('/');
    const std::string folder = full.substr(0, slash), name = full.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || (folder != r.folder && folder != r.realFolder))
        return std::nullopt;
    return name;
}

std::string pathOf(const std::string &name)
{
    return recorder().folder + "/" + name;
}

// Takes each entry's identity without following links. An entry that goes between readdir and
// fstatat is left out, and a folder that cannot be opened lists as empty.
Names listFolder()
{
    Names names;
    DIR *const dir = ::opendir(recorder().folder.c_str());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st;
        if (name != "." && name != ".." && ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            names[name] = idOf(st);
    }
    ::closedir(dir);
    return names;
}

// A file about to lose a name keeps the bytes it has, for a cut that undoes the loss.
void keepBytesOf(const std::string &name)
{
    Recorder &r = recorder();
    // Must run before the real call, while the name still leads to the file. Only current is set;
    // what the last flush kept stays as it is.
    if (const std::optional<Id> id = idAt(pathOf(name)))
        r.files[*id].current = readPath(pathOf(name));
}

using SyncFunction = int (*)(int);

// Serves both flush functions. A flush of the recorded folder settles its names, one of a regular
// file in it settles that file's bytes, and any other goes on unrecorded.
int flushed(int fd, const char *function)
{
    static const SyncFunction fsyncOf = real<SyncFunction>("fsync");
    static const SyncFunction fdatasyncOf = real<SyncFunction>("fdatasync");
    const SyncFunction call = std::string(function) == "fsync" ? fsyncOf : fdatasyncOf;
    if (!call) {
        errno = ENOSYS;
        return -1;
    }
    Recorder &r = recorder();
    // A flush skipped succeeds at once, as the call would, and is recorded all the same.
    const auto pass = [&] { return r.skipFlushes ? 0 : call(fd); };
    struct stat st;
    if (!r.on || ::fstat(fd, &st) != 0)
        return pass();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const Id id = idOf(st);
    if (S_ISDIR(st.st_mode)) {
        // Compared by identity, so it does not matter by which path the folder was opened.
        if (!(id == r.folderId))
            return pass();
        // Listed before the call: no name changes meanwhile, the mutex holds them off.
        Names names = listFolder();
        const int result = pass();
        // Only a flush that succeeded settles the names; after a failed one the old names and the
        // pending changes still stand.
        if (result == 0) {
            r.durableNames = std::move(names);
            r.changes.clear();
        }
        return result;
    }
    // The descriptor's link gives the file's present path, even when it was renamed after the
    // open.
    std::string path = linkTarget("/proc/self/fd/" + std::to_string(fd));
    // The kernel adds this to the path of an open file whose name is gone. Cut off, "/t/box/a.tmp
    // (deleted)" is still seen as a file of the folder, which matters because a cut may undo the
    // unlink.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    if (!S_ISREG(st.st_mode) || !nameIn(AT_FDCWD, path.c_str()))
        return pass();
    // Read before the call: bytes written while it runs are not taken as kept.
    const int readable = realOpen(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
    // Read through a second descriptor, since fd may be open for writing only and pread on it
    // would fail.
    std::string bytes = readable >= 0 ? readFd(readable) : std::string();
    if (readable >= 0)
        ::close(readable);
    const int result = pass();
    // Closing and storing must not change the errno the caller sees from the flush.
    const int error = errno;
    if (result == 0)
        r.files[id].durable = std::move(bytes);
    errno = error;
    return result;
}

// An open that may make a name.
template<typename Open>
int opened(int dirfd, const char *path, int flags, Open open)
{
    Recorder &r = recorder();
    // Without O_CREAT no name can appear, so such opens take no lock.
    if (!r.on || !(flags & O_CREAT))
        return open();
    const std::optional<std::string> name = nameIn(dirfd, path);
    if (!name)
        return open();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // O_CREAT on an existing file makes no name, so this is asked before the call, under the mutex
    // that keeps other recorded calls from making the name in between.
    const bool existed = idAt(pathOf(*name)).has_value();
    const int fd = open();
    struct stat st;
    // The identity comes from the new descriptor itself, not from a second look at the path.
    if (fd >= 0 && !existed && ::fstat(fd, &st) == 0)
        r.changes.push_back({NameChange::Create, *name, std::string(), idOf(st), Id()});
    return fd;
}

} // namespace

// The folder is set first because listFolder and pathOf read it, and recording is switched on
// last, when the starting state is complete. Calling it again drops the earlier record;
// skipFlushes stays as it was.
void start(const std::string &folder)
{
    Recorder &r = recorder();
    const std::lock_guard<std::mutex> lock(r.mutex);
    r.folder = folder;
    char resolved[PATH_MAX];
    r.realFolder = ::realpath(folder.c_str(), resolved) ? resolved : folder;
    r.folderId = idAt(folder, true).value_or(Id());
    r.durableNames = listFolder();
    r.changes.clear();
    r.files.clear();
    for (const auto &[name, id] : r.durableNames) {
        FileBytes &bytes = r.files[id];
        bytes.current = readPath(pathOf(name));
        bytes.durable = bytes.current;
    }
    r.on = true;
}

// What was recorded stays, but calls made from here on are no longer noted.
void stop()
{
    recorder().on = false;
}

void skipFlushes()
{
    recorder().skipFlushes = true;
}

// A count beyond the list applies all of it. From {a: 1} with Create b (file 2) and Rename b to a,
// count 0 gives {a: 1}, count 1 {a: 1, b: 2} and count 2 {a: 2}.
Names replay(const Names &durable, const std::vector<NameChange> &changes, size_t count)
{
    Names names = durable;
    for (size_t i = 0; i < count && i < changes.size(); ++i) {
        const NameChange &c = changes[i];
        switch (c.kind) {
        case NameChange::Create:
        case NameChange::Link:
            names[c.name] = c.file;
            break;
        case NameChange::Rename:
            // Erased before the new name is set, so a rename of a name to itself keeps it.
            names.erase(c.name);
            names[c.other] = c.file;
            break;
        case NameChange::Exchange:
            names[c.name] = c.otherFile;
            names[c.other] = c.file;
            break;
        case NameChange::Unlink:
            names.erase(c.name);
            break;
        }
    }
    return names;
}

Moment now()
{
    Recorder &r = recorder();
    // Held to the end, so that no recorded change comes between copying the list and listing the
    // folder.
    const std::lock_guard<std::mutex> lock(r.mutex);
    Moment m;
    m.durableNames = r.durableNames;
    m.changes = r.changes;
    m.currentNames = listFolder();
    // All changes applied to the durable names must give the folder as listed. A difference means
    // that something changed it without being recorded.
    const Names replayed = replay(m.durableNames, m.changes, m.changes.size());
    if (replayed != m.currentNames) {
        for (const auto &[name, id] : m.currentNames) {
            if (!replayed.count(name) || !(replayed.at(name) == id))
                m.inconsistency += "unrecorded: " + name + "; ";
        }
        // The loop above finds names that are new or lead to another file; this one finds those
        // the folder has lost.
        for (const auto &[name, id] : replayed) {
            if (!m.currentNames.count(name))
                m.inconsistency += "vanished: " + name + "; ";
        }
    }
    // Any prefix of the changes may survive, so files that were made and removed since the last
    // folder flush are needed too.
    std::set<Id> ids;
    for (const Names *names : {&m.durableNames, &m.currentNames}) {
        for (const auto &entry : *names)
            ids.insert(entry.second);
    }
    for (const NameChange &c : m.changes) {
        ids.insert(c.file);
        if (c.kind == NameChange::Exchange)
            ids.insert(c.otherFile);
    }
    // A file without an entry gets an empty one, whose missing durable says it was never flushed.
    for (const Id &id : ids)
        m.files[id] = r.files[id];
    // Files that still have a name are read afresh; the others keep what keepBytesOf stored.
    for (const auto &[name, id] : m.currentNames)
        m.files[id].current = readPath(pathOf(name));
    return m;
}

namespace {

// Either end may lie outside the folder. Identities and the bytes of a file about to lose its name
// are taken before the call, and a change is recorded only when it succeeds.
int renamed(int fromDir, const char *from, int toDir, const char *to, bool exchange, const std::function<int()> &call)
{
    Recorder &r = recorder();
    if (!r.on)
        return call();
    const std::optional<std::string> a = nameIn(fromDir, from), b = nameIn(toDir, to);
    if (!a && !b)
        return call();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const std::optional<Id> idA = a ? idAt(pathOf(*a)) : std::nullopt;
    const std::optional<Id> idB = b ? idAt(pathOf(*b)) : std::nullopt;
    // A plain rename takes the name from the file it replaces. Should the call fail, the kept
    // bytes do no harm, as now reads files that still have a name again.
    if (b && idB && !exchange)
        keepBytesOf(*b);
    if (a && !b)
        keepBytesOf(*a);
    const int result = call();
    if (result != 0)
        return result;
    // Seen from the folder, a plain rename within it is a Rename, one coming in makes a name and
    // one going out removes it.
    if (a && b && exchange)
        r.changes.push_back({NameChange::Exchange, *a, *b, idA.value_or(Id()), idB.value_or(Id())});
    else if (a && b)
        r.changes.push_back({NameChange::Rename, *a, *b, idA.value_or(Id()), Id()});
    else if (b)
        r.changes.push_back({NameChange::Create, *b, std::string(), idAt(pathOf(*b)).value_or(Id()), Id()});
    else
        r.changes.push_back({NameChange::Unlink, *a, std::string(), idA.value_or(Id()), Id()});
    return result;
}

// Only the new name decides whether to record, since a link leaves its source as it was.
int linked(int fromDir, const char *from, int toDir, const char *to, const std::function<int()> &call)
{
    Recorder &r = recorder();
    if (!r.on)
        return call();
    const std::optional<std::string> b = nameIn(toDir, to);
    if (!b)
        return call();
    const std::lock_guard<std::mutex> lock(r.mutex);
    const int result = call();
    if (result == 0) {
        // Asked of the new name after the call, which is right whether or not linkat followed a
        // symbolic link at the source.
        const std::optional<Id> id = idAt(pathOf(*b));
        const std::optional<std::string> a = nameIn(fromDir, from);
        r.changes.push_back({NameChange::Link, *b, a.value_or(std::string()), id.value_or(Id()), Id()});
    }
    return result;
}

int unlinked(int dirfd, const char *path, const std::function<int()> &call)
{
    Recorder &r = recorder();
    if (!r.on)
        return call();
    const std::optional<std::string> name = nameIn(dirfd, path);
    if (!name)
        return call();
    const std::lock_guard<std::mutex> lock(r.mutex);
    // Taken before the call, as afterwards the name leads nowhere.
    const std::optional<Id> id = idAt(pathOf(*name));
    if (id)
        keepBytesOf(*name);
    const int result = call();
    if (result == 0 && id)
        r.changes.push_back({NameChange::Unlink, *name, std::string(), *id, Id()});
    return result;
}

// Callers pass a mode only with these flags, and reading an argument that was not passed is
// undefined. O_TMPFILE is compared whole because it contains the bit of O_DIRECTORY, which alone
// brings no mode.
mode_t modeOf(int flags, va_list args)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode_t(va_arg(args, int)) : 0;
}

} // namespace
} // namespace CrashRecorder

using namespace CrashRecorder;

// Has the C library's name and linkage, so the program's own calls arrive here.
extern "C" int fsync(int fd)
{
    return flushed(fd, "fsync");
}

extern "C" int fdatasync(int fd)
{
    return flushed(fd, "fdatasync");
}

// The macro argument is both the name defined and the one looked up, so open64 goes on to open64.
// A mode of 0 is passed when the caller gave none, and the call ignores it then.
#define CRASHRECORDER_OPEN(function)                                                                                   \
    extern "C" int function(const char *path, int flags, ...)                                                          \
    {                                                                                                                  \
        static const OpenFunction next = real<OpenFunction>(#function);                                                \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        return opened(AT_FDCWD, path, flags, [&] { return next(path, flags, mode); });                                 \
    }
// As above, with relative paths taken from dirfd.
#define CRASHRECORDER_OPENAT(function)                                                                                 \
    extern "C" int function(int dirfd, const char *path, int flags, ...)                                               \
    {                                                                                                                  \
        static const OpenatFunction next = real<OpenatFunction>(#function);                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        const mode_t mode = modeOf(flags, args);                                                                       \
        va_end(args);                                                                                                  \
        return opened(dirfd, path, flags, [&] { return next(dirfd, path, flags, mode); });                             \
    }

CRASHRECORDER_OPEN(open)
CRASHRECORDER_OPEN(open64)
CRASHRECORDER_OPENAT(openat)
CRASHRECORDER_OPENAT(openat64)

extern "C" int rename(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("rename");
    return renamed(AT_FDCWD, from, AT_FDCWD, to, false, [&] { return next(from, to); });
}

extern "C" int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    static const auto next = real<int (*)(int, const char *, int, const char *)>("renameat");
    return renamed(fromDir, from, toDir, to, false, [&] { return next(fromDir, from, toDir, to); });
}

extern "C" int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    static const auto next = real<int (*)(int, const char *, int, const char *, unsigned int)>("renameat2");
    // The flags all go to the call; only RENAME_EXCHANGE changes what is recorded.
    return renamed(fromDir, from, toDir, to, (flags & RENAME_EXCHANGE) != 0,
                   [&] { return next(fromDir, from, toDir, to, flags); });
}

extern "C" int link(const char *from, const char *to)
{
    static const auto next = real<int (*)(const char *, const char *)>("link");
    return linked(AT_FDCWD, from, AT_FDCWD, to, [&] { return next(from, to); });
}

extern "C" int linkat(int fromDir, const char *from, int toDir, const char *to, int flags)
{
    static const auto next = real<int (*)(int, const char *, int, const char *, int)>("linkat");
    return linked(fromDir, from, toDir, to, [&] { return next(fromDir, from, toDir, to, flags); });
}

extern "C" int unlink(const char *path)
{
    static const auto next = real<int (*)(const char *)>("unlink");
    return unlinked(AT_FDCWD, path, [&] { return next(path); });
}

extern "C" int unlinkat(int dirfd, const char *path, int flags)
{
    static const auto next = real<int (*)(int, const char *, int)>("unlinkat");
    // This flag removes a directory instead of a file, and the call goes on unrecorded.
    if (flags & AT_REMOVEDIR)
        return next(dirfd, path, flags);
    return unlinked(dirfd, path, [&] { return next(dirfd, path, flags); });
}
