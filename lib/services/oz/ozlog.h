#ifndef OZ_OZLOG_H
#define OZ_OZLOG_H

#include <oz/ozglobal.h>

#include <memory>

class OzLogPrivate;

// A process-wide log level with a printf-style print, and a scoped object that for its
// lifetime changes the level, silences standard error or sends it into a ring of ten log
// files. Objects restore what they changed when destroyed, in reverse order of construction.
class OZ_EXPORT OzLog
{
public:
    enum LogMode : int {
        // Nothing changes.
        KeepAll = -1,
        // The level becomes -1 and standard error goes to "/dev/null".
        Silent = -2,
        // The level becomes the constructor's level.
        SetLevel = 0,
        // Bits that may be combined: standard error into the next file of the ring, Qt's
        // messages to standard error (no handler), standard output to standard error.
        ToFile = 1,
        QtToStderr = 2,
        StdoutToStderr = 4,
    };

    // name: the ring's base name (the program's path when null). A name without a leading "/"
    // is placed in the user's own log folder "/tmp/oz-log-<uid>" (made with mode 0700, and
    // refused when it is not a folder of the user's alone). A negative level keeps the present one.
    explicit OzLog(LogMode mode, const char *name = nullptr, int level = -1);
    ~OzLog();
    OzLog(const OzLog &) = delete;
    OzLog &operator=(const OzLog &) = delete;

    // Prints the text and a line break on standard error when level <= Level.
    static void putf(int level, const char *format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    // The process-wide level; -1 at start, so only messages of level -1 or lower appear.
    static int Level;

private:
    std::unique_ptr<OzLogPrivate> d;
};

#endif
