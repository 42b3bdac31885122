#ifndef OZ_YDIC_H
#define OZ_YDIC_H

#include <oz/ozglobal.h>

#include <stdio.h>

// The postal dictionary engine: plain functions over plain structures with integer results
// (1 or 2 success, 0 nothing found, -1 no memory, -2 seek or read failed, -3 malformed input,
// -4 no usable dictionary). Texts are JIS X 0208 byte pairs with 7-bit bytes; postal codes are
// seven ASCII digits, optionally with a hyphen after the third.

#ifdef __cplusplus
extern "C" {
#endif

// The handle of an opened dictionary and its patch, made by ZipInit and freed by ZipFin.
typedef struct ydic_info
{
    FILE *mainFile;                // the opened dictionary
    FILE *patchFile;               // the opened patch, when patchInUse is set
    unsigned char patchInUse;      // 1: every search reads the patch before the dictionary
    unsigned char status[5];       // per candidate: 0 absent, 1 valid, 0xFF read failed,
                                   // 0xFE not a file of its kind, 0xFD length differs, 0xFC close failed
    unsigned char opened[5];       // 1 for the candidates opened as main or patch file
    unsigned char headers[5][16];  // the first 16 bytes of each candidate
} ydic_info;

// The five candidate files, as device paths: SD dictionary and patch, CF dictionary and patch,
// internal dictionary.
extern OZ_EXPORT const char Path_cfsh_dic[];
extern OZ_EXPORT const char Path_cfsh_pch[];
extern OZ_EXPORT const char Path_hfsh_dic[];
extern OZ_EXPORT const char Path_hfsh_pch[];
extern OZ_EXPORT const char Path_hrom_dic[];

// Chooses and opens the newest dictionary, with its patch when one fits, and writes the handle
// through handle. 1 dictionary alone, 2 with a patch, -2 no dictionary file can be opened, -3 no
// memory (handle untouched), -4 no usable dictionary. After -2 and -4 the handle still needs ZipFin.
OZ_EXPORT int ZipInit(ydic_info **handle);

// Closes the handle's files and frees it. 1, or -1 / -2 when closing the dictionary / patch failed.
OZ_EXPORT int ZipFin(ydic_info *handle);

// Writes the addresses of zip to out, NUL-terminated records of at most 80 bytes of text (out needs
// max * 81 bytes). Returns the number of records, 0 when the code has none.
OZ_EXPORT int Zip2AdrSearch(const char *zip, int max, char *out, ydic_info *dic);

// Finds the existing code next after zip (direction other than 1) or last before it (direction 1),
// writes it to near (8 bytes, empty when there is none) and its addresses to out as Zip2AdrSearch.
OZ_EXPORT int Zip2AdrSearchNP(const char *zip, int max, int direction, char *near, char *out, ydic_info *dic);

// Writes the postal codes that fit address (JIS X 0208 bytes, optionally beginning with a prefecture)
// best to out, seven ASCII digits and a NUL each (out needs max * 8 bytes). Returns their number.
OZ_EXPORT int Adr2ZipSearch(const char *address, int max, char *out, ydic_info *dic);

// Does nothing; returns 0.
OZ_EXPORT int Zip7Hook(void);

// The steps of ZipInit. check_fileStatus records the status and first bytes of candidate number
// (0-4: SD dictionary, SD patch, CF dictionary, CF patch, internal dictionary) found at path, and
// returns 0. verchk_withPatch pairs the valid patches with the dictionaries over the nine slots (bare
// SD, SD with SD patch, SD with CF patch, then the same for CF and internal) and returns 1.
// latestVersion returns the slot to open, or -1 when no slot has a version of at least 1.
OZ_EXPORT int check_fileStatus(int number, ydic_info *handle, const char *path);
OZ_EXPORT int verchk_withPatch(ydic_info *handle, unsigned char version[9], unsigned char priority[9]);
OZ_EXPORT int latestVersion(const unsigned char version[9], const unsigned char priority[9]);

// The code search in one file, results as Zip2AdrSearch; *found becomes 1 when the file holds any
// record of the code, listed or not.
OZ_EXPORT int Zip2AdrSearchBody(const char *zip, int max, char *out, FILE *file, char *found);

// Writes number (at most 9999999) as seven decimal digits and a NUL.
OZ_EXPORT void int2ascii(unsigned number, char *out);

#ifdef __cplusplus
}
#endif

#endif
