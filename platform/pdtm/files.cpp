#include "files_p.h"

#include <qpe/safefile.h>

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pdtm {

namespace {

DtmResult errnoResult()
{
    return (errno == ENOSPC || errno == EDQUOT) ? DTM_ERR_NOSPACE : DTM_ERR_IO;
}

void syncFolder(const std::string &path)
{
    const int fd = ::open(folderOf(path).c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? DTM_ERR_ABSENT : DTM_ERR_IO;
    struct stat st;
    DtmResult result = DTM_OK;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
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

DtmResult replaceFile(const std::string &path, const std::string &data)
{
    OzPlatform::SafeFileWriter writer(QFile::decodeName(path.c_str()));
    if (!writer.open())
        return errnoResult();
    if (!writer.write(QByteArray::fromRawData(data.data(), qsizetype(data.size()))) || !writer.commit())
        return errnoResult();
    return DTM_OK;
}

DtmResult createFile(const std::string &path, const std::string &data)
{
    // Written whole under a private name, then linked into place: link fails when the
    // name exists, so two creators never both succeed and nobody sees a partial file.
    const std::string temp = path + ".new" + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == ENOENT ? DTM_ERR_ABSENT : errnoResult();
    DtmResult result = writeAt(fd, data.data(), data.size(), 0);
    if (result == DTM_OK && ::fsync(fd) != 0)
        result = errnoResult();
    ::close(fd);
    if (result == DTM_OK && ::link(temp.c_str(), path.c_str()) != 0)
        result = errno == EEXIST ? DTM_ERR_EXISTS : errnoResult();
    ::unlink(temp.c_str());
    if (result == DTM_OK)
        syncFolder(path);
    return result;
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
    if (::unlink(real.c_str()) != 0)
        return DTM_ERR_IO;
    if (named != real)
        ::unlink(named.c_str());
    return DTM_OK;
}

std::string readPrefix(const std::string &path, size_t size)
{
    std::string out(size, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
