/*
 * Selects which dictionary file, alone or with a patch file, a handle will search, and opens and
 * closes those files. ZipInit allocates the handle, and chooseAndOpen then checks the five
 * candidate paths, leaving a status and the first 16 header bytes of readable ones in the handle.
 * From these it fills nine slots, one per pairing of dictionary and patch, with a version and a
 * priority. verchk_withPatch must adjust both arrays before latestVersion picks the winner. ZipFin
 * relies on the opened flags set here to release the files and the handle.
 */
#include "ydic_p.h"

#include <qpe/ozplatform.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" {
const char Path_cfsh_dic[] = "/mnt/sd/QtPalmtop/etc/yubin02.dat";
const char Path_cfsh_pch[] = "/mnt/sd/QtPalmtop/etc/yubin02.dat";
const char Path_hfsh_dic[] = "/mnt/cf/QtPalmtop/etc/yubin02.dat";
const char Path_hfsh_pch[] = "/mnt/cf/QtPalmtop/etc/yubin02.dat";
const char Path_hrom_dic[] = "/home/QtPalmtop/etc/yubin02.dat";
}

namespace OzPostal {

namespace {

enum Candidate { SdDictionary, SdPatch, CfDictionary, CfPatch, InternalDictionary, CandidateCount };
// Absent has to stay 0: the zeroed handle starts with it, and chooseAndOpen takes a nonzero status
// to mean that something stands at the path.
enum Status : unsigned char { Absent = 0, Valid = 1, ReadFailed = 0xFF, WrongKind = 0xFE, WrongLength = 0xFD,
                              CloseFailed = 0xFC };
enum : unsigned char { TypeDictionary = 2, TypePatch = 3 };
enum { SlotCount = 9 };

const char *const candidatePaths[CandidateCount] = {Path_cfsh_dic, Path_cfsh_pch, Path_hfsh_dic, Path_hfsh_pch,
                                                    Path_hrom_dic};

// Opens a candidate for binary reading only when it is a regular file: a FIFO or a device at a
// card's dictionary path would hold the lookup in open() for ever. *foreign (when asked) tells that
// something other than a file stands there, so that it counts as unreadable, like a folder.
FILE *openCandidate(const char *path, bool *foreign = nullptr)
{
    const int fd = OzPlatform::openRegularFile(path, O_RDONLY);
    // errno is read straight after the open, before another call can change it.
    if (foreign)
        *foreign = fd < 0 && errno == EINVAL;
    if (fd < 0)
        return nullptr;
    FILE *file = fdopen(fd, "rb");
    // A failed fdopen leaves the descriptor open, so it is closed here.
    if (!file)
        close(fd);
    return file;
}

bool isPatchCandidate(int number) { return number == SdPatch || number == CfPatch; }

// A slot pairs a dictionary (slot / 3) with no patch, the SD patch or the CF patch (slot % 3).
int slotDictionary(int slot) { return (slot / 3) * 2; }
// Slot 7, for example, is dictionary 7 / 3 * 2 = 4 (InternalDictionary) with remainder 1, the SD
// patch; -1 stands for no patch.
int slotPatch(int slot) { return slot % 3 == 0 ? -1 : slot % 3 == 1 ? SdPatch : CfPatch; }

// The sections a search reads at fixed sizes lie inside the file, so a damaged file is passed over
// at selection instead of failing every search.
bool sectionsFit(FILE *file, bool patch, quint64 fileSize)
{
    HeaderWords words;
    // header_Read fills words, so it must succeed before the offsets below are used.
    if (fileSize < HeaderSize || header_Read(file, &words) != 1)
        return false;
    if (!inFile(words.level1Offset, Level1Size, fileSize) || words.level2Base >= fileSize
        || words.recordBase >= fileSize)
        return false;
    // The address index, as the address search reads it (24-bit fields).
    const quint32 addressIndex = be24(words.head + 41);
    const quint32 addressLength = be24(words.head + 45);
    if (addressLength % 6 != 0 || addressLength > 10240 || !inFile(addressIndex, addressLength, fileSize)
        || be24(words.head + 49) > fileSize)
        return false;
    // A patch needs whole entries in its patch table and has no area index to check, so it is done
    // here.
    if (patch) {
        return words.patchTableLength % PatchEntrySize == 0
               && inFile(words.patchTableOffset, words.patchTableLength, fileSize);
    }
    unsigned char areaIndex[AreaIndexSize];
    if (words.areaIndexLength != AreaIndexSize || numsch_1idxRead(file, words, areaIndex) != 1)
        return false;
    // The 16-bit value at byte 200 follows the entries of areas 0 to 99 and is the total number of
    // runs, which gives the table's length.
    return inFile(words.runTableOffset, quint64(be16(areaIndex + 200)) * RunSize, fileSize);
}

// Returns the candidate's status. The header bytes stay in the handle, since version selection
// reads bytes 4, 5 and 15 from them later.
unsigned char checkOpened(FILE *file, int number, ydic_info *handle, const char *path)
{
    unsigned char *header = handle->headers[number];
    // The file's size is not known to be right yet, so the limit passed is the largest possible
    // and a short file shows up as a failed read.
    if (!readAt(file, 0, header, 16, std::numeric_limits<quint64>::max()))
        return ReadFailed;
    // A card's dictionary and patch candidates share one path, so this type byte decides which of
    // the two the file can be valid for.
    const unsigned char type = isPatchCandidate(number) ? TypePatch : TypeDictionary;
    if (header[0] != 0xFF || header[1] != 0x00 || header[2] != 0x28 || header[3] != type)
        return WrongKind;
    unsigned char length[4];
    if (!readAt(file, 96, length, sizeof length, std::numeric_limits<quint64>::max()))
        return ReadFailed;
    struct stat info;
    if (stat(path, &info) != 0 || info.st_size < 0)
        return ReadFailed;
    // The length stored in the header must equal the real size, so a truncated or extended copy is
    // rejected.
    if (quint64(info.st_size) != be32(length))
        return WrongLength;
    return sectionsFit(file, type == TypePatch, quint64(info.st_size)) ? Valid : WrongKind;
}

} // namespace

} // namespace OzPostal

