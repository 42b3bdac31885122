#ifndef SYNCWATCH_H
#define SYNCWATCH_H

#include <cerrno>
#include <functional>
#include <string>

// The test program's own fsync and fdatasync. Every call, the library's thread's too, goes
// through them to the C library's (found with dlsym(RTLD_NEXT)); a test counts the calls made
// on a file and fails chosen ones as a medium that lost the write would, without reaching it.
// What a child process counts is its own: the counts live in each process's memory.
namespace SyncWatch {

enum class Call { Fsync = 1, Fdatasync = 2, Either = 3 };

// A file or folder by its device and inode.
struct File
{
    unsigned long device = 0;
    unsigned long inode = 0;
    bool operator==(const File &o) const { return device == o.device && inode == o.inode; }
};
// The file a path names (following links); an empty File when there is none.
File fileAt(const std::string &path);
// Any file: fail() on it takes the next calls of the kind on whatever file they are made.
File anyFile();

// Calls of the kind made on the file since the last reset(), failed ones included.
int calls(const File &file, Call call = Call::Either);
// The next times calls of the kind on the file fail with error, once after more have passed.
void fail(const File &file, Call call, int error = EIO, int times = 1, int after = 0);
// The next call of the kind on the file runs run first (in the thread that makes it), once.
void holdNext(const File &file, Call call, std::function<void()> run);
// Failures asked for by fail() and not taken yet.
int failuresLeft();
// Forgets every count and failure.
void reset();

} // namespace SyncWatch

#endif
