#ifndef PDTM_INDEXFILE_P_H
#define PDTM_INDEXFILE_P_H

#include "categoryindex_p.h"
#include "pdtm/pdtm.h"
#include "storedorder_p.h"
#include "valuecopy_p.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pdtm {

class Box;

// A state of a box that something derived from it (an index's order, copy and sets, a static
// index's members) was made in: the box file's generation, the end of its records then, the
// bytes before that end and the chain value there.
struct BoxStamp
{
    uint64_t epoch = 0;
    uint64_t end = 0; // 0: none
    std::string tail;
    std::optional<uint32_t> chain; // none: kept by a file of an earlier version

    // The box's state as it is.
    static BoxStamp of(const Box &box);
    // Whether the box vouches for the state: its records lead there, in this generation, with
    // those bytes and that chain value. What was made in a state it does not hold (a cut took
    // it, or another state took its place) is not to be believed.
    bool heldBy(const Box &box) const;
};

// What an index file stores first: its mode, information records and membership.
struct IndexDef
{
    enum State : uint8_t {
        Empty = 0,   // made, never filled
        AllCards = 1, // every ordinary card (live) / a copy of them (static)
        Grouped = 2, // the cards matching record 3 (live) / those that matched (static)
    };

    uint8_t mode = DTM_INDEX_LIVE;
    uint8_t state = Empty;
    std::string language;
    std::map<int, std::string> info;
    std::string inheritedSort; // order of the index it was grouped or copied from
    std::string baseName;      // live grouped: the index whose cards it filters (same folder)
    std::vector<std::pair<uint16_t, uint32_t>> members; // static: card id and its serial
    // Static: the state of the box the members were taken in; none where no box was known then
    // (nor in a file of an earlier version), and the members are believed as they are.
    std::optional<BoxStamp> made;

    // The definition's bytes, as the index file begins with them.
    std::string encode() const;
    // Reads the definition at the start of an index file; *used = its length.
    DtmResult decode(const std::string &bytes, size_t *used = nullptr);
    // Record 1 up to its terminating zero.
    std::string boxName() const;
};

// What an index file keeps after its definition, a cache of the box: the order of its cards,
// a copy of the item the order sorts by, the box's category sets. Its parts are read from the
// file when first asked for, and taken by the index that uses them.
struct StoredIndex
{
    uint32_t version = 0; // of the file
    BoxStamp stamp;
    bool copySection = false; // the file holds one (it may copy nothing)
    int setsItem = -1;        // the category item of the sets it keeps, -1: none
    StoredOrder order;
    ValueCopy copy;
    SavedSets sets;
};

// The version index files are written in, and their first bytes.
extern const uint32_t kIndexFileVersion;
extern const std::string_view kIndexFileMagic;

// Reads an index file: its definition (bytes: at least its own, used its length), then the
// table of what it keeps. A file over the size an index file has is read for its definition
// alone, and keeps nothing.
DtmResult readIndexFile(const std::string &path, std::string &bytes, IndexDef &def, size_t &used, StoredIndex &stored);
// A file whose definition does not read and that holds nothing but zeros there (an empty one
// too), or begins as an index file does, is none: what a power cut leaves of an index file
// written just before it, cut short or torn. Reading one answers DTM_ERR_ABSENT; this removes
// it, so that it can be made anew, and tells whether it did. Other bytes are not the store's.
bool removeTornIndexFile(const std::string &path);
// The bytes of what an index file keeps after its definition: the order's ids for a state of
// the box, then a copy section and category sets as ValueCopy and CategoryIndex encode them.
std::string encodeStoredOrder(const BoxStamp &stamp, const std::vector<uint16_t> &ids);

} // namespace pdtm

#endif
