#include "files_p.h"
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

// One more than the highest process id the kernel gives out, as the kernel that answers kill()
// tells it; where it cannot be read, the most it may be set to.
long pidLimit()
{
    constexpr long kMostPids = 4194304;
    const long limit = std::strtol(readPrefix("/proc/sys/kernel/pid_max", 15).c_str(), nullptr, 10);
    return limit > 0 && limit <= kMostPids ? limit : kMostPids;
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

// Whether a file begins with one of magics: read without following a link.
bool beginsWithOneOf(const std::string &path, const std::vector<std::string_view> &magics)
{
    const std::string first = readPrefix(path, 16, true);
    return std::any_of(magics.begin(), magics.end(), [&first](std::string_view magic) {
        return std::string_view(first).substr(0, magic.size()) == magic;
    });
}

// Whether name is an empty regular file made in the place of a store's file, or of one that does
// not exist: a writer killed between making it and its first write left it, and it holds nothing
// to lose. An empty one beside a user's file of that name is the user's.
bool emptyLeftover(int folderFd, const std::string &folder, const std::string &name,
                   const std::vector<std::string_view> &magics)
{
    struct stat st;
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return false;
    const std::string of = name.substr(0, name.rfind(".new"));
    struct stat original;
    if (::fstatat(folderFd, of.c_str(), &original, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    return beginsWithOneOf(folder + "/" + of, magics);
}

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
    // The path's bytes as they are: a name that is not UTF-8 must not become another name.
    OzPlatform::SafeFileWriter writer(QByteArray(path.data(), qsizetype(path.size())));
    // The library alone names its files: a link in the place of one is replaced, never written
    // through, and processes replacing one file at once each write a new file of their own.
    writer.setLinkInPlace(OzPlatform::ReplaceLink);
    writer.setNewFile(OzPlatform::SafeFileWriter::ProcessSuffix);
    writer.setDurability(flush == Flush::Now ? OzPlatform::SafeFileWriter::Durable
                                             : OzPlatform::SafeFileWriter::Rebuildable);
    if (!writer.open() || !writer.write(QByteArray::fromRawData(data.data(), qsizetype(data.size()))))
        return resultOf(writer.errorCode());
    if (const unsigned delay = testHooks().replaceDelayMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (beforeRename) {
        const QByteArray newFile = writer.nativeNewPath();
        if (const DtmResult r = beforeRename(std::string(newFile.constData(), size_t(newFile.size())))) {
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

DtmResult createFile(const std::string &path, const std::string &data, Flush flush,
                     const std::shared_ptr<FlushState> &box)
{
    // Written whole under a private name, then linked into place: link fails when the
    // name exists, so two creators never both succeed and nobody sees a partial file.
    // The private name is made here, exclusively: whatever stood there (a link planted to
    // redirect the write, the remains of a crashed creator) is removed, never written through.
    const std::string temp = path + ".new" + std::to_string(::getpid());
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == ENOENT ? DTM_ERR_ABSENT : errnoResult();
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
    ::close(fd);
    if (result == DTM_OK && ::link(temp.c_str(), path.c_str()) != 0)
        result = errno == EEXIST ? DTM_ERR_EXISTS : errnoResult();
    ::unlink(temp.c_str());
    // Only the file written here may stand at the path: one swapped in for the private name
    // before the link (a symbolic link, say) is taken out again.
    struct stat placed;
    if (result == DTM_OK
        && (::lstat(path.c_str(), &placed) != 0 || placed.st_ino != made.st_ino || placed.st_dev != made.st_dev)) {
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
    const pid_t self = ::getpid();
    long limit = 0; // read at the first name that looks like a leftover
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        const long long pid = leftoverPid(name);
        if (pid == 0)
            continue;
        // Above the limit kill() answers ESRCH too: such a name was never a process's.
        if (limit == 0)
            limit = pidLimit();
        if (pid >= limit)
            continue;
        // A process of another user lives too (EPERM); only one that is gone left this.
        const bool gone = pid == self || (::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
        if (gone && (beginsWithOneOf(folder + "/" + name, magics) || emptyLeftover(::dirfd(dir), folder, name, magics)))
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

bool lookAtFile(const std::string &path, bool withTimes, FileLook &out)
{
    struct statx sx;
    const unsigned mask = STATX_TYPE | STATX_INO | STATX_SIZE | (withTimes ? STATX_MTIME | STATX_CTIME : 0u);
    if (::statx(AT_FDCWD, path.c_str(), 0, mask, &sx) == 0) {
        out.size = sx.stx_size;
        out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
        out.inode = sx.stx_ino;
        out.modified = withTimes ? nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec) : 0;
        out.changed = withTimes ? nanoseconds(sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec) : 0;
        return true;
    }
    // A kernel or sandbox without statx: the plain look, times and all.
    struct stat st;
    if ((errno != ENOSYS && errno != EPERM) || ::stat(path.c_str(), &st) != 0)
        return false;
    out.size = uint64_t(st.st_size);
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.modified = nanoseconds(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    out.changed = nanoseconds(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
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
