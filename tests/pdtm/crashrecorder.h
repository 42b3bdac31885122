#ifndef CRASHRECORDER_H
#define CRASHRECORDER_H

#include <map>
#include <optional>
#include <string>
#include <vector>

// What the file system has been told to keep, for one folder: the test program's own fsync,
// fdatasync, open (with O_CREAT), rename, renameat, renameat2, link, linkat, unlink and unlinkat
// note, for the files and names of the folder, what a power cut could not take any more. Every
// call goes on to the C library's (found with dlsym(RTLD_NEXT)). The recording lives in the
// process's memory: a forked child records its own, from what it was born with.
//
// The model: a file's bytes at its last successful fsync or fdatasync are on the medium (read
// before the call is made, so a write racing with it is never counted as kept); a file never
// flushed holds nothing for sure. The folder's names at its last fsync are kept, and the name
// changes made since reach the medium in the order they were made, any prefix of them.
namespace CrashRecorder {

// A file by its device and inode.
struct Id
{
    unsigned long device = 0;
    unsigned long inode = 0;
    bool operator<(const Id &o) const { return device != o.device ? device < o.device : inode < o.inode; }
    bool operator==(const Id &o) const { return device == o.device && inode == o.inode; }
};

// A change of the folder's names, with the files it involves as they were when it was made.
struct NameChange
{
    enum Kind { Create, Link, Rename, Exchange, Unlink } kind;
    std::string name;  // the name made or removed (Create, Link, Unlink), renamed from, or swapped
    std::string other; // the name a rename went to, the one swapped with, a link's source
    Id file;           // the file that name (or, for Rename and Exchange, the first name) named
    Id otherFile;      // for Exchange: the file the other name named
};

using Names = std::map<std::string, Id>;

struct FileBytes
{
    std::optional<std::string> durable; // at the last flush; none: never flushed
    std::string current;                // now, or when it lost its last name in the folder
};

// The folder at one moment, as a cut then would find it.
struct Moment
{
    Names durableNames;               // at the folder's last fsync (or when recording began)
    std::vector<NameChange> changes;  // made since, in order
    Names currentNames;               // the folder as it lists now
    std::map<Id, FileBytes> files;    // every file the names above name
    std::string inconsistency;        // non-empty when the changes do not lead to currentNames
};

// Begins recording folder (a real path): its names and files as they are count as kept.
void start(const std::string &folder);
void stop();
// Makes fsync and fdatasync succeed at once without reaching the medium (still recorded): no
// real cut takes these files, and the disk's cost is not the library's.
void skipFlushes();
// The folder now. Flushes by other threads wait until it is taken.
Moment now();

// The names after the first count changes of a moment.
Names replay(const Names &durable, const std::vector<NameChange> &changes, size_t count);

} // namespace CrashRecorder

#endif
