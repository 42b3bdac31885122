#include "oz/fepconf.h"

#include <qpe/ozplatform.h>

#include <QFile>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int itemSize = 4;
constexpr int fileSize = FepConf::itemCount * itemSize;
using FileBytes = std::array<char, fileSize>;

bool isItemIndex(int index)
{
    return index >= 0 && index < FepConf::itemCount;
}

// Closes its descriptor unless released.
class FileHandle
{
public:
    explicit FileHandle(int fd)
        : m_fd(fd)
    {
    }
    ~FileHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closing also releases the lock; its result tells whether the data reached the file.
    bool close()
    {
        return ::close(release()) == 0;
    }

private:
    int m_fd;
};

// Opens the mode file as a regular file, ENOENT when there is none; a pipe or a device under its
// name is refused rather than waited on. Its owner never changes: a root process that reads a
// user's modes leaves them the user's. Without a home folder there is no place for the file and
// none is made anywhere else: ENOTDIR, which no caller takes for a file that is merely missing.
int openModeFile(int flags)
{
    const QString path = FepConf::fepModeConfigFileName();
    if (path.isNull()) {
        errno = ENOTDIR;
        return -1;
    }
    return OzPlatform::openRegularFile(path, flags);
}

bool lockFile(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// Reads up to the file's 64 bytes from the current position into items; complete items only.
bool readItems(int fd, int *items)
{
    FileBytes bytes{};
    int length = 0;
    while (length < fileSize) {
        const ssize_t count = ::read(fd, bytes.data() + length, size_t(fileSize - length));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            break;
        length += int(count);
    }
    for (int i = 0; i < length / itemSize; ++i)
        items[i] = qFromLittleEndian<qint32>(bytes.data() + i * itemSize);
    return true;
}

// Writes all of size bytes at offset, or at the current position when offset is negative.
bool writeBytes(int fd, const char *data, int size, off_t offset)
{
    int written = 0;
    while (written < size) {
        const ssize_t count = offset < 0 ? ::write(fd, data + written, size_t(size - written))
                                         : ::pwrite(fd, data + written, size_t(size - written), offset + written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += int(count);
    }
    return true;
}

bool writeItems(int fd, const int *items, off_t offset)
{
    FileBytes bytes;
    for (int i = 0; i < FepConf::itemCount; ++i)
        qToLittleEndian<qint32>(items[i], bytes.data() + i * itemSize);
    return writeBytes(fd, bytes.data(), fileSize, offset);
}

bool writeItem(int fd, int index, int value)
{
    char bytes[itemSize];
    qToLittleEndian<qint32>(value, bytes);
    return writeBytes(fd, bytes, itemSize, off_t(index) * itemSize);
}

// A new, empty mode file, exclusively locked. EEXIST when something already stands under the
// name, such as a file another process made since this one found none: that file is never
// truncated or overwritten with defaults.
int createModeFile()
{
    FileHandle file(openModeFile(O_RDWR | O_CREAT | O_EXCL));
    if (!file.isOpen() || !lockFile(file.fd(), LOCK_EX))
        return -1;
    // Another process may have opened the new file before the lock was taken and written it.
    struct stat status;
    if (::fstat(file.fd(), &status) != 0 || status.st_size > 0) {
        errno = EEXIST;
        return -1;
    }
    return file.release();
}

// The mode file opened with flags and exclusively locked, made when there is none; *created
// tells that it is new and empty. -1 on failure.
int lockModeFileForChange(int flags, bool *created)
{
    // The file can come and go between the two opens; a few rounds settle it.
    for (int round = 0; round < 3; ++round) {
        FileHandle file(openModeFile(flags));
        if (file.isOpen()) {
            *created = false;
            return lockFile(file.fd(), LOCK_EX) ? file.release() : -1;
        }
        if (errno != ENOENT)
            return -1;
        const int made = createModeFile();
        if (made >= 0) {
            *created = true;
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

enum class ReadResult { Read, Missing, Failed };

ReadResult readModeFile(int *items)
{
    FileHandle file(openModeFile(O_RDONLY));
    if (!file.isOpen())
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    if (!lockFile(file.fd(), LOCK_SH) || !readItems(file.fd(), items))
        return ReadResult::Failed;
    return ReadResult::Read;
}

} // namespace

QString FepConf::fepModeConfigFileName()
{
    const QByteArray home = qgetenv("HOME");
    if (home.isEmpty())
        return QString();
    return QFile::decodeName(home) + QLatin1String("/Settings/fepmode.ja.conf");
}

void FepConf::setConfigDefault(int *items)
{
    if (!items)
        return;
    for (int i = 0; i < itemCount; ++i)
        items[i] = 0;
    items[1] = 130;
    items[3] = 130;
}

bool FepConf::readFepModeConfigFile(int *items)
{
    return items && readModeFile(items) == ReadResult::Read;
}

bool FepConf::writeFepModeConfigFile(const int *items)
{
    if (!items)
        return false;
    bool created = false;
    FileHandle file(lockModeFileForChange(O_WRONLY, &created));
    if (!file.isOpen())
        return false;
    const bool written = writeItems(file.fd(), items, 0);
    return file.close() && written;
}

bool FepConf::readFepModeConfigFileItem(int index, int *value)
{
    if (!isItemIndex(index) || !value)
        return false;
    int items[itemCount];
    setConfigDefault(items);
    switch (readModeFile(items)) {
    case ReadResult::Read:
        *value = items[index];
        return true;
    case ReadResult::Missing: {
        bool created = false;
        FileHandle file(lockModeFileForChange(O_RDWR, &created));
        if (!file.isOpen())
            break;
        // Made by another process since it was missed: its modes are the ones to read.
        if (!created) {
            if (!readItems(file.fd(), items))
                break;
            *value = items[index];
            return true;
        }
        writeItems(file.fd(), items, 0);
        break;
    }
    case ReadResult::Failed:
        // An unreadable file may still hold the user's modes: never reset it.
        break;
    }
    *value = 0;
    return false;
}

bool FepConf::writeFepModeConfigFileItem(int index, int value)
{
    if (!isItemIndex(index))
        return false;
    bool created = false;
    FileHandle file(lockModeFileForChange(O_WRONLY, &created));
    if (!file.isOpen())
        return false;
    bool written;
    if (created) {
        int items[itemCount];
        setConfigDefault(items);
        items[index] = value;
        written = writeItems(file.fd(), items, 0);
    } else {
        written = writeItem(file.fd(), index, value);
    }
    return file.close() && written;
}

bool FepConf::toggleFepModeConfigFileItem(int index)
{
    if (!isItemIndex(index))
        return false;
    int items[itemCount];
    setConfigDefault(items);
    bool created = false;
    FileHandle file(lockModeFileForChange(O_RDWR, &created));
    if (!file.isOpen() || !readItems(file.fd(), items))
        return false;
    items[index] = items[index] == 0 ? 1 : 0;
    const bool written = writeItems(file.fd(), items, 0);
    return file.close() && written;
}

int FepConf::readLockOpenFepModeConfigFile(int *items)
{
    if (!items)
        return -1;
    setConfigDefault(items);
    bool created = false;
    FileHandle file(lockModeFileForChange(O_RDWR, &created));
    if (!file.isOpen() || !readItems(file.fd(), items) || ::lseek(file.fd(), 0, SEEK_SET) != 0)
        return -1;
    return file.release();
}

bool FepConf::writeUnLockCloseFepModeConfigFile(int handle, const int *items)
{
    if (handle < 0)
        return false;
    FileHandle file(handle);
    const bool written = items && writeItems(file.fd(), items, -1);
    return file.close() && written;
}

void FepConf::unlockCloseFepModeConfigFile(int handle)
{
    if (handle >= 0)
        ::close(handle);
}
