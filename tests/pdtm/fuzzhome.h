#ifndef PDTM_FUZZHOME_H
#define PDTM_FUZZHOME_H

#include <pdtm/pdtm.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

// A home of the fuzzer's own (in memory where /dev/shm is there), removed at the exit, with the
// record store set up in it; returns the store's folder ("F0:").
inline std::string makeFuzzHome(const std::string &name)
{
    static std::string home;
    std::string memory = "/dev/shm/" + name + "XXXXXX";
    std::string disk = "/tmp/" + name + "XXXXXX";
    const char *made = ::mkdtemp(memory.data());
    if (!made)
        made = ::mkdtemp(disk.data());
    if (!made)
        std::abort();
    home = made;
    ::setenv("HOME", made, 1);
    std::atexit([] {
        std::error_code error;
        std::filesystem::remove_all(home, error);
    });
    CheckFINFO();
    return home + "/Applications/dtm";
}

#endif
