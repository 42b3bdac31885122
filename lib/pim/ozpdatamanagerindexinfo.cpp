/*
 * Checks an index file name with its search and sort expressions and appends them as one
 * fixed-size entry; rejected input is logged and leaves the list unchanged.
 */
#include <oz/ozpdatamanagerindexinfo.h>
#include "ozpimlogging_p.h"

#include <QDebug>

#include <cstring>

namespace OzPDtm {

namespace {

constexpr unsigned long maxExpression = sizeof(IndexInfoEntry::sortExp);
constexpr size_t maxName = sizeof(IndexInfoEntry::indexFileName) - 1;

} // namespace

void OzPDataManagerIndexInfo::addIndexInfo(const char *indexFileName, const char *searchExp, unsigned long searchLength,
                                           const char *sortExp, unsigned long sortLength)
{
    // Scanning at most maxName + 1 bytes detects an overlong name without reading further. A null
    // expression is accepted only with length 0.
    if (!indexFileName || strnlen(indexFileName, maxName + 1) > maxName || searchLength > maxExpression
        || sortLength > maxExpression || (searchLength > 0 && !searchExp) || (sortLength > 0 && !sortExp)) {
        qCWarning(lcOzPim, "too long indexFname or searchExp or sortExp");
        return;
    }
    IndexInfoEntry entry;
    // Zeroing first terminates the name, which is copied without its NUL.
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.indexFileName, indexFileName, strnlen(indexFileName, maxName));
    entry.searchLength = quint32(searchLength);
    entry.sortLength = quint32(sortLength);
    if (searchLength)
        std::memcpy(entry.searchExp, searchExp, searchLength);
    if (sortLength)
        std::memcpy(entry.sortExp, sortExp, sortLength);
    append(entry);
}

} // namespace OzPDtm
