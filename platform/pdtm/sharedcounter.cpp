#include "sharedcounter_p.h"

#include <ctime>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

namespace pdtm {

// The segment names the lock file it counts for: two files whose keys collide are told apart.
struct SharedCounter::Segment
{
    std::atomic<uint64_t> magic;
    std::atomic<uint64_t> dev;
    std::atomic<uint64_t> ino;
    std::atomic<uint64_t> counter;
};

namespace {

constexpr uint64_t kMagic = 0x4f5a50445443544eull; // "OZPDTCTN"
constexpr int kProbes = 4;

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

} // namespace

SharedCounter::~SharedCounter()
{
    detach(false);
}

bool SharedCounter::attach(int fd)
{
    if (m_value)
        return true;
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    const uint64_t dev = uint64_t(st.st_dev);
    const uint64_t ino = uint64_t(st.st_ino);
    for (int probe = 0; probe < kProbes; ++probe) {
        const int id = ::shmget(keyOf(dev, ino, probe), sizeof(Segment), IPC_CREAT | 0600);
        if (id < 0)
            continue;
        void *at = ::shmat(id, nullptr, 0);
        if (at == reinterpret_cast<void *>(-1))
            continue;
        auto *segment = static_cast<Segment *>(at);
        if (segment->magic.load(std::memory_order_acquire) != kMagic) {
            // A new segment (zeros). Whoever sets it up writes the same names; the counter starts
            // from the clock, past anything an earlier segment of the file counted to, so that a
            // value seen before never comes back.
            segment->dev.store(dev);
            segment->ino.store(ino);
            uint64_t zero = 0;
            segment->counter.compare_exchange_strong(zero, nowNanoseconds());
            segment->magic.store(kMagic, std::memory_order_release);
        }
        if (segment->dev.load() == dev && segment->ino.load() == ino) {
            m_segment = segment;
            m_id = id;
            m_value = &segment->counter;
            return true;
        }
        ::shmdt(at); // another file's: try the next key
    }
    return false;
}

void SharedCounter::detach(bool lastCheck)
{
    if (!m_segment)
        return;
    ::shmdt(m_segment);
    struct shmid_ds info;
    if (lastCheck && ::shmctl(m_id, IPC_STAT, &info) == 0 && info.shm_nattch == 0)
        ::shmctl(m_id, IPC_RMID, nullptr);
    m_segment = nullptr;
    m_value = nullptr;
    m_id = -1;
}

} // namespace pdtm
