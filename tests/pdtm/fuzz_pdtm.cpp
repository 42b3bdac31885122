// libFuzzer target for the record store's readers: box files, index files, expressions, box
// directories and what index files keep after their definition (the order, the copy of the
// sorted item, the category sets).
// The first input byte picks what the rest of the input becomes. Files go to a folder on a
// memory file system where there is one (/dev/shm), so that an input costs no disk write.
#include "fuzzhome.h"

#include <pdtm/pdtm.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;
std::string g_directory; // the sample box's directory as the library wrote it
std::string g_index;     // the sample box's index file, its order written at the close
size_t g_definition = 0; // the length of its definition, which the order follows

void writeFile(const std::string &path, const uint8_t *data, size_t size)
{
    // A new file each time: the library tells it from the last one by its identity.
    const std::string temp = path + ".tmp";
    std::ofstream(temp, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), long(size));
    ::rename(temp.c_str(), path.c_str());
}

// A small box with a few cards and an index over them, the background of index and expression inputs.
void makeSampleBox()
{
    _BoxCreate("F0:S.BOX", 1);
    BoxItemRecord items[3] = {};
    const char *names[3] = {"TITL", "NUMB", "CTGR"};
    const unsigned char types[3] = {DTM_TYPE_TEXT, DTM_TYPE_UCHAR, DTM_TYPE_CATEGORY};
    for (int i = 0; i < 3; ++i) {
        items[i].type = types[i];
        std::copy(names[i], names[i] + 4, items[i].name);
    }
    int added = 0;
    _BoxItemAppend("F0:S.BOX", items, 3, &added);
    const DtmHandle h = _BoxOpen("F0:S.BOX");
    for (int i = 0; i < 5; ++i) {
        unsigned short id = 0;
        _CardCreate(h, &id);
        const std::string title = "card " + std::to_string(i);
        DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
        _CardWrite(h, &ref, title.data(), title.size());
        const unsigned char n = (unsigned char)(i * 60);
        DtmCardRef num{id, {'N', 'U', 'M', 'B'}};
        _CardWrite(h, &num, &n, 1);
    }
    _IndexCreate("F0:S.IDX", DTM_INDEX_LIVE);
    _IndexInfoWrite("F0:S.IDX", DTM_INFO_BOXNAME, "S.BOX", 6);
    const char byTitle[] = {'T', 'I', 'T', 'L', '\xFE', '\x80', 0};
    _IndexInfoWrite("F0:S.IDX", DTM_INFO_SORT, byTitle, sizeof byTitle);
    _IndexUnGroup("F0:S.IDX", h);
    // Written whole without its order until the close: the definition's length.
    g_definition = size_t(std::filesystem::file_size(g_folder + "/S.IDX"));
    DtmCardRef category{1, {'C', 'T', 'G', 'R'}};
    _CardCategoryAppend(h, &category, 2);
    const char exp[] = {'C', 'T', 'G', 'R', '\xFE', '\x92', '\x0C', 2, 0};
    unsigned short pos = 0, count = 0;
    _IndexCount("F0:S.IDX", h, exp, 0, 0x40, 0, 0, 0, &pos, &count);
    _BoxClose(h);
}

void walk(const char *index)
{
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    for (int steps = 0; steps < 100 && _NextIndexNo(index, 0x40, 0, 0, &pos) == DTM_OK; ++steps) {
        unsigned short id = 0;
        _IndexNoToCardID(index, pos, &id);
    }
}

// The same, reading each card's title as a list of names does, and numbering the cards.
void walkTitles(DtmHandle h, const char *index)
{
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    for (int steps = 0; steps < 100 && _NextIndexNo(index, 0x40, 0, 0, &pos) == DTM_OK; ++steps) {
        DtmCardRef ref{0, {'T', 'I', 'T', 'L'}};
        _IndexNoToCardID(index, pos, &ref.id);
        char title[300];
        unsigned long length = sizeof title;
        _CardRead(h, &ref, title, &length);
        unsigned long number = 0;
        _IndexNoToNumber(index, 0x40, 0, 0, 0, pos, &number);
    }
    unsigned short last = 0, count = 0;
    const char all[] = {0};
    _IndexCount(index, h, all, 0, 0x40, 0, 0, 0, &last, &count);
}

void readBox(const uint8_t *data, size_t size)
{
    writeFile(g_folder + "/F.BOX", data, size);
    _DTMFileCheckLevel("F0:F.BOX", 255);
    unsigned long garbage = 0;
    _GetBoxGarbageSize("F0:F.BOX", &garbage);
    const DtmHandle h = _BoxOpen("F0:F.BOX");
    if (!h)
        return;
    if (ExtBoxInfo *info = _PioNewExtBoxInfo(nullptr, h)) {
        for (int no = 1; no <= info->itemCount; ++no) {
            char name[5] = {};
            std::copy(info->items[no - 1].name, info->items[no - 1].name + 4, name);
            for (unsigned short id = 1; id <= 8; ++id) {
                DtmCardRef ref{id, {name[0], name[1], name[2], name[3]}};
                char buf[64];
                unsigned long length = sizeof buf;
                _CardRead(h, &ref, buf, &length);
            }
        }
        _PioDisposeExtBoxInfo(info);
    }
    char index[256];
    int sticky = 0;
    for (int n = 1; n < 4 && _GetIndexName("F0:F.BOX", n, index, sizeof index, &sticky) == DTM_OK; ++n)
        walk(index);
    _BoxClose(h);
}

