/*
 * libpdtm: the record store of the personal-information data.
 *
 * A box file holds an item table (typed items named by four letters) and cards
 * (16-bit ids) of item values; every index is a separate file in the box's folder
 * that keeps a sorted and optionally filtered view of the box's cards. Paths are
 * real paths or "F0:" names ("F0:" is $HOME/Applications/dtm/). Every call returns
 * a 16-bit result code, 0 on success, unless its comment says otherwise. Many
 * handles, in one process or several, may hold a box at once; a change through one
 * is seen by the others at their next call. A box or index file reached through a
 * symbolic link is the file it names: one lock, one identity, and a collection
 * replaces the real file, never the link.
 *
 * Durability: a call that returned success survives the process being killed at any
 * moment after it. Writes reach the medium in groups: every close flushes, and a thread
 * of the library flushes within half a second of a write, so a power cut loses at most
 * the calls of the last half second; the box stays readable (it opens with every change
 * before the first bad record the cut left past the end the last flush made durable, and
 * the next writer cuts it there). Damage is never cut: a record is checked whole before it
 * is applied, and a bad one below that end is damage. A card's damaged record makes that
 * card read DTM_ERR_DAMAGED, the others read and the box takes changes; damage that names
 * no card makes the check at level 255 say DTM_ERR_DAMAGED, and the box opens with what
 * the records that checked say. A box of an earlier format is rewritten in this one at its
 * first change. A
 * flush that fails is returned by the call that made it, or, made by the library's thread,
 * by the box's next changing call or its close.
 *
 * Cost: a call that only reads an unchanged box takes no lock and makes no system call
 * (a change counter shared by the processes that have the box file open tells whether
 * anything changed; a call in step trusts its last look at the box file for 20 ms, and a
 * name it resolved for 20 ms, so a change made without the library is seen within 20 ms,
 * a tick of the coarse clock more for a rewrite in place at the same size). A change
 * appends the changed items of a card only, and garbage grows by the bytes they replace. A close
 * after changes writes the box's directory ("<box>.dir"), which the next open reads
 * instead of the card records.
 */
#ifndef PDTM_PDTM_H
#define PDTM_PDTM_H

#include "pdtm/pdtmglobal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. */
typedef unsigned short DtmResult;
#define DTM_OK                 0x00 /* success */
#define DTM_ERR_ABSENT         0x40 /* no such box, card, index, position or category */
#define DTM_ERR_PARAM          0x41 /* bad argument: handle, null pointer, over-long path */
#define DTM_NOTHING            0x42 /* nothing to count */
#define DTM_ERR_EXISTS         0x43 /* box, index or card exists already */
#define DTM_HAS_DATA           0x44 /* _CardRead without buffer: the item has data */
#define DTM_ERR_BUSY           0x44 /* the box is busy */
#define DTM_ERR_LOCKED         0x47 /* the box could not be locked */
#define DTM_ERR_INDEXED        0x48 /* the card is in the index already */
#define DTM_ERR_NOITEM         0x49 /* the box has no item of that name */
#define DTM_ERR_TYPE           0x4A /* wrong type, or wrong length for a fixed-size type */
#define DTM_ERR_FULL           0x4B /* no free card id, or too many items */
#define DTM_ERR_BUFFER         0x4C /* the caller's buffer is too small */
#define DTM_ERR_EXPRESSION     0x4D /* a malformed sort or search expression */
#define DTM_ERR_TOOLARGE       0x4E /* the card would outgrow the largest record a box holds */
#define DTM_ERR_IO             0x50 /* a read or write of the file system failed */
#define DTM_ERR_NOSPACE        0x51 /* the file system is full */
#define DTM_ERR_DAMAGED        0x60 /* the file is damaged or truncated */
#define DTM_ERR_VERSION        0x61 /* the file has a format version this library cannot read */
#define DTM_ERR_APPID          0x62 /* the box belongs to another application */
#define DTM_ERR_NOTBOX         0x63 /* the file is not a box (or not an index) */
#define DTM_ERR_LANGUAGE       0x87 /* the file was made for another language */
#define DTM_ERR_GROUP          0xFE /* grouping refused: no box, no or bad search record */