// The outcome goes into handle->status; the return value is 0 in every case. A number out of range
// leaves the handle untouched.
extern "C" int check_fileStatus(int number, ydic_info *handle, const char *path)
{
    using namespace OzPostal;
    if (number < 0 || number >= CandidateCount)
        return 0;
    bool foreign = false;
    FILE *file = openCandidate(path, &foreign);
    if (!file) {
        handle->status[number] = foreign ? ReadFailed : Absent;
        return 0;
    }
    handle->status[number] = checkOpened(file, number, handle, path);
    // A failed close overrides even Valid, so the candidate is not used.
    if (fclose(file) != 0)
        handle->status[number] = CloseFailed;
    return 0;
}

// Moves a dictionary's version to its patched slots where a patch fits. Header byte 4 of a patch
// must equal the dictionary's version, and byte 5 becomes the version of the pair. With an
// internal dictionary of version 3 and an SD patch holding 3 and 4, version[7] becomes 4 and
// version[6] becomes 0.
extern "C" int verchk_withPatch(ydic_info *handle, unsigned char version[9], unsigned char priority[9])
{
    using namespace OzPostal;
    // A patch of version 0 is never used, like a dictionary of version 0.
    const auto usable = [handle](int number) {
        return handle->status[number] == Valid && handle->headers[number][5] >= 1;
    };
    const bool sd = usable(SdPatch);
    const bool cf = usable(CfPatch);
    const unsigned char *sdHeader = handle->headers[SdPatch];
    const unsigned char *cfHeader = handle->headers[CfPatch];
    // For two patches alike in bytes 4 and 5, a higher byte 15 on CF swaps the ranks: with the
    // starting priorities, slots 1 and 2 go from 6 and 5 to 5 and 6. When byte 15 is equal, SD
    // stays ahead.
    if (sd && cf && sdHeader[4] == cfHeader[4] && sdHeader[5] == cfHeader[5] && sdHeader[15] < cfHeader[15]) {
        for (int slot : {2, 5, 8})
            ++priority[slot];
        for (int slot : {1, 4, 7})
            --priority[slot];
    }
    for (int bare : {0, 3, 6}) {
        if (version[bare] == 0)
            continue;
        bool matched = false;
        if (sd && version[bare] == sdHeader[4]) {
            version[bare + 1] = sdHeader[5];
            matched = true;
        }
        if (cf && version[bare] == cfHeader[4]) {
            version[bare + 2] = cfHeader[5];
            matched = true;
        }
        // Clearing the bare slot keeps the dictionary from being chosen without its matching
        // patch. This waits until both patches have been compared, as both tests need the old
        // version.
        if (matched)
            version[bare] = 0;
    }
    return 1;
}