void readIndex(const uint8_t *data, size_t size)
{
    writeFile(g_folder + "/F.IDX", data, size);
    _DTMFileCheckLevel("F0:F.IDX", 3);
    char buf[64];
    for (int no : {DTM_INFO_BOXNAME, DTM_INFO_SORT, DTM_INFO_SEARCH}) {
        unsigned long length = sizeof buf;
        _IndexInfoRead("F0:F.IDX", no, buf, &length);
    }
    walk("F0:F.IDX");
}

void evaluate(const uint8_t *data, size_t size)
{
    const std::string exp = std::string(reinterpret_cast<const char *>(data), size) + std::string(1, '\0');
    const DtmHandle h = _BoxOpen("F0:S.BOX");
    unsigned short found = 0, pos = 0, count = 0;
    _IndexSearch("F0:S.IDX", h, exp.data(), 0, 0x40, 0, 0, 0, &found);
    _IndexCount("F0:S.IDX", h, exp.data(), 0, 0x40, 0, 0, 0, &pos, &count);
    // As a sort expression of a copied index.
    ::unlink((g_folder + "/C.IDX").c_str());
    if (_IndexCopy("F0:S.IDX", "F0:C.IDX", 2, exp.data(), exp.size()) == DTM_OK) {
        walk("F0:C.IDX");
        _IndexDelete("F0:C.IDX");
    }
    _BoxClose(h);
}

// A directory of the sample box: its identifying head (file generation, end, and the last
// record's header with its offset) kept, so that the rest of the input reaches the reader.
void readDirectory(const uint8_t *data, size_t size)
{
    constexpr size_t kHead = 8 + 4 + 4 + 8 + 8 + 8 + 16;
    if (g_directory.size() < kHead)
        return;
    const std::string bytes = g_directory.substr(0, kHead) + std::string(reinterpret_cast<const char *>(data), size);
    writeFile(g_folder + "/S.BOX.dir", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const DtmHandle h = _BoxOpen("F0:S.BOX");
    for (unsigned short id = 1; id <= 8; ++id) {
        DtmCardRef ref{id, {'T', 'I', 'T', 'L'}};
        char buf[64];
        unsigned long length = sizeof buf;
        _CardRead(h, &ref, buf, &length);
    }
    unsigned long garbage = 0;
    _GetBoxGarbageSize("F0:S.BOX", &garbage);
    walk("F0:S.IDX");
    _BoxClose(h);
}

// The sample index with the input after its definition and the order's identifying head (the
// box's generation, end, the bytes before it and the chain value there): the order, the copy
// and the category sets.
void readOrder(const uint8_t *data, size_t size)
{
    constexpr size_t kHead = 8 + 8 + 16 + 4;
    if (g_index.size() < g_definition + kHead)
        return;
    const std::string bytes = g_index.substr(0, g_definition + kHead) + std::string(reinterpret_cast<const char *>(data), size);
    writeFile(g_folder + "/S.IDX", reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    const DtmHandle h = _BoxOpen("F0:S.BOX");
    walkTitles(h, "F0:S.IDX");
    unsigned short pos = 0, count = 0;
    const char exp[] = {'N', 'U', 'M', 'B', '\xFE', '\x98', '\x0B', 60, 0};
    _IndexCount("F0:S.IDX", h, exp, 0, 0x40, 0, 0, 0, &pos, &count);
    const char category[] = {'C', 'T', 'G', 'R', '\xFE', '\x92', '\x0C', 2, 0};
    _IndexCount("F0:S.IDX", h, category, 0, 0x40, 0, 0, 0, &pos, &count);
    _BoxClose(h);
    writeFile(g_folder + "/S.IDX", reinterpret_cast<const uint8_t *>(g_index.data()), g_index.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_folder = makeFuzzHome("pdtmfuzz");
    makeSampleBox();
    std::ifstream directory(g_folder + "/S.BOX.dir", std::ios::binary);
    g_directory.assign(std::istreambuf_iterator<char>(directory), {});
    std::ifstream index(g_folder + "/S.IDX", std::ios::binary);
    g_index.assign(std::istreambuf_iterator<char>(index), {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    switch (data[0] % 5) {
    case 0:
        readBox(data + 1, size - 1);
        break;
    case 1:
        readIndex(data + 1, size - 1);
        break;
    case 2:
        readDirectory(data + 1, size - 1);
        break;
    case 4:
        readOrder(data + 1, size - 1);
        break;
    default:
        evaluate(data + 1, size - 1);
        break;
    }
    return 0;
}