/* Item type codes (first byte of an item record). */
#define DTM_TYPE_SJIS          0x01 /* Shift-JIS text, read only */
#define DTM_TYPE_TIME          0x04 /* 5-byte packed time */
#define DTM_TYPE_FLAG          0x06 /* one byte of flag bits */
#define DTM_TYPE_USHORT        0x08 /* unsigned 16-bit */
#define DTM_TYPE_BINARY        0x09 /* binary data of any length */
#define DTM_TYPE_USHORT2       0x0A /* unsigned 16-bit, second form */
#define DTM_TYPE_UCHAR         0x0B /* unsigned 8-bit */
#define DTM_TYPE_CATEGORY      0x0C /* category list, one byte per id */
#define DTM_TYPE_COLOR         0x0D /* 32-bit colour */
#define DTM_TYPE_SJIS2         0x10 /* Shift-JIS text, read only */
#define DTM_TYPE_TEXT          0x11 /* UTF-8 text */
#define DTM_TYPE_ULONG         0x12 /* unsigned 32-bit */

/* Expression bytes. Numbers inside expressions and items are little-endian. */
#define DTM_EXP_END            0x00 /* ends a sort or search expression */
#define DTM_EXP_SEP            0xFE /* precedes every operator byte */
#define DTM_KEY_ASCENDING      0x80 /* sort key order byte; | 0x01 descending */
#define DTM_KEY_DESCENDING     0x81
#define DTM_KEY_NOFLAG         0x02 /* order byte bit of a key made with keyFlag false */
#define DTM_OP_AND_SAME        0x84 /* another condition on the same item */
#define DTM_OP_AND             0x86 /* another condition on another item */
#define DTM_OP_EQUAL           0x90
#define DTM_OP_CONTAINS        0x92 /* text holds the text; category list holds the id */
#define DTM_OP_EXACT           0x95 /* modifier: exact label equality */
#define DTM_OP_GREATER_EQUAL   0x98
#define DTM_OP_LESS_EQUAL      0x9A
#define DTM_OP_NOT_EQUAL       0x9B
#define DTM_ANY_TEXT_ITEM      "    " /* item name of a text condition on every text item */

/* Card ids. */
#define DTM_CARD_MAX           0xFEFF /* highest id that is allocated */
#define DTM_CARD_WORK          0xFF00 /* the work card, private to its handle */
#define DTM_CARD_RESUME        0xFF10 /* stored in the box, never indexed */
#define DTM_CATEGORY_UNFILED   254    /* "contains 254" matches an empty category list */

/* Index positions and creation modes. */
#define DTM_POS_BEFORE_FIRST   0x0000
#define DTM_POS_AFTER_LAST     0xFFFF
#define DTM_INDEX_LIVE         0x11 /* membership follows the cards (all, or its search record) */
#define DTM_INDEX_STATIC       0x12 /* membership changes only by grouping, append and delete */

/* Index information record numbers. */
#define DTM_INFO_BOXNAME       1  /* base name of the box, with its terminating zero */
#define DTM_INFO_SORT          2  /* sort expression */
#define DTM_INFO_SEARCH        3  /* search expression of a grouped index */
#define DTM_INFO_GROUPED       32 /* one byte 0x01: grouped from another index */

/* Item extension flags and the item word that marks a companion. */
#define DTM_EXT_UTC            0x04 /* ItemExtension.flags: time values are UTC */
#define DTM_ITEM_COMPANION     9    /* ExtItemInfo.companionWord: the extension names a companion */

typedef unsigned long DtmHandle; /* an open box; 0 is never a valid handle */

/* A card and one of its items: what _CardRead, _CardWrite and the category calls address. */
typedef struct DtmCardRef {
    unsigned short id;
    char name[4];
} DtmCardRef;

/* The item record of a box (44 bytes): given to _BoxItemAppend, filled by _BoxItemReadHeap. */
typedef struct BoxItemRecord {
    unsigned char type;
    unsigned char kind;
    char name[4];     /* no terminator */
    char label[38];   /* UTF-8, at most 37 bytes, zero-filled; label[37] is always 0 */
} BoxItemRecord;

/* Extension block of one item (17 bytes). */
typedef struct ItemExtension {
    unsigned char reserved;
    unsigned char flags;        /* DTM_EXT_UTC */
    char companion[4];          /* companion item when the item's companionWord is 9 */
    unsigned char spare[11];
} ItemExtension;

/* One item of an ExtBoxInfo, item number n is items[n - 1]. */
typedef struct ExtItemInfo {
    char name[4];               /* as declared (first letter may be lower case) */
    unsigned char type;
    unsigned char kind;
    char label[38];             /* zero-terminated */
    unsigned int companionWord; /* DTM_ITEM_COMPANION or 0 */
    char readingPair[4];        /* item that is sorted in this item's place; zeros: none */
    ItemExtension *extension;   /* never null; zero-filled when the item has none */
} ExtItemInfo;

