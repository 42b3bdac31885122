#include "files_p.h"
#include "filelock_p.h"
#include "flusher_p.h"
#include "testhooks_p.h"

#include <qpe/ozplatform.h>
#include <qpe/safefile.h>

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace pdtm {

namespace {

DtmResult resultOf(int error)
{
    return (error == ENOSPC || error == EDQUOT) ? DTM_ERR_NOSPACE : DTM_ERR_IO;
}

DtmResult errnoResult()
{
    return resultOf(errno);
}

// Flushes the folder naming path, so that a file made or renamed in it keeps its name.
DtmResult syncFolder(const std::string &path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0)
        return errnoResult();
    const DtmResult result = syncFile(fd);
    ::close(fd);
    return result;
}

// One more than the highest process id the kernel gives out; where it cannot be read, the most
// it may be set to.
long pidLimit()
{
    constexpr long kMostPids = 4194304;
    const long limit = std::strtol(readPrefix("/proc/sys/kernel/pid_max", 15).c_str(), nullptr, 10);
    return limit > 0 && limit <= kMostPids ? limit : kMostPids;
}

// Whether two looks are at one file.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process a leftover's name ends in: the digits after ".new", written as the library writes
// a process id; 0 when name is not "<name>.new<pid>".
long long leftoverPid(const std::string &name)
{
    const size_t suffix = name.rfind(".new");
    if (suffix == std::string::npos || suffix == 0)
        return 0;
    const std::string digits = name.substr(suffix + 4);
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long long pid = std::strtoll(digits.c_str(), nullptr, 10);
    return pid > 0 && std::to_string(pid) == digits ? pid : 0;
}

// Whether the file open at fd begins with one of magics.
bool beginsWithOneOf(int fd, const std::vector<std::string_view> &magics)
{
    char bytes[16];
    const ssize_t n = ::pread(fd, bytes, sizeof bytes, 0);
    const std::string_view first(bytes, n > 0 ? size_t(n) : 0);
    return std::any_of(magics.begin(), magics.end(),
                       [first](std::string_view magic) { return first.substr(0, magic.size()) == magic; });
}

// Whether a file of size bytes named name is an empty one made in the place of a store's file, or
// of one that does not exist: a writer killed between making it and its first write left it, and
// it holds nothing to lose. An empty one beside a user's file of that name is the user's.
bool emptyLeftover(int folderFd, const std::string &folder, const std::string &name, uint64_t size,
                   const std::vector<std::string_view> &magics)
{
    if (size != 0)
        return false;
    const std::string of = name.substr(0, name.rfind(".new"));
    struct stat original;
    if (::fstatat(folderFd, of.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    int fd = -1;
    if (openRegular(folder + "/" + of, O_RDONLY, &fd, true) != DTM_OK)
        return false;
    const bool stores = beginsWithOneOf(fd, magics);
    ::close(fd);
    return stores;
}

// Removes name from the folder when it is a temporary file of the store whose maker is gone: its
// maker's lock can be had without waiting, and it is taken while the file is removed, so that a
// maker that made it just now and locks it next finds it gone and makes another.
void removeIfLeft(int folderFd, const std::string &folder, const std::string &name,
                  const std::vector<std::string_view> &magics)
{
    int fd = -1;
    if (openRegular(folder + "/" + name, O_RDWR, &fd, true) != DTM_OK)
        return;
    struct stat held;
    struct stat named;
    if (lockByte(fd, LockByte::Maker, true, false) && ::fstat(fd, &held) == 0
        && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)
        && (beginsWithOneOf(fd, magics) || emptyLeftover(folderFd, folder, name, uint64_t(held.st_size), magics)))
        ::unlinkat(folderFd, name.c_str(), 0);
    ::close(fd); // lets go of the lock
}

// The lock the maker of a temporary file holds on it while it lives (LockByte::Maker): a sweep
// takes only a file whose lock it can have (removeIfLeft).
class MakerLock
{
public:
    MakerLock() = default;
    ~MakerLock() { release(); }
    MakerLock(const MakerLock &) = delete;
    MakerLock &operator=(const MakerLock &) = delete;

    // Locks the file just made at path, through fd (open for writing) or, when -1, a descriptor
    // of its own. DTM_ERR_ABSENT when path names it no more: a sweep took it in the moment before
    // the lock, and the maker makes it again.
    DtmResult take(const std::string &path, int fd = -1)
    {
        release();
        if (fd < 0) {
            if (const DtmResult r = openRegular(path, O_RDWR, &m_own, true))
                return r;
            fd = m_own;
        }
        if (!lockByte(fd, LockByte::Maker, true, true))
            return DTM_ERR_IO;
        struct stat held;
        struct stat named;
        if (::fstat(fd, &held) != 0)
            return errnoResult();
        if (::lstat(path.c_str(), &named) != 0 || !sameFile(held, named))
            return DTM_ERR_ABSENT;
        return DTM_OK;
    }

private:
    void release()
    {
        if (m_own >= 0)
            ::close(m_own);
        m_own = -1;
    }

    int m_own = -1;
};

// Temporary files made again after a sweep took them in the moment before their lock, one after
// the other, before the write is given up: only sweeps without pause take more.
constexpr int kMostMakes = 100;

// The flusher's share of a file written with Flush::Soon: the file and the folder that names it.
void flushFileSoon(const std::string &path, const std::shared_ptr<FlushState> &box)
{
    flushSoon(path, false, box);
    flushSoon(folderOf(path), true, box);
}

} // namespace

DtmResult syncData(int fd)
{
    return ::fdatasync(fd) != 0 ? errnoResult() : DTM_OK;
}

DtmResult syncFile(int fd)
{
    return ::fsync(fd) != 0 ? errnoResult() : DTM_OK;
}

DtmResult openRegular(const std::string &path, int flags, int *fd, bool nofollow, mode_t mode)
{
    const int f = OzPlatform::openRegularFile(path.c_str(), flags | (nofollow ? O_NOFOLLOW : 0), mode);
    if (f < 0) {
        if (errno == ENOENT)
            return DTM_ERR_ABSENT;
        return (errno == EINVAL || errno == ELOOP || errno == ENXIO || errno == EISDIR) ? DTM_ERR_NOTBOX : DTM_ERR_IO;
    }
    *fd = f;
    return DTM_OK;
}

DtmResult openWritable(const std::string &path, int *fd, bool *writable)
{
    DtmResult r = openRegular(path, O_RDWR, fd);
    const bool readOnly = r == DTM_ERR_IO && (errno == EACCES || errno == EROFS || errno == EPERM);
    if (readOnly)
        r = openRegular(path, O_RDONLY, fd);
    if (writable)
        *writable = !readOnly;
    return r;
}

DtmResult writeAt(int fd, const void *data, size_t size, uint64_t offset)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return errnoResult();
        }
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return DTM_OK;
}

