// Language, paths, file names, the packed time and the test hook.
#include "api_p.h"
#include "testhooks_p.h"
#include "files_p.h"

#include <cstring>

using namespace pdtm;

namespace {

// Copies s with its terminator into a buffer of size bytes; false when it does not fit.
bool copyOut(char *out, size_t size, const std::string &s)
{
    // The terminator needs a byte too, so a buffer of 256 takes at most 255 characters. On refusal
    // the buffer stays untouched.
    if (!out || s.size() >= size)
        return false;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return true;
}

constexpr size_t kPathBuffer = 256;

} // namespace

extern "C" {

DtmResult DtmSetLanguage(const char *language)
{
    PDTM_ENTRY("DtmSetLanguage");
    if (!language)
        return DTM_ERR_PARAM;
    // Eight bytes at most are kept; a longer name is cut, not refused.
    Library::instance().language.assign(language, strnlen(language, 8));
    return DTM_OK;
}

int CheckFINFO(void)
{
    PDTM_ENTRY("CheckFINFO");
    return makeFolders(builtinFolder()) ? DTM_OK : DTM_ERR_IO;
}

// Returns a pointer into the caller's own string, valid only as long as that is. Null when nothing
// follows the last slash or the bare "F0:" prefix.
char *DtmGetBaseNamePtr(const char *path)
{
    if (!path)
        return nullptr;
    const size_t length = strnlen(path, kPathBuffer);
    // Checked before strrchr, which would run on past a string with no terminator within the
    // limit.
    if (length >= kPathBuffer)
        return nullptr;
    const char *base = std::strrchr(path, '/');
    base = base ? base + 1 : (std::strncmp(path, "F0:", 3) == 0 ? path + 3 : path);
    return *base ? const_cast<char *>(base) : nullptr;
}

// Packs 40 bits, the lowest two left zero. A field too large loses its high bits instead of
// failing. For example 2024-03-05 14:30:15 gives the bytes 7E 83 2B 9E 3C.
void qqsettime(void *t5, int year, int month, int day, int hour, int minute, int second)
{
    if (!t5)
        return;
    // Fields from the most significant bit down, so that byte order is time order.
    const uint64_t v = (uint64_t(year & 0xFFF) << 28) | (uint64_t(month & 0xF) << 24) | (uint64_t(day & 0x1F) << 19)
        | (uint64_t(hour & 0x1F) << 14) | (uint64_t(minute & 0x3F) << 8) | (uint64_t(second & 0x3F) << 2);
    auto *p = static_cast<unsigned char *>(t5);
    for (int i = 0; i < 5; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * (4 - i)));
}

void qqgettime(const void *t5, int *year, int *month, int *day, int *hour, int *minute, int *second, int)
{
    if (!t5)
        return;
    const auto *p = static_cast<const unsigned char *>(t5);
    uint64_t v = 0;
    for (int i = 0; i < 5; ++i)
        v = (v << 8) | p[i];
    // Narrowing to int drops only bits above those each mask keeps.
    const int fields[6] = {int(v >> 28) & 0xFFF, int(v >> 24) & 0xF, int(v >> 19) & 0x1F,
                           int(v >> 14) & 0x1F, int(v >> 8) & 0x3F, int(v >> 2) & 0x3F};
    int *outs[6] = {year, month, day, hour, minute, second};
    for (int i = 0; i < 6; ++i) {
        if (outs[i])
            *outs[i] = fields[i];
    }
}

int FileGetRealPath(char *out, const char *name)
{
    PDTM_ENTRY("FileGetRealPath");
    // The caller's own name is kept (a link stays a link): callers build sibling names from it.
    std::string real;
    if (const DtmResult r = resolveName(name, real))
        return r;
    return copyOut(out, kPathBuffer, real) ? DTM_OK : DTM_ERR_PARAM;
}

// On input name holds the stem, on success the file name without its folder; it must have room for
// 256 bytes. Stem "CARD" with ext "dtm" tries CARD0.dtm, then CARD1.dtm. No file is created.
int GetNewFileName(const char *dir, char *name, const char *ext, int stemLength, int)
{
    PDTM_GUARD();
    // Success is 1 here and failure 0, so a forced code becomes 0; PDTM_ENTRY would return the
    // code itself.
    if (Library::instance().forced("GetNewFileName") || !dir || !name || !ext || stemLength < 0)
        return 0;
    const size_t dirLength = strnlen(dir, kPathBuffer);
    if (dirLength >= kPathBuffer)
        return 0; // refused, never cut
    std::string folder(dir, dirLength);
    if (folder.compare(0, 3, "F0:") == 0)
        folder = builtinFolder() + "/" + folder.substr(3);
    // An empty folder gets no slash, which would turn a relative name into one at the root.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    const std::string stem(name, strnlen(name, size_t(stemLength)));
    const std::string suffix(ext, strnlen(ext, 16));
    for (int counter = 0; counter < 100000; ++counter) {
        const std::string candidate = stem + std::to_string(counter) + "." + suffix;
        const std::string path = folder + candidate;
        if (path.size() >= 4096 || candidate.size() >= kPathBuffer)
            return 0;
        // A name whose ".new" sibling exists counts as taken too.
        if (!fileExists(path) && !fileExists(path + ".new"))
            return copyOut(name, kPathBuffer, candidate) ? 1 : 0;
    }
    return 0;
}

int GetBuiltinStorageDtmPath(char *out)
{
    PDTM_ENTRY("GetBuiltinStorageDtmPath");
    return copyOut(out, kPathBuffer, builtinFolder()) ? DTM_OK : DTM_ERR_PARAM;
}

int GetExternalStorageDtmPath(char *out)
{
    PDTM_ENTRY("GetExternalStorageDtmPath");
    // The limit is 64 here, not kPathBuffer; the path needs 18 bytes, so only a null buffer fails.
    return copyOut(out, 64, "/Applications/dtm") ? DTM_OK : DTM_ERR_PARAM;
}

} // extern "C"

// The name must match the string the entry point passes to forced(). A null name changes nothing.
void DtmTestForceResult(const char *function, DtmResult code, int times)
{
    PDTM_GUARD();
    if (function)
        Library::instance().force(function, code, times);
}

void DtmTestClearForcedResults()
{
    PDTM_GUARD();
    Library::instance().clearForced();
}