/* Self-contained copy of a box's item table; valid until _PioDisposeExtBoxInfo. */
typedef struct ExtBoxInfo {
    char defaultSortItem[4];            /* a name no item has: none */
    unsigned char defaultSortDirection; /* non-zero: same direction as the key before it */
    char defaultSearchItem[4];          /* first byte 0: none */
    unsigned char itemCount;
    ExtItemInfo *items;
} ExtBoxInfo;

/* ---- Boxes ---- */

/* Opens a box; returns a handle, 0 on failure. The mode is accepted and has no effect. */
PDTM_EXPORT DtmHandle _BoxOpenRwMode(const char *path, int mode);
PDTM_EXPORT DtmHandle _BoxOpen(const char *path);
/* Closes a handle; its work card is dropped. The flag is accepted and has no effect. */
PDTM_EXPORT DtmResult _BoxCloseEx(DtmHandle h, int flag);
PDTM_EXPORT DtmResult _BoxClose(DtmHandle h);
/* Creates an empty box with the implicit items ATTR, CTTM, MDTM and SYID; 0x43 when it exists. */
PDTM_EXPORT DtmResult _BoxCreate(const char *path, unsigned long appId);
/* Adds the items whose names the box lacks; *added = how many. A known name with another type
 * refuses the whole call (0x4A). Names match with the first letter case-insensitive. */
PDTM_EXPORT DtmResult _BoxItemAppend(const char *path, const BoxItemRecord *records, int count, int *added);
/* Removes the box and every index file registered for it. Through a symbolic link the real box
 * is removed and so is the link, so the name names nothing afterwards. */
PDTM_EXPORT DtmResult _BoxDelete(const char *path);
/* 0 when the box exists, is undamaged and belongs to appId; 0x40 missing, 0x62 other
 * application, 0x87 other language, 0x60/0x61/0x63 damaged or not a box. */
PDTM_EXPORT DtmResult _DTMFileCheckAppliID(const char *path, int level, unsigned long appId);
/* Checks a box or index file: 0, 0x40, 0x87 or a damaged code. Level 255 verifies every record. */
PDTM_EXPORT DtmResult _DTMFileCheckLevel(const char *path, int level);
/* Bytes of replaced and deleted item data that a collection would reclaim. */
PDTM_EXPORT DtmResult _GetBoxGarbageSize(const char *path, unsigned long *bytes);
/* Compacts the box; safe while other handles are open. */
PDTM_EXPORT DtmResult _BoxGarbageCollect(const char *path);
/* Fills *record (needs *len >= 44) with the item record of name; *len = 44. */
PDTM_EXPORT DtmResult _BoxItemReadHeap(DtmHandle h, const char *name, BoxItemRecord *record, unsigned long *len);

/* ---- Cards ---- */

/* Without buf: 0 and *len 0 for an empty item, 0x44 with *len = its length when it has data.
 * With buf (*len = its size): 0 and *len = the real length; 0x4C when buf is too small. */
PDTM_EXPORT DtmResult _CardRead(DtmHandle h, const DtmCardRef *ref, void *buf, unsigned long *len);
/* Replaces the item's bytes (len 0 empties it); fixed-size types refuse another length. */
PDTM_EXPORT DtmResult _CardWrite(DtmHandle h, const DtmCardRef *ref, const void *data, unsigned long len);
/* Creates an empty card; *id 0 allocates the next id and stores it in *id. */
PDTM_EXPORT DtmResult _CardCreate(DtmHandle h, unsigned short *id);
/* Copies card src whole; *dst 0 allocates (the id goes to *dst), else creates or replaces *dst. */
PDTM_EXPORT DtmResult _CardCopy(DtmHandle h, unsigned short src, unsigned short *dst);
/* Deletes a card; 0x40 when it does not exist. */
PDTM_EXPORT DtmResult _CardDelete(DtmHandle h, unsigned short id);
/* Deletes every ordinary card whose ATTR AND mask equals value, in one step. */
PDTM_EXPORT DtmResult _CardAllDelete(DtmHandle h, unsigned char mask, unsigned char value, unsigned char zero);
/* Adds a category id to the card's list (once); ref->name names the category item. */
PDTM_EXPORT DtmResult _CardCategoryAppend(DtmHandle h, const DtmCardRef *ref, unsigned char id);
/* Removes a category id; 0x40 when the card does not hold it. */
PDTM_EXPORT DtmResult _CardCategoryDelete(DtmHandle h, const DtmCardRef *ref, unsigned char id);
/* The id that the next allocating create or copy will give. */
PDTM_EXPORT DtmResult _ExpectNewCardID(DtmHandle h, unsigned short *id);
/* The box's synchronisation id, never 0; 0 on failure. */
PDTM_EXPORT unsigned long DtmGetSyncId(DtmHandle h);
/* Increments the synchronisation id. */
PDTM_EXPORT DtmResult DtmUpdateSyncId(DtmHandle h);
/* Non-zero when the box's file system has room for an operation of the kind (1: rewrite). */
PDTM_EXPORT int DtmIsEnoughStorageForOperation(DtmHandle h, int kind);

