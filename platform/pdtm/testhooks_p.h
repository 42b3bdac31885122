#ifndef PDTM_TESTHOOKS_P_H
#define PDTM_TESTHOOKS_P_H

#include "pdtm/pdtm.h"

#include <cstdint>
#include <functional>

namespace pdtm {

// What the library's own tests count and break inside it; nothing else sets or reads these.
struct TestHooks
{
    uint64_t cardReads = 0;    // card records read from a box file
    uint64_t fullReplays = 0;  // box files replayed from their first record
    uint64_t indexRebuilds = 0; // index orders made by reading and sorting the cards
    uint64_t categoryBuilds = 0; // category indexes made by reading every card
    uint64_t cardsLookedAt = 0;  // cards an index call looked into: sort keys made, cards placed in category sets
    uint64_t orderPagesRead = 0; // pages of a stored order's card ids read from index files
    uint64_t copyPagesRead = 0;  // pages of a stored copy of the sorted item read
    uint64_t flushedWrites = 0;  // files written whole and flushed before the call returned
    int failApplies = 0;       // the next so many records appended are refused by the state
    int passApplies = 0;       // ... once so many more have been taken
    uint64_t locksTaken = 0;   // box locks taken (a nested call's not counted)
    unsigned lockDelayUs = 0;  // every lock of a file waits so long before its system call (a slow one)
    unsigned lockWaitMs = 5000; // a call gives up waiting for other processes' locks after so long (busy)
    unsigned replaceDelayMs = 0; // a file replaced waits so long after writing its new copy, before the rename
    std::function<void()> atNewCopy; // ... and then runs this (the copy made and locked), when set
    bool killAtCreation = false; // a file created kills its process between its open and first write
    // The library's thread runs this before it flushes a box file's data, holding no lock (a
    // medium that takes its time), when set.
    std::function<void()> beforeThreadSync;
};

TestHooks &testHooks();

} // namespace pdtm

// Makes the named call (e.g. "_CardCopy") return code for its next times calls (times < 0:
// until cleared). Calls that return a handle, pointer or number return their failure value.
// For the library's own tests and those of its users, which link its internal target.
void DtmTestForceResult(const char *function, DtmResult code, int times);
void DtmTestClearForcedResults();

#endif
