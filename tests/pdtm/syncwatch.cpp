/*
 * Replaces the C library's two sync calls in the test process and decides, call by call, whether
 * each goes on to the real function. A call first runs a matching held function, is then counted
 * under its file's device and inode, and last either takes a requested failure or is passed on.
 * Counts, failures and held functions sit in one process-wide object behind a mutex; a forked
 * child gets its own copy. A test therefore sets up failures and holds before the calls they are
 * meant for, and reset() drops what is left.
 */
#include "syncwatch.h"

#include <array>
#include <dlfcn.h>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

using SyncFunction = int (*)(int);

// after counts down the matching calls let through first, then times counts down the ones failed;
// the entry is erased when times reaches 0.
struct Failure
{
    SyncWatch::File file;
    SyncWatch::Call call;
    int error;
    int times;
    int after;
};

struct Held
{
    SyncWatch::File file;
    SyncWatch::Call call;
    std::function<void()> run;
};

struct Watch
{
    std::mutex mutex;
    std::map<std::pair<unsigned long, unsigned long>, std::array<int, 2>> counts; // by file: fsync, fdatasync
    std::vector<Failure> failures;
    std::vector<Held> held;
};

// Made anew in a forked child: a thread of the parent may have held the mutex.
void remakeInChild();

Watch &watch()
{
    // Never deleted, so a sync made while static objects are being destroyed still finds it. The
    // static initialiser also registers the fork handler just once.
    static Watch *const instance = [] {
        ::pthread_atfork(nullptr, nullptr, remakeInChild);
        return new Watch;
    }();
    return *instance;
}

void remakeInChild()
{
    // The inherited mutex is overwritten, not unlocked: its owner may not exist in the child.
    // Counts, failures and holds stay as they were copied.
    new (&watch().mutex) std::mutex;
}

bool matches(SyncWatch::Call wanted, SyncWatch::Call call)
{
    // Either has both bits: 3 & 2 is 2, so it matches Fdatasync, while 1 & 2 is 0.
    return (int(wanted) & int(call)) != 0;
}

// Runs what a test holds the call with, outside the watch's mutex.
void runHeld(const SyncWatch::File &file, SyncWatch::Call call)
{
    // The function is moved out and its entry erased before it runs, so it may sync the same file
    // or call into SyncWatch without a deadlock or being run again.
    std::function<void()> run;
    {
        Watch &w = watch();
        const std::lock_guard<std::mutex> lock(w.mutex);
        for (auto it = w.held.begin(); it != w.held.end(); ++it) {
            if (it->file == file && matches(it->call, call)) {
                run = std::move(it->run);
                w.held.erase(it);
                break;
            }
        }
    }
    if (run)
        run();
}

// Counts the call; true with errno set when a failure asked for takes it.
bool counted(int fd, SyncWatch::Call call)
{
    struct stat st;
    // A descriptor that cannot be examined is not counted; the real call then reports the error.
    if (::fstat(fd, &st) != 0)
        return false;
    const SyncWatch::File file{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
    runHeld(file, call);
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    ++w.counts[{file.device, file.inode}][call == SyncWatch::Call::Fsync ? 0 : 1];
    for (auto it = w.failures.begin(); it != w.failures.end(); ++it) {
        if (!(it->file == file || it->file == SyncWatch::anyFile()) || !matches(it->call, call))
            continue;
        // The first matching entry alone decides. With after 2 and times 1, two calls pass and the
        // third fails.
        if (it->after > 0) {
            --it->after;
            return false;
        }
        errno = it->error;
        if (--it->times == 0)
            w.failures.erase(it);
        return true;
    }
    return false;
}

// The C library's own function.
int passOn(SyncWatch::Call call, int fd)
{
    static const SyncFunction fsyncOf = reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, "fsync"));
    static const SyncFunction fdatasyncOf = reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, "fdatasync"));
    const SyncFunction real = call == SyncWatch::Call::Fsync ? fsyncOf : fdatasyncOf;
    if (!real) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd);
}

} // namespace

extern "C" int fsync(int fd)
{
    return counted(fd, SyncWatch::Call::Fsync) ? -1 : passOn(SyncWatch::Call::Fsync, fd);
}

extern "C" int fdatasync(int fd)
{
    return counted(fd, SyncWatch::Call::Fdatasync) ? -1 : passOn(SyncWatch::Call::Fdatasync, fd);
}

namespace SyncWatch {

File fileAt(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return File();
    return File{static_cast<unsigned long>(st.st_dev), static_cast<unsigned long>(st.st_ino)};
}

File anyFile()
{
    return File{~0ul, ~0ul};
}

int calls(const File &file, Call call)
{
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    const auto it = w.counts.find({file.device, file.inode});
    if (it == w.counts.end())
        return 0;
    return (matches(call, Call::Fsync) ? it->second[0] : 0) + (matches(call, Call::Fdatasync) ? it->second[1] : 0);
}

void fail(const File &file, Call call, int error, int times, int after)
{
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    w.failures.push_back(Failure{file, call, error, times, after});
}

void holdNext(const File &file, Call call, std::function<void()> run)
{
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    w.held.push_back(Held{file, call, std::move(run)});
}

int failuresLeft()
{
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    int left = 0;
    for (const Failure &f : w.failures)
        left += f.times;
    return left;
}

void reset()
{
    Watch &w = watch();
    const std::lock_guard<std::mutex> lock(w.mutex);
    w.counts.clear();
    w.failures.clear();
    w.held.clear();
}

} // namespace SyncWatch