/* ---- Index files ----
 * Positions run from 1 to the index's card count; DTM_POS_BEFORE_FIRST and
 * DTM_POS_AFTER_LAST are starting points of a step. The attribute filter (mask, value,
 * third = 0) visits a card when its ATTR AND mask equals value. */

/* The n-th index (from 1, in creation order) registered for the box, with the box
 * argument's folder prefix; *sticky non-zero for a live index. Non-zero past the end. */
PDTM_EXPORT DtmResult _GetIndexName(const char *box, int n, char *name, int size, int *sticky);
/* Creates an empty index file (DTM_INDEX_LIVE or DTM_INDEX_STATIC); 0x43 when it exists. */
PDTM_EXPORT DtmResult _IndexCreate(const char *path, int mode);
/* Deletes an index file and its registration; through a link, the real file and the link. */
PDTM_EXPORT DtmResult _IndexDelete(const char *path);
/* Reads record no into buf (*len = its size in, the record's length out); a record never
 * written reads as 0 with length 0. */
PDTM_EXPORT DtmResult _IndexInfoRead(const char *path, int no, void *buf, unsigned long *len);
/* Writes record no. Record 1 registers the index with the box it names. */
PDTM_EXPORT DtmResult _IndexInfoWrite(const char *path, int no, const void *data, unsigned long len);
/* As _IndexInfoWrite, but refuses a malformed sort (2) or search (3) expression (0x4D). */
PDTM_EXPORT DtmResult _IndexInfoWriteWithCheck(const char *path, int no, const void *data, unsigned long len);
/* Fills the index with the base index's cards that match record 3, in base order. A live index
 * goes on holding the cards of the base that match; a static one keeps the cards it took. */
PDTM_EXPORT DtmResult _IndexGroup(const char *base, const char *path, DtmHandle h);
/* Makes the index hold every ordinary card of the box. */
PDTM_EXPORT DtmResult _IndexUnGroup(const char *path, DtmHandle h);
/* Orders the index by record 2 (ties by card id); indexes stay ordered as cards change. */
PDTM_EXPORT DtmResult _IndexSort(const char *path, DtmHandle h);
/* Makes dst a copy of src's cards with the given sort expression as record 2. */
PDTM_EXPORT DtmResult _IndexCopy(const char *src, const char *dst, int mode, const void *sort, unsigned long len);
/* Counts the cards after position from that match exp and the filter; *pos = the last one
 * counted. 0x42 when the count is 0. An expression of one byte 0x00 matches every card. */
PDTM_EXPORT DtmResult _IndexCount(const char *path, DtmHandle h, const void *exp, int zero, unsigned char mask,
                                  unsigned char value, unsigned char third, unsigned short from, unsigned short *pos,
                                  unsigned short *count);
/* Finds the first matching card strictly after from (backward: before it); 0x40 when none. */
PDTM_EXPORT DtmResult _IndexSearch(const char *path, DtmHandle h, const void *exp, int backward, unsigned char mask,
                                   unsigned char value, unsigned char third, unsigned short from,
                                   unsigned short *found);
/* Position of a card in the index; 0x40 when it is not there. */
PDTM_EXPORT DtmResult _CardIDToIndexNo(const char *path, unsigned short id, unsigned short *pos);
/* Card at a position. */
PDTM_EXPORT DtmResult _IndexNoToCardID(const char *path, unsigned short pos, unsigned short *id);
/* Steps *pos to the next (previous) visited position; 0x40 at the end. */
PDTM_EXPORT DtmResult _NextIndexNo(const char *path, unsigned char mask, unsigned char value, unsigned char third,
                                   unsigned short *pos);