// The highest version wins and priority settles ties; version 0 marks a slot that cannot be used.
// Returns -1 when no slot qualifies.
extern "C" int latestVersion(const unsigned char version[9], const unsigned char priority[9])
{
    using namespace OzPostal;
    int chosen = -1;
    for (int slot = 0; slot < SlotCount; ++slot) {
        if (version[slot] < 1)
            continue;
        if (chosen < 0 || version[slot] > version[chosen]
            || (version[slot] == version[chosen] && priority[slot] > priority[chosen]))
            chosen = slot;
    }
    return chosen;
}

namespace OzPostal {

namespace {

int chooseAndOpen(ydic_info *handle)
{
    QByteArray paths[CandidateCount];
    for (int number = 0; number < CandidateCount; ++number) {
        paths[number] = devicePath(candidatePaths[number]);
        check_fileStatus(number, handle, paths[number].constData());
    }
    unsigned char version[SlotCount] = {};
    // Bare dictionaries rank 9, 8 and 7 for SD, CF and internal, above every patched pair. At
    // equal versions a bare dictionary therefore beats a patched one, and SD beats CF.
    unsigned char priority[SlotCount] = {9, 6, 5, 8, 4, 3, 7, 2, 1};
    for (int bare : {0, 3, 6}) {
        const int dictionary = slotDictionary(bare);
        if (handle->status[dictionary] == Valid)
            version[bare] = handle->headers[dictionary][5];
    }
    // With no usable dictionary, -2 means nothing was found at any path, while -4 means something
    // was there but could not be used.
    if (!version[0] && !version[3] && !version[6]) {
        if (handle->status[SdDictionary] || handle->status[CfDictionary])
            return -4;
        return handle->status[InternalDictionary] == Absent ? -2 : -4;
    }
    verchk_withPatch(handle, version, priority);
    const int slot = latestVersion(version, priority);
    if (slot < 0)
        return -4;

    // The chosen files passed their check a moment ago; one that has gone since counts as unreadable.
    const int dictionary = slotDictionary(slot);
    handle->mainFile = openCandidate(paths[dictionary].constData());
    if (!handle->mainFile)
        return -2;
    handle->opened[dictionary] = 1;
    const int patch = slotPatch(slot);
    if (patch < 0)
        return 1;
    handle->patchFile = openCandidate(paths[patch].constData());
    if (!handle->patchFile) {
        // The dictionary is closed and its flag and pointer are cleared, so that ZipFin does not
        // close it a second time.
        fclose(handle->mainFile);
        handle->mainFile = nullptr;
        handle->opened[dictionary] = 0;
        return -2;
    }
    handle->opened[patch] = 1;
    handle->patchInUse = 1;
    return 2;
}

} // namespace

} // namespace OzPostal

// The handle is stored before the files are chosen, so after -2 or -4 the caller still owns one
// and must pass it to ZipFin. After -3 nothing was stored. Success is 1 for a dictionary alone and
// 2 with a patch.
extern "C" int ZipInit(ydic_info **handle)
{
    if (!handle)
        return -3;
    // Zeroed memory matters: ZipFin tests the pointers and flags even when selection stopped
    // early.
    auto *info = static_cast<ydic_info *>(calloc(1, sizeof(ydic_info)));
    if (!info)
        return -3;
    *handle = info;
    return OzPostal::chooseAndOpen(info);
}

// Frees the handle even when a close fails, so it must not be used afterwards. Null is accepted
// and returns 1.
extern "C" int ZipFin(ydic_info *handle)
{
    if (!handle)
        return 1;
    int result = 1;
    if ((handle->opened[0] || handle->opened[2] || handle->opened[4]) && handle->mainFile
        && fclose(handle->mainFile) != 0)
        result = -1;
    // fclose stands before the test of result, so the patch is closed even if the dictionary's
    // close failed; in that case -1 is kept.
    if (handle->patchInUse && handle->patchFile && fclose(handle->patchFile) != 0 && result == 1)
        result = -2;
    free(handle);
    return result;
}

extern "C" int Zip7Hook(void)
{
    return 0;
}
