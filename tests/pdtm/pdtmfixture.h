#ifndef PDTMFIXTURE_H
#define PDTMFIXTURE_H

#include "childprocess.h"
#include "environment.h"

#include <pdtm/pdtm.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// A temporary HOME with an empty record-store folder, and small helpers over the C calls.
class PdtmTest : public OzTest::Environment
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Real path of a file in the record-store folder.
    std::string realPath(const char *name) const;
    // Creates a box with the given item records (name, type) and opens a handle on it.
    DtmHandle makeBox(const char *path, const std::vector<std::pair<const char *, unsigned char>> &items);
    // A box with TITL (text), CTGR (categories), NUMB (8-bit) and PRIO (16-bit).
    DtmHandle makeSampleBox(const char *path = "F0:TEST.BOX");
    // Writes an item of a card; fails the test on error.
    void write(DtmHandle h, unsigned short card, const char *name, const std::string &bytes);
    // The item's bytes; "<code>" on error.
    std::string read(DtmHandle h, unsigned short card, const char *name);
    // Creates a card with the given text in TITL and returns its id.
    unsigned short addCard(DtmHandle h, const std::string &title, unsigned char number = 0);
    // Creates an index over the box's cards (live, ungrouped), sorted by sort when given.
    void makeIndex(const char *path, const char *box, DtmHandle h, const std::string &sort = std::string());
    // Makes view a static index of the cards of base (an index of box) in a category, through
    // the calls the access object makes.
    void makeCategoryView(const char *view, const char *base, const char *box, DtmHandle h, unsigned char category);
    // Card ids of an index in position order, for the attribute filter 0x40/0.
    std::vector<unsigned short> walk(const char *path);

    std::vector<DtmHandle> m_handles;

public:
    // The same helpers for code that runs in a child process.
    std::string realPathOf(const char *name) const { return realPath(name); }
    std::string readOf(DtmHandle h, unsigned short card, const char *name) { return read(h, card, name); }
};

using OzTest::inChild;
using OzTest::startChild;

// Waits for every child and expects each to have exited with 0.
inline void expectChildrenSucceeded(const std::vector<pid_t> &children)
{
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }
}

BoxItemRecord itemRecord(const char *name, unsigned char type, unsigned char kind = 0, const char *label = "");
std::string u16(unsigned short v);
std::string boxName(const char *path);
// The search expression of the cards of a category of CTGR (DTM_CATEGORY_UNFILED: those of none).
std::string categoryExpression(unsigned char category);
// A file's bytes (empty when it cannot be read), and a file made of bytes.
std::string fileBytes(const std::string &path);
void writeBytes(const std::string &path, const std::string &bytes);

#endif