PDTM_EXPORT DtmResult _PrevIndexNo(const char *path, unsigned char mask, unsigned char value, unsigned char third,
                                   unsigned short *pos);
/* Moves *pos number visited cards on (backward non-zero: back); 0x40 when there are fewer. */
PDTM_EXPORT DtmResult _NumberToIndexNo(const char *path, int backward, unsigned char mask, unsigned char value,
                                       unsigned char third, unsigned short *pos, unsigned long number);
/* *number = how many visited cards stand at positions 1 to pos. */
PDTM_EXPORT DtmResult _IndexNoToNumber(const char *path, unsigned char mask, unsigned char value, unsigned char third,
                                       int zero, unsigned short pos, unsigned long *number);
/* Adds a card to a static index (*pos = its position); 0x48 when it is there already, 0xFE for
 * a live index that does not hold the card. */
PDTM_EXPORT DtmResult _IndexNoAppend(const char *path, DtmHandle h, unsigned short id, unsigned short *pos);
/* Removes the card at a position from a static index; 0xFE for a live index. */
PDTM_EXPORT DtmResult _IndexNoDelete(const char *path, unsigned short pos);

/* ---- Item table ---- */

/* A copy of the box's item table, or 0; free it with _PioDisposeExtBoxInfo. */
PDTM_EXPORT ExtBoxInfo *_PioNewExtBoxInfo(const char *path, DtmHandle h);
PDTM_EXPORT void _PioDisposeExtBoxInfo(ExtBoxInfo *info);
/* Item number (from 1) of a name, 0 when none. */
PDTM_EXPORT int _PioExtGetItemNo(const ExtBoxInfo *info, const char *name);
/* Item number of the reading pair of item no, 0 when it has none. */
PDTM_EXPORT int _PioExtGetYomiPairItemNo(const ExtBoxInfo *info, int no);
/* Writes the 6-byte sort key of item no (name, 0xFE, 0x80 or 0x81) into buf; returns 6, 0 on failure. */
PDTM_EXPORT int PioSetSortCond(unsigned char *buf, const ExtBoxInfo *info, int no, int ascending);

/* Sets the box's default sort item (0: none), its direction byte and its default text-search
 * item (0: none). */
PDTM_EXPORT DtmResult DtmSetBoxDefaults(const char *path, const char *sortItem, unsigned char sortDirection,
                                        const char *searchItem);
/* Sets an item's extension: flags (DTM_EXT_UTC), companion item (0: none) and reading-pair
 * item (0: none). */
PDTM_EXPORT DtmResult DtmSetItemExtension(const char *path, const char *item, unsigned char flags,
                                          const char *companion, const char *readingPair);

/* ---- Other ---- */

/* Sets the process's language (at most 8 characters; empty: none); boxes and indexes made
 * afterwards carry it, and files of another language check as 0x87. */
PDTM_EXPORT DtmResult DtmSetLanguage(const char *language);
/* 0 when the built-in record-store folder exists or could be made. */
PDTM_EXPORT int CheckFINFO(void);
/* Pointer to the base name inside path; 0 when it has none or is over-long. */
PDTM_EXPORT char *DtmGetBaseNamePtr(const char *path);
/* Packs a date and time into 5 bytes whose byte order is time order. A date alone carries
 * hour 31, minute 63, second 63 and sorts after every time of its day. */
PDTM_EXPORT void qqsettime(void *t5, int year, int month, int day, int hour, int minute, int second);
PDTM_EXPORT void qqgettime(const void *t5, int *year, int *month, int *day, int *hour, int *minute, int *second,
                           int zero);
/* Real path of a "F0:" name (or of a real path, unchanged) into out (256 bytes); non-zero on
 * failure (over-long). */
PDTM_EXPORT int FileGetRealPath(char *out, const char *name);
/* Makes name (256 bytes) a name that dir lacks: its first stemLength characters, a counter,
 * "." and ext. Returns non-zero when it made one. */
PDTM_EXPORT int GetNewFileName(const char *dir, char *name, const char *ext, int stemLength, int flag);
/* The built-in record-store folder (256 bytes), and the folder below a card's mount point (64 bytes,
 * starts with "/"). Non-zero on failure. */
PDTM_EXPORT int GetBuiltinStorageDtmPath(char *out);
PDTM_EXPORT int GetExternalStorageDtmPath(char *out);

#ifdef __cplusplus
}
#endif

#endif /* PDTM_PDTM_H */
