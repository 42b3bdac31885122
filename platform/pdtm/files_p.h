#ifndef PDTM_FILES_P_H
#define PDTM_FILES_P_H

#include "pdtm/pdtm.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pdtm {

// A descriptor closed with its last owner: the parts of a file read when first asked for share
// the file they were found in.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor();
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};
using SharedFile = std::shared_ptr<const Descriptor>;

// File helpers of the stored formats. Results are library codes.

// Opens a regular file without following a final symbolic link when nofollow is set. A FIFO,
// device or folder at the path is refused without blocking (DTM_ERR_NOTBOX); the result is
// DTM_OK, DTM_ERR_ABSENT or DTM_ERR_IO otherwise, and *fd is set only on success.
DtmResult openRegular(const std::string &path, int flags, int *fd, bool nofollow = false, mode_t mode = 0644);
// Opens a regular file (openRegular) for reading and writing where this process may write it,
// else for reading alone (a read-only medium, a file it may only read); writable tells which.
DtmResult openWritable(const std::string &path, int *fd, bool *writable = nullptr);
// Writes all of data at offset (pwrite); DTM_ERR_NOSPACE or DTM_ERR_IO on failure.
DtmResult writeAt(int fd, const void *data, size_t size, uint64_t offset);
// Reads exactly size bytes at offset; false on a short read.
bool readAt(int fd, void *data, size_t size, uint64_t offset);
// Reads a whole file of at most maxSize bytes.
DtmResult readWholeFile(const std::string &path, size_t maxSize, std::string &out);
// Flushes a file's data (fdatasync), or all of it (fsync), to the medium; DTM_ERR_NOSPACE or
// DTM_ERR_IO when it fails. Every flush of the store but the safe writer's goes through these,
// the flusher thread's too, and a failure is returned or kept, never dropped.
DtmResult syncData(int fd);
DtmResult syncFile(int fd);
// When a written file reaches the medium. Now: before the call returns (the new file is flushed
// before it is renamed into place, and the rename after). Soon: the flusher's thread flushes the
// file and its folder within kFlushDelayMs, as it does the boxes' appends; a power cut meanwhile
// may leave the file empty or the one before; a failure of those flushes is kept on the box given
// (FlushState), the file's. Never: a cache of other files, made again when it is missing or
// unreadable.
enum class Flush { Now, Soon, Never };

class FlushState;

// Replaces a file through "<path>.new<pid>", which its maker's lock keeps from a sweep of
// leftovers (removeLeftovers) while it is written, and rename. A link at the path is replaced itself,
// what it names never written; a FIFO, device, socket or folder there fails the call. With
// Flush::Now a failed flush of its folder is returned, the file being in place; placed, when
// given, tells whether the new file is there. beforeRename, when given, is told the new file's
// name once it is written; a failure it returns keeps the old file.
using BeforeRename = std::function<DtmResult(const std::string &newFile)>;
DtmResult replaceFile(const std::string &path, const std::string &data, Flush flush = Flush::Now,
                      const std::shared_ptr<FlushState> &box = nullptr, const BeforeRename &beforeRename = {},
                      bool *placed = nullptr);
// Creates a file that must not exist yet, whole or not at all, through "<path>.new<pid>" (its
// maker's lock held as replaceFile's is);
// DTM_ERR_EXISTS when it exists. With Flush::Now a failed flush of its folder is returned, the
// file being made.
DtmResult createFile(const std::string &path, const std::string &data, Flush flush = Flush::Now,
                     const std::shared_ptr<FlushState> &box = nullptr);
// Removes what writers that are gone left in folder: each regular file "<name>.new<pid>" whose
// pid the kernel may give a process, whose maker's lock (held while it makes the file, in any pid
// namespace) can be had without waiting, and whose first bytes are one of magics (the store's own
// files), or that is empty where <name> is a store's file or none (a writer killed before its
// first write). Nothing else is touched: not a user's file so named, nor a link, never followed.
void removeLeftovers(const std::string &folder, const std::vector<std::string_view> &magics);
bool fileExists(const std::string &path);

// A time of seconds and nanoseconds as nanoseconds.
inline int64_t nanoseconds(int64_t seconds, int64_t fraction)
{
    return seconds * 1000000000 + fraction;
}

// What a look at a file by its path tells; the times are 0 when they were not asked for.
struct FileLook
{
    uint64_t size = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t modified = 0; // nanoseconds
    int64_t changed = 0;
    bool regular = false;
    bool link = false; // a symbolic link, not followed
};
// Looks at what a path names, a final symbolic link itself (no look follows one, so that a link
// put at a box's name never passes for the box); false with errno set when it cannot.
// Asking for the times makes the file system stamp the file's next change with a finer time,
// which costs that change more.
bool lookAtFile(const std::string &path, bool withTimes, FileLook &out);
// The library made or removed a file: names (and the links among them) are resolved afresh.
void namesChanged();
// The file a symbolic link names when the link reaches an existing regular file, else path:
// one box or index has one name, whatever link it was reached through.
std::string followLink(const std::string &path);
// Removes the file real and, when the caller named it through a link (named), that link too:
// the name deleted then names nothing, and can be created anew.
DtmResult removeWithLink(const std::string &named, const std::string &real);
// The first size bytes of a regular file (fewer when it is shorter, none when unreadable), not
// read through a final symbolic link when nofollow is set.
std::string readPrefix(const std::string &path, size_t size, bool nofollow = false);
std::string folderOf(const std::string &path);
std::string baseNameOf(const std::string &path);
// Makes a folder and its parents.
bool makeFolders(const std::string &path);

} // namespace pdtm

#endif
