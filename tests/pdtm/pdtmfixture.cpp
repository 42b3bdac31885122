#include "pdtmfixture.h"
#include "testhooks_p.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <fstream>

void PdtmTest::SetUp()
{
    OzTest::Environment::SetUp();
    ASSERT_TRUE(QDir().mkpath(home() + QStringLiteral("/Applications/dtm")));
    DtmSetLanguage("");
}

void PdtmTest::TearDown()
{
    for (DtmHandle h : m_handles)
        _BoxClose(h);
    DtmTestClearForcedResults();
    DtmSetLanguage("");
    OzTest::Environment::TearDown();
}

std::string PdtmTest::realPath(const char *name) const
{
    return QFile::encodeName(home()).toStdString() + "/Applications/dtm/" + name;
}

BoxItemRecord itemRecord(const char *name, unsigned char type, unsigned char kind, const char *label)
{
    BoxItemRecord r;
    std::memset(&r, 0, sizeof r);
    r.type = type;
    r.kind = kind;
    std::memcpy(r.name, name, 4);
    std::strncpy(r.label, label, 37);
    return r;
}

std::string u16(unsigned short v)
{
    return std::string{char(v & 0xFF), char(v >> 8)};
}

std::string boxName(const char *path)
{
    return std::string(DtmGetBaseNamePtr(path)) + std::string(1, '\0');
}

std::string categoryExpression(unsigned char category)
{
    return std::string("CTGR\xFE\x92\x0C", 7) + char(category) + std::string(1, '\0');
}

std::string fileBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

DtmHandle PdtmTest::makeBox(const char *path, const std::vector<std::pair<const char *, unsigned char>> &items)
{
    EXPECT_EQ(_BoxCreate(path, 0x54455354), DTM_OK);
    std::vector<BoxItemRecord> records;
    for (const auto &item : items)
        records.push_back(itemRecord(item.first, item.second));
    int added = -1;
    EXPECT_EQ(_BoxItemAppend(path, records.data(), int(records.size()), &added), DTM_OK);
    EXPECT_EQ(added, int(records.size()));
    const DtmHandle h = _BoxOpen(path);
    EXPECT_NE(h, 0u);
    m_handles.push_back(h);
    return h;
}

DtmHandle PdtmTest::makeSampleBox(const char *path)
{
    return makeBox(path, {{"TITL", DTM_TYPE_TEXT}, {"CTGR", DTM_TYPE_CATEGORY}, {"NUMB", DTM_TYPE_UCHAR},
                          {"PRIO", DTM_TYPE_USHORT}});
}

void PdtmTest::write(DtmHandle h, unsigned short card, const char *name, const std::string &bytes)
{
    DtmCardRef ref{card, {}};
    std::memcpy(ref.name, name, 4);
    ASSERT_EQ(_CardWrite(h, &ref, bytes.data(), bytes.size()), DTM_OK) << name;
}

std::string PdtmTest::read(DtmHandle h, unsigned short card, const char *name)
{
    DtmCardRef ref{card, {}};
    std::memcpy(ref.name, name, 4);
    unsigned long length = 0;
    DtmResult r = _CardRead(h, &ref, nullptr, &length);
    if (r == DTM_OK)
        return std::string();
    if (r != DTM_HAS_DATA)
        return "<" + std::to_string(r) + ">";
    std::string bytes(length, '\0');
    r = _CardRead(h, &ref, bytes.data(), &length);
    if (r != DTM_OK)
        return "<" + std::to_string(r) + ">";
    bytes.resize(length);
    return bytes;
}

unsigned short PdtmTest::addCard(DtmHandle h, const std::string &title, unsigned char number)
{
    unsigned short id = 0;
    EXPECT_EQ(_CardCreate(h, &id), DTM_OK);
    write(h, id, "TITL", title);
    write(h, id, "NUMB", std::string(1, char(number)));
    return id;
}

void PdtmTest::makeIndex(const char *path, const char *box, DtmHandle h, const std::string &sort)
{
    ASSERT_EQ(_IndexCreate(path, DTM_INDEX_LIVE), DTM_OK);
    const std::string name = boxName(box);
    ASSERT_EQ(_IndexInfoWrite(path, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    ASSERT_EQ(_IndexUnGroup(path, h), DTM_OK);
    if (!sort.empty()) {
        ASSERT_EQ(_IndexInfoWriteWithCheck(path, DTM_INFO_SORT, sort.data(), sort.size()), DTM_OK);
        ASSERT_EQ(_IndexSort(path, h), DTM_OK);
    }
}

void PdtmTest::makeCategoryView(const char *view, const char *base, const char *box, DtmHandle h,
                                unsigned char category)
{
    const std::string name = boxName(box);
    const std::string search = categoryExpression(category);
    ASSERT_EQ(_IndexCreate(view, DTM_INDEX_STATIC), DTM_OK);
    ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_BOXNAME, name.data(), name.size()), DTM_OK);
    ASSERT_EQ(_IndexInfoWriteWithCheck(view, DTM_INFO_SEARCH, search.data(), search.size()), DTM_OK);
    ASSERT_EQ(_IndexGroup(base, view, h), DTM_OK);
}

std::vector<unsigned short> PdtmTest::walk(const char *path)
{
    std::vector<unsigned short> ids;
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    while (_NextIndexNo(path, 0x40, 0, 0, &pos) == DTM_OK) {
        unsigned short id = 0;
        EXPECT_EQ(_IndexNoToCardID(path, pos, &id), DTM_OK);
        ids.push_back(id);
    }
    return ids;
}