Descriptor::~Descriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool readAt(int fd, void *data, size_t size, uint64_t offset)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

DtmResult readWholeFile(const std::string &path, size_t maxSize, std::string &out)
{
    int fd = -1;
    if (const DtmResult r = openRegular(path, O_RDONLY, &fd))
        return r;
    struct stat st;
    DtmResult result = DTM_OK;
    if (::fstat(fd, &st) != 0) {
        result = DTM_ERR_IO;
    } else if (uint64_t(st.st_size) > maxSize) {
        result = DTM_ERR_DAMAGED;
    } else {
        out.resize(size_t(st.st_size));
        if (!readAt(fd, out.data(), out.size(), 0))
            result = DTM_ERR_DAMAGED;
    }
    ::close(fd);
    return result;
}

DtmResult replaceFile(const std::string &path, const std::string &data, Flush flush,
                      const std::shared_ptr<FlushState> &box, const BeforeRename &beforeRename, bool *placed)
{
    if (placed)
        *placed = false;
    for (int makes = 0; makes < kMostMakes; ++makes) {
        // The path's bytes as they are: a name that is not UTF-8 must not become another name.
        OzPlatform::SafeFileWriter writer(QByteArray(path.data(), qsizetype(path.size())));
        // The library alone names its files: a link in the place of one is replaced, never
        // written through, and processes replacing one file at once each write a new file of
        // their own.
        writer.setLinkInPlace(OzPlatform::ReplaceLink);
        writer.setNewFile(OzPlatform::SafeFileWriter::ProcessSuffix);
        writer.setDurability(flush == Flush::Now ? OzPlatform::SafeFileWriter::Durable
                                                 : OzPlatform::SafeFileWriter::Rebuildable);
        if (!writer.open())
            return resultOf(writer.errorCode());
        const QByteArray nativeNew = writer.nativeNewPath();
        const std::string newFile(nativeNew.constData(), size_t(nativeNew.size()));
        MakerLock maker;
        const DtmResult locked = maker.take(newFile);
        if (locked == DTM_ERR_ABSENT) {
            writer.cancel();
            continue;
        }
        if (locked != DTM_OK) {
            writer.cancel();
            return locked;
        }
        if (!writer.write(QByteArray::fromRawData(data.data(), qsizetype(data.size()))))
            return resultOf(writer.errorCode());
        if (const unsigned delay = testHooks().replaceDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        if (testHooks().atNewCopy)
            testHooks().atNewCopy();
        if (beforeRename) {
            if (const DtmResult r = beforeRename(newFile)) {
                writer.cancel();
                return r;
            }
        }
        // The writer flushes the new file, and its folder after the rename.
        const bool committed = writer.commit();
        if (placed)
            *placed = writer.isPlaced();
        if (!committed)
            return resultOf(writer.errorCode());
        if (flush == Flush::Soon)
            flushFileSoon(path, box);
        testHooks().flushedWrites += flush == Flush::Now;
        return DTM_OK;
    }
    return DTM_ERR_IO;
}

DtmResult createFile(const std::string &path, const std::string &data, Flush flush,
                     const std::shared_ptr<FlushState> &box)
{
    // Written whole under a private name, then linked into place: link fails when the
    // name exists, so two creators never both succeed and nobody sees a partial file.
    // The private name is made here, exclusively: whatever stood there (a link planted to
    // redirect the write, the remains of a crashed creator) is removed, never written through.
    const std::string temp = path + ".new" + std::to_string(::getpid());
    int fd = -1;
    MakerLock maker;
    for (int makes = 0; fd < 0; ++makes) {
        ::unlink(temp.c_str());
        fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            return errno == ENOENT ? DTM_ERR_ABSENT : errnoResult();
        const DtmResult locked = maker.take(temp, fd);
        if (locked == DTM_OK)
            break;
        ::close(fd);
        fd = -1;
        if (locked != DTM_ERR_ABSENT || makes + 1 == kMostMakes)
            return locked == DTM_ERR_ABSENT ? DTM_ERR_IO : locked;
    }
    if (testHooks().killAtCreation)
        ::raise(SIGKILL);
    DtmResult result = writeAt(fd, data.data(), data.size(), 0);
    if (result == DTM_OK && flush == Flush::Now) {
        ++testHooks().flushedWrites;
        result = syncFile(fd);
    }
    struct stat made;
    if (result == DTM_OK && ::fstat(fd, &made) != 0)
        result = errnoResult();
    if (result == DTM_OK && ::link(temp.c_str(), path.c_str()) != 0)
        result = errno == EEXIST ? DTM_ERR_EXISTS : errnoResult();
    ::unlink(temp.c_str());
    ::close(fd); // its lock kept the temporary name from a sweep until here
    // Only the file written here may stand at the path: one swapped in for the private name
    // before the link (a symbolic link, say) is taken out again.
    struct stat placed;
    if (result == DTM_OK
        && (::lstat(path.c_str(), &placed) != 0 || !sameFile(placed, made))) {
        ::unlink(path.c_str());
        result = DTM_ERR_IO;
    }
    if (result == DTM_OK) {
        namesChanged();
        if (flush == Flush::Now)
            result = syncFolder(path);
        else if (flush == Flush::Soon)
            flushFileSoon(path, box);
    }
    return result;
}

void removeLeftovers(const std::string &folder, const std::vector<std::string_view> &magics)
{
    DIR *const dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    long limit = 0; // read at the first name that looks like a leftover
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long long pid = leftoverPid(name);
        if (pid == 0)
            continue;
        // A number no process is given was never written by the library (a date, say): the
        // name is the user's. Otherwise the pid tells nothing: its maker may live in another pid
        // namespace, and the maker's lock tells.
        if (limit == 0)
            limit = pidLimit();
        if (pid < limit)
            removeIfLeft(::dirfd(dir), folder, name, magics);
    }
    ::closedir(dir);
}

