#include "sharedcounter_p.h"

#include "filelock_p.h"
#include "files_p.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

namespace pdtm {

// The segment names the box file it counts for: the device and inode tell apart two files whose
// keys collide, the path lets a sweep find the file again. Its creator writes the names before
// the magic, and nobody changes them after.
struct CounterSegment
{
    std::atomic<uint64_t> magic;
    uint64_t dev;
    uint64_t ino;
    std::atomic<uint64_t> counter;
    char path[4096];
};

namespace {

constexpr uint64_t kMagic = 0x3654435444505a4full; // "OZPDTCT6"
constexpr int kProbes = 4;

// Keyed by the box file's device and inode, as the file is one whatever path reaches it (a bind
// mount, a hard link) and two files at one path (a box replaced, another mount namespace) are two. The
// probes only get round keys that other programs' segments or colliding files hold.
key_t keyOf(uint64_t dev, uint64_t ino, int probe)
{
    uint64_t h = dev * 0x9E3779B97F4A7C15ull ^ ino * 0xC2B2AE3D27D4EB4Full ^ uint64_t(probe) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    const key_t key = key_t(h & 0x7FFFFFFF);
    return key == IPC_PRIVATE ? 1 : key;
}

uint64_t nowNanoseconds()
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

CounterSegment *attachSegment(int id)
{
    void *at = ::shmat(id, nullptr, 0);
    return at == reinterpret_cast<void *>(-1) ? nullptr : static_cast<CounterSegment *>(at);
}

// The names of a counter that is set up; false for one that is not (yet).
bool namesOf(const CounterSegment &segment, SharedCounter::File &file)
{
    if (segment.magic.load(std::memory_order_acquire) != kMagic)
        return false;
    const size_t length = ::strnlen(segment.path, sizeof segment.path);
    if (length == sizeof segment.path)
        return false;
    file = {segment.dev, segment.ino, std::string(segment.path, length)};
    return true;
}

bool sameFile(const struct stat &st, const SharedCounter::File &file)
{
    return uint64_t(st.st_dev) == file.dev && uint64_t(st.st_ino) == file.ino;
}

// Whether the path is known to name the box file no more (removed, or replaced by another file).
// Nobody can then be attaching the counter through the path. One holding the old file open still
// can, but an attacher alone on such a counter takes it for a leftover and makes another (see
// judge), so that a sweep removing it at that moment parts nobody.
bool pathLost(const SharedCounter::File &file)
{
    struct stat st;
    if (::lstat(file.path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return !sameFile(st, file);
}

bool processGone(pid_t pid)
{
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

void removeIfUnattached(int id)
{
    struct shmid_ds info;
    if (::shmctl(id, IPC_STAT, &info) == 0 && info.shm_nattch == 0)
        ::shmctl(id, IPC_RMID, nullptr);
}

// The counter at id with its names, as the kernel lists it; none when it is not named.
std::optional<SharedCounter::Listed> named(int id, const struct shmid_ds &info)
{
    const CounterSegment *segment = attachSegment(id);
    if (!segment)
        return std::nullopt;
    SharedCounter::Listed listed{id, {}, static_cast<unsigned long>(info.shm_nattch)};
    const bool isNamed = namesOf(*segment, listed.file);
    ::shmdt(segment);
    return isNamed ? std::optional<SharedCounter::Listed>(listed) : std::nullopt;
}

// Removes a counter nobody has attached when nobody can be attaching it either: everyone attaches
// under the box file's lock, here taken exclusively without waiting; or the file is lost.
void removeIfLeft(int id, const SharedCounter::File &file)
{
    if (pathLost(file)) {
        removeIfUnattached(id);
        return;
    }
    int fd = -1;
    if (openRegular(file.path, O_RDWR, &fd) != DTM_OK)
        return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && sameFile(st, file) && lockByte(fd, LockByte::Box, true, false))
        removeIfUnattached(id);
    ::close(fd); // lets go of the lock
}

// What processes that ended without detaching left behind (killed, say): every counter of the
// user that nobody holds. Once a process, at its first attach; the box files it holds itself are
// not taken, so their counters stay for it to find.
// Until the next sweep (or the box's next close) there stay: the counters of processes that ended
// without detaching, and one whose last user detached while another process looked at it (a
// sweep reading its names, a process whose key collides), taking it for a user. A process killed
// between making a segment and naming it leaves one no sweep can tell from another program's: the
// next attacher of that box file removes it, or it stays until the machine restarts.
void sweepOncePerProcess()
{
    static std::atomic<pid_t> sweptBy{0};
    const pid_t self = ::getpid();
    if (sweptBy.exchange(self) == self)
        return;
    for (const SharedCounter::Listed &listed : SharedCounter::unattached())
        removeIfLeft(listed.id, listed.file);
}

// Whether a segment can name the box file by its path.
bool nameable(const std::string &path)
{
    return !path.empty() && path[0] == '/' && path.size() < sizeof(CounterSegment::path);
}

enum class Judged { Ours, Other, Leftover };

// What the segment attached here from one of the file's keys is to the file: its counter, another
// file's, or a leftover nobody will use, which this process is alone on: ours by its numbers but
// lost from its path (a reused inode, a box file moved or removed after its last user died), or
// one whose creator died before naming it (its creator's pid, as this process's namespace tells
// it: one it cannot tell, 0, is taken for a living one). A counter lost from its path that others
// hold is still theirs and ours (the box file moved while in use).
Judged judge(int id, const CounterSegment &segment, const SharedCounter::File &file)
{
    SharedCounter::File named;
    const bool isNamed = namesOf(segment, named);
    if (isNamed && (named.dev != file.dev || named.ino != file.ino))
        return Judged::Other;
    if (isNamed && !pathLost(named))
        return Judged::Ours;
    struct shmid_ds info;
    const bool alone = ::shmctl(id, IPC_STAT, &info) == 0 && info.shm_nattch == 1;
    if (isNamed)
        return alone ? Judged::Leftover : Judged::Ours;
    return alone && info.shm_segsz == sizeof(CounterSegment) && processGone(info.shm_cpid) ? Judged::Leftover
                                                                                          : Judged::Other;
}

} // namespace

SharedCounter::~SharedCounter()
{
    detach(-1);
}

bool SharedCounter::attach(const File &file)
{
    if (m_value)
        return true;
    if (!nameable(file.path))
        return false;
    sweepOncePerProcess();
    // The file's counter wherever it is among its keys before a new one at the first free key:
    // a key before it may have come free since it was made.
    return find(file) || create(file);
}

bool SharedCounter::find(const File &file)
{
    for (int probe = 0; probe < kProbes; ++probe) {
        const int id = ::shmget(keyOf(file.dev, file.ino, probe), sizeof(CounterSegment), 0);
        CounterSegment *segment = id < 0 ? nullptr : attachSegment(id);
        if (!segment)
            continue;
        const Judged judged = judge(id, *segment, file);
        if (judged == Judged::Ours) {
            use(id, segment, file);
            return true;
        }
        ::shmdt(segment);
        if (judged == Judged::Leftover)
            removeIfUnattached(id);
    }
    return false;
}

bool SharedCounter::create(const File &file)
{
    for (int probe = 0; probe < kProbes; ++probe) {
        const int id = ::shmget(keyOf(file.dev, file.ino, probe), sizeof(CounterSegment), IPC_CREAT | IPC_EXCL | 0600);
        if (id < 0)
            continue; // another file's counter has the key
        CounterSegment *segment = attachSegment(id);
        if (!segment) {
            ::shmctl(id, IPC_RMID, nullptr);
            continue;
        }
        segment->dev = file.dev;
        segment->ino = file.ino;
        std::memcpy(segment->path, file.path.c_str(), file.path.size() + 1);
        // From the clock: past anything an earlier counter of the file counted to, so that a value
        // seen before never comes back.
        segment->counter.store(nowNanoseconds());
        segment->magic.store(kMagic, std::memory_order_release);
        use(id, segment, file);
        return true;
    }
    return false;
}

void SharedCounter::use(int id, CounterSegment *segment, const File &file)
{
    m_segment = segment;
    m_id = id;
    m_file = file;
    m_value = &segment->counter;
}

void SharedCounter::detach(int lockFd)
{
    if (!m_segment)
        return;
    ::shmdt(m_segment);
    // Holding the box file's lock alone, nobody can be attaching the counter: it may go with us.
    if (lockFd < 0)
        removeIfLeft(m_id, m_file);
    else if (lockByte(lockFd, LockByte::Box, true, false))
        removeIfUnattached(m_id);
    m_segment = nullptr;
    m_value = nullptr;
    m_id = -1;
}

std::vector<SharedCounter::Listed> SharedCounter::unattached()
{
    std::vector<Listed> found;
    struct shm_info table;
    const int last = ::shmctl(0, SHM_INFO, reinterpret_cast<struct shmid_ds *>(&table));
    for (int index = 0; index <= last; ++index) {
        struct shmid_ds info;
        const int id = ::shmctl(index, SHM_STAT, &info);
        if (id < 0 || info.shm_perm.uid != ::geteuid() || info.shm_segsz != sizeof(CounterSegment)
            || (info.shm_perm.mode & SHM_DEST) || info.shm_nattch > 0)
            continue;
        if (std::optional<Listed> listed = named(id, info))
            found.push_back(*listed);
    }
    return found;
}

std::vector<SharedCounter::Listed> SharedCounter::of(uint64_t dev, uint64_t ino)
{
    std::vector<Listed> found;
    for (int probe = 0; probe < kProbes; ++probe) {
        const int id = ::shmget(keyOf(dev, ino, probe), 0, 0);
        struct shmid_ds info;
        if (id < 0 || ::shmctl(id, IPC_STAT, &info) != 0 || info.shm_segsz != sizeof(CounterSegment))
            continue;
        if (std::optional<Listed> listed = named(id, info); listed && listed->file.dev == dev && listed->file.ino == ino)
            found.push_back(*listed);
    }
    return found;
}

} // namespace pdtm