bool lookAtFile(const std::string &path, bool withTimes, FileLook &out)
{
    struct statx sx;
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | (withTimes ? STATX_MTIME | STATX_CTIME : 0u);
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, mask, &sx) == 0) {
        out.size = sx.stx_size;
        out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        out.inode = sx.stx_ino;
        out.modified = withTimes ? nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec) : 0;
        out.changed = withTimes ? nanoseconds(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec) : 0;
        out.regular = S_ISREG(sx.stx_mode);
        out.link = S_ISLNK(sx.stx_mode);
        return true;
    }
    // A kernel or sandbox without statx: the plain look, times and all.
    struct stat st;
    if ((errno != ENOSYS && errno != EPERM) || ::lstat(path.c_str(), &st) != 0)
        return false;
    out.size = uint64_t(st.st_size);
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.modified = nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.changed = nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
    out.regular = S_ISREG(st.st_mode);
    out.link = S_ISLNK(st.st_mode);
    return true;
}

bool fileExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string followLink(const std::string &path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char real[PATH_MAX];
    if (!::realpath(path.c_str(), real) || !fileExists(real))
        return path;
    return real;
}

DtmResult removeWithLink(const std::string &named, const std::string &real)
{
    namesChanged();
    if (::unlink(real.c_str()) != 0)
        return DTM_ERR_IO;
    if (named != real)
        ::unlink(named.c_str());
    return DTM_OK;
}

std::string readPrefix(const std::string &path, size_t size, bool nofollow)
{
    std::string out(size, '\0');
    int fd = -1;
    openRegular(path, O_RDONLY, &fd, nofollow);
    const ssize_t n = fd < 0 ? 0 : ::pread(fd, out.data(), size, 0);
    if (fd >= 0)
        ::close(fd);
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool makeFolders(const std::string &path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) == 0)
        return !path.empty() && S_ISDIR(st.st_mode);
    const std::string parent = folderOf(path);
    if (parent != path && !makeFolders(parent))
        return false;
    return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

} // namespace pdtm
