// Power cuts at every moment between the calls of a workload: the files a cut could leave are
// built from what the file system was told to keep (CrashRecorder), never from what the library
// says of itself, and each is opened in a fresh process as a program after the reboot would.
#include "crashrecorder.h"
#include "pdtmfixture.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kSector = 512;
constexpr unsigned short kAfterCut = 999; // the card the writer after a cut makes
constexpr unsigned short kLastAsked = 1024; // ids asked for: past every card of the workload
constexpr unsigned char kCategory = 3;
constexpr int kStatesPerCut = 4; // PDTM_CUT_STATES asks for more, for a one-off run

struct Card
{
    std::string title;
    bool filed = false; // holds kCategory
    bool operator==(const Card &o) const { return title == o.title && filed == o.filed; }
};

// What the box holds, told by the calls made, not by the library.
struct Box
{
    bool exists = false;
    bool items = false;
    std::map<unsigned short, Card> cards;
    bool operator==(const Box &o) const { return exists == o.exists && items == o.items && cards == o.cards; }
};

struct Step
{
    enum Op { Create, Items, NewCard, Title, File, Delete, Reopen, Collect, Index, View } op;
    unsigned short id = 0;
    size_t size = 0; // of the title written
    char fill = 0;
};

// Cards small and over a page, a close and reopen, an edit, a delete, a collection, an index
// and a category view, the last calls left unflushed.
const std::vector<Step> &workload()
{
    static const std::vector<Step> steps = {
        {Step::Create},
        {Step::Items},
        {Step::NewCard, 1},
        {Step::Title, 1, 12, 'a'},
        {Step::NewCard, 2},
        {Step::Title, 2, 5000, 'b'},
        {Step::File, 1},
        {Step::Reopen},
        {Step::NewCard, 3},
        {Step::Title, 3, 300, 'c'},
        {Step::NewCard, 4},
        {Step::Title, 4, 9000, 'd'},
        {Step::File, 3},
        {Step::Index},
        {Step::View},
        {Step::Title, 1, 40, 'e'},
        {Step::Delete, 2},
        {Step::Reopen},
        {Step::NewCard, 5},
        {Step::Title, 5, 4500, 'f'},
        {Step::Collect},
        {Step::NewCard, 6},
        {Step::Title, 6, 20, 'g'},
        {Step::Title, 3, 6000, 'h'},
        {Step::File, 5},
    };
    return steps;
}

std::string titleOf(const Step &s)
{
    return std::string(s.size, s.fill);
}

// A close that returned DTM_OK, a collection that did: everything before is on the medium.
bool promises(const Step &s)
{
    return s.op == Step::Reopen || s.op == Step::Collect;
}

std::string describe(const Step &s)
{
    switch (s.op) {
    case Step::Create: return "_BoxCreate";
    case Step::Items: return "_BoxItemAppend and _BoxOpen";
    case Step::NewCard: return "_CardCreate " + std::to_string(s.id);
    case Step::Title:
        return "TITL of " + std::to_string(s.id) + " (" + std::to_string(s.size) + " x '" + s.fill + "')";
    case Step::File: return "category of " + std::to_string(s.id);
    case Step::Delete: return "_CardDelete " + std::to_string(s.id);
    case Step::Reopen: return "_BoxClose and _BoxOpen";
    case Step::Collect: return "_BoxGarbageCollect";
    case Step::Index: return "live index made";
    case Step::View: return "category view made";
    }
    return std::string();
}

Box apply(Box b, const Step &s)
{
    switch (s.op) {
    case Step::Create: b.exists = true; break;
    case Step::Items: b.items = true; break;
    case Step::NewCard: b.cards[s.id] = Card(); break;
    case Step::Title: b.cards[s.id].title = titleOf(s); break;
    case Step::File: b.cards[s.id].filed = true; break;
    case Step::Delete: b.cards.erase(s.id); break;
    default: break;
    }
    return b;
}

// models[k]: the box after the first k steps.
std::vector<Box> models()
{
    std::vector<Box> boxes{Box()};
    for (const Step &s : workload())
        boxes.push_back(apply(boxes.back(), s));
    return boxes;
}

// The first model index a cut after k steps must not go below.
size_t promisedBefore(size_t k)
{
    size_t promised = 0;
    for (size_t i = 0; i < k; ++i) {
        if (promises(workload()[i]))
            promised = i + 1;
    }
    return promised;
}

std::string describe(const Box &b)
{
    if (!b.exists)
        return "no box";
    std::ostringstream out;
    out << (b.items ? "" : "no items; ") << "cards {";
    for (const auto &[id, card] : b.cards)
        out << " " << id << ":" << card.title.size() << "x'" << (card.title.empty() ? ' ' : card.title[0]) << "'"
            << (card.filed ? "+c" : "");
    out << " }";
    return out.str();
}

int statesPerCut()
{
    const char *asked = std::getenv("PDTM_CUT_STATES");
    const int n = asked ? std::atoi(asked) : 0;
    return n > 0 ? n : kStatesPerCut;
}

std::string fileName(const std::string &folder, const char *name)
{
    return folder + "/" + name;
}

bool exists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// What one file of a crash state is: its durable bytes, with every page that differs from the
// current ones taken from a mix. shape gets a letter a page: '.' the same in both, 'C' current,
// 'O' old (past the durable bytes, stale ones), 'Z' zeros past the durable bytes, 'T' the old
// with a prefix of its sectors current; and, for the first page of a box file (its header and
// slots, which are written in place), 'W': writes torn within their bytes, every byte that differs
// old, current or neither, and no other byte changed (the power-safe overwrite the store assumes).
std::string mix(const std::string &durable, const std::string &current, int whole, std::mt19937 &random,
                std::string &shape, bool box)
{
    size_t size = current.size();
    if (durable.size() != current.size() && whole != 0) {
        const size_t low = std::min(durable.size(), current.size()), high = std::max(durable.size(), current.size());
        const unsigned pick = whole == 1 ? 0 : random() % 3;
        size = pick == 0 ? durable.size() : pick == 1 ? current.size() : low + random() % (high - low + 1);
    }
    std::string old = durable, now = current;
    old.resize(size, '\0');
    now.resize(size, '\0');
    std::string out = old;
    shape += std::to_string(durable.size()) + "->" + std::to_string(current.size()) + " cut at " + std::to_string(size)
        + " pages ";
    for (size_t from = 0; from < size; from += kPage) {
        const size_t length = std::min(kPage, size - from);
        if (old.compare(from, length, now, from, length) == 0) {
            shape += '.';
            continue;
        }
        const unsigned choice = whole == 0 ? 0 : whole == 1 ? 1 : random() % (box && from == 0 ? 5 : 4);
        if (choice == 0) {
            out.replace(from, length, now, from, length);
            shape += 'C';
        } else if (choice == 1) {
            // Past the durable bytes, what the disk held there before: another file's blocks.
            for (size_t i = std::max(from, durable.size()); i < from + length; ++i)
                out[i] = char(random());
            shape += 'O';
        } else if (choice == 2) {
            // Bytes the medium holds already are never lost: only those past them read as zeros.
            const size_t kept = std::clamp(durable.size(), from, from + length);
            out.replace(kept, from + length - kept, std::string(from + length - kept, '\0'));
            shape += 'Z';
        } else if (choice == 3) {
            const size_t torn = std::min(length, kSector * (1 + random() % (kPage / kSector - 1)));
            out.replace(from, torn, now, from, torn);
            shape += 'T';
        } else {
            for (size_t i = from; i < from + length; ++i) {
                if (old[i] != now[i]) {
                    const unsigned byte = random() % 3;
                    out[i] = byte == 0 ? old[i] : byte == 1 ? now[i] : char(random());
                }
            }
            shape += 'W';
        }
    }
    return out;
}

// The card ids of an index in position order; a result code ends it early.
std::vector<unsigned short> walkIndex(const std::string &path, DtmResult *failed)
{
    std::vector<unsigned short> ids;
    unsigned short pos = DTM_POS_BEFORE_FIRST;
    *failed = DTM_OK;
    for (;;) {
        const DtmResult r = _NextIndexNo(path.c_str(), 0x40, 0, 0, &pos);
        if (r != DTM_OK) {
            if (r != DTM_ERR_ABSENT)
                *failed = r;
            return ids;
        }
        unsigned short id = 0;
        if (const DtmResult r2 = _IndexNoToCardID(path.c_str(), pos, &id)) {
            *failed = r2;
            return ids;
        }
        ids.push_back(id);
        if (ids.size() > kLastAsked)
            return ids;
    }
}

// The box as the library shows it, asking each id; an error when a read fails otherwise.
Box scan(DtmHandle h, std::string &error)
{
    Box b;
    b.exists = true;
    BoxItemRecord record;
    unsigned long length = sizeof record;
    b.items = _BoxItemReadHeap(h, "TITL", &record, &length) == DTM_OK;
    if (!b.items)
        return b;
    for (unsigned id = 1; id <= kLastAsked; ++id) {
        DtmResult r = DTM_OK;
        const std::string title = readItem(h, (unsigned short)id, "TITL", r);
        if (r == DTM_ERR_ABSENT)
            continue;
        if (r != DTM_OK && r != DTM_HAS_DATA) {
            error += "TITL of " + std::to_string(id) + " reads " + std::to_string(r) + "; ";
            continue;
        }
        const std::string categories = readItem(h, (unsigned short)id, "CTGR", r);
        if (r != DTM_OK && r != DTM_HAS_DATA)
            error += "CTGR of " + std::to_string(id) + " reads " + std::to_string(r) + "; ";
        b.cards[(unsigned short)id] = Card{title, categories.find(char(kCategory)) != std::string::npos};
    }
    return b;
}

// Whether the box's indexes agree with what it holds: the live one holds every card once, the
// view (its failures go to viewError) only cards of its category. Index files the cut left out
// are not asked for.
std::string checkIndexes(const std::string &folder, const Box &b, std::string &viewError)
{
    std::string error;
    const std::string index = fileName(folder, "CUT.IDX"), view = fileName(folder, "CUT.VW");
    if (exists(index)) {
        DtmResult failed = DTM_OK;
        const std::vector<unsigned short> ids = walkIndex(index, &failed);
        std::set<unsigned short> wanted;
        for (const auto &entry : b.cards)
            wanted.insert(entry.first);
        if (failed != DTM_OK || std::set<unsigned short>(ids.begin(), ids.end()) != wanted || ids.size() != wanted.size()) {
            error += "the index walks " + std::to_string(ids.size()) + " ids (" + std::to_string(failed) + ") {";
            for (unsigned short id : ids)
                error += " " + std::to_string(id);
            error += " }; ";
        }
    }
    if (exists(view)) {
        DtmResult failed = DTM_OK;
        for (unsigned short id : walkIndex(view, &failed)) {
            const auto it = b.cards.find(id);
            if (it == b.cards.end() || !it->second.filed)
                viewError += "the view holds " + std::to_string(id) + ", no card of its category; ";
        }
        // Bytes that hold nothing of the store's (another file's blocks where the cut took the
        // view's) cannot be told from a file of the user's at that name: they are not an index.
        const std::string bytes = fileBytes(view).substr(0, 8);
        const bool ours
            = bytes.find_first_not_of('\0') == std::string::npos || std::string("OZPDTMIX").find(bytes) == 0;
        if (failed != DTM_OK && !(failed == DTM_ERR_NOTBOX && !ours))
            viewError += "the view's walk fails with " + std::to_string(failed) + "; ";
    }
    return error;
}

} // namespace

class PowerCutStatesTest : public PdtmTest
{
protected:
    std::string folder() const { return realPath("").substr(0, realPath("").size() - 1); }
    std::string statesRoot() const { return QFile::encodeName(root()).toStdString() + "/states"; }
    std::string stateDir(size_t k, int s) const
    {
        return statesRoot() + "/" + std::to_string(k) + "-" + std::to_string(s);
    }
    static std::string storeOf(const std::string &state) { return state + "/Applications/dtm"; }

    void perform(const Step &s, DtmHandle &h)
    {
        const std::string box = fileName(folder(), "CUT.BOX"), index = fileName(folder(), "CUT.IDX");
        switch (s.op) {
        case Step::Create:
            ASSERT_EQ(_BoxCreate(box.c_str(), 0x54455354), DTM_OK);
            break;
        case Step::Items: {
            const BoxItemRecord records[] = {itemRecord("TITL", DTM_TYPE_TEXT), itemRecord("CTGR", DTM_TYPE_CATEGORY)};
            int added = 0;
            ASSERT_EQ(_BoxItemAppend(box.c_str(), records, 2, &added), DTM_OK);
            h = _BoxOpen(box.c_str());
            ASSERT_NE(h, 0u);
            break;
        }
        case Step::NewCard: {
            unsigned short id = s.id;
            ASSERT_EQ(_CardCreate(h, &id), DTM_OK);
            break;
        }
        case Step::Title:
            write(h, s.id, "TITL", titleOf(s));
            break;
        case Step::File: {
            const DtmCardRef ref{s.id, {'C', 'T', 'G', 'R'}};
            ASSERT_EQ(_CardCategoryAppend(h, &ref, kCategory), DTM_OK);
            break;
        }
        case Step::Delete:
            ASSERT_EQ(_CardDelete(h, s.id), DTM_OK);
            break;
        case Step::Reopen:
            ASSERT_EQ(_BoxClose(h), DTM_OK);
            h = _BoxOpen(box.c_str());
            ASSERT_NE(h, 0u);
            break;
        case Step::Collect:
            ASSERT_EQ(_BoxGarbageCollect(box.c_str()), DTM_OK);
            break;
        case Step::Index:
            makeIndex(index.c_str(), box.c_str(), h);
            break;
        case Step::View:
            makeCategoryView(fileName(folder(), "CUT.VW").c_str(), index.c_str(), box.c_str(), h, kCategory);
            break;
        }
    }

    // The crash states of a cut after k steps, each in a folder of its own with a description.
    void makeStates(size_t k, const CrashRecorder::Moment &m)
    {
        ASSERT_EQ(m.inconsistency, "") << "a name change the recorder missed";
        for (int s = 0; s < statesPerCut(); ++s) {
            std::mt19937 random(unsigned(k * 7919 + size_t(s)));
            // State 0 keeps everything, state 1 only what was made durable; the others mix.
            const int whole = s == 0 ? 0 : s == 1 ? 1 : 2;
            const size_t n = m.changes.size();
            const size_t kept = whole == 0 ? n : whole == 1 ? 0 : random() % (n + 1);
            const CrashRecorder::Names names = CrashRecorder::replay(m.durableNames, m.changes, kept);
            const std::string dir = stateDir(k, s);
            ASSERT_TRUE(QDir().mkpath(QFile::decodeName(storeOf(dir).c_str())));
            std::ostringstream shape;
            shape << kept << " of " << n << " name changes kept;";
            std::map<CrashRecorder::Id, std::string> made; // a file under two names is one
            for (const auto &[name, id] : names) {
                const auto file = m.files.find(id);
                const bool isNow = m.currentNames.count(name) && m.currentNames.at(name) == id;
                std::string pages;
                if (!made.count(id)) {
                    const std::string durable = file == m.files.end() ? std::string() : file->second.durable.value_or("");
                    const std::string current = file == m.files.end() ? std::string() : file->second.current;
                    made[id] = mix(durable, current, whole, random, pages, name == "CUT.BOX");
                }
                writeBytes(fileName(storeOf(dir), name.c_str()), made[id]);
                shape << " " << name << (isNow ? "" : " (a file it named before)") << ": " << pages << ";";
            }
            writeBytes(dir + "/shape", shape.str());
        }
    }

    void runWorkload()
    {
        CrashRecorder::skipFlushes();
        CrashRecorder::start(folder());
        DtmHandle h = 0;
        for (size_t i = 0; i < workload().size() && !HasFailure(); ++i) {
            perform(workload()[i], h);
            makeStates(i + 1, CrashRecorder::now());
        }
        if (h) {
            EXPECT_EQ(_BoxClose(h), DTM_OK);
        }
        CrashRecorder::stop();
    }

    // In a fresh process: the state opens with the cards after a step in [low, high], and the
    // writer after the cut keeps its change. The matched box goes to found; "" when all is well.
    static std::string checkState(const std::string &dir, size_t low, size_t high, Box *found)
    {
        const std::vector<Box> boxes = models();
        const std::string folder = storeOf(dir), box = fileName(folder, "CUT.BOX");
        std::string error;
        if (!exists(box)) {
            for (size_t j = low; j <= high; ++j) {
                if (!boxes[j].exists)
                    return std::string();
            }
            return "the box file is gone";
        }
        const DtmResult check = _DTMFileCheckLevel(box.c_str(), 255);
        if (check != DTM_OK)
            error += "_DTMFileCheckLevel says " + std::to_string(check) + "; ";
        const DtmHandle h = _BoxOpen(box.c_str());
        if (!h)
            return error + "_BoxOpen refuses it";
        *found = scan(h, error);
        size_t matched = high + 1;
        for (size_t j = low; j <= high; ++j) {
            if (boxes[j] == *found)
                matched = j;
        }
        if (matched > high)
            error += "it holds " + describe(*found) + ", the box after no step in [" + std::to_string(low) + ", "
                + std::to_string(high) + "]; ";
        std::string viewError;
        error += checkIndexes(folder, *found, viewError);
        writeBytes(dir + "/view", viewError);
        if (found->items) {
            unsigned short id = kAfterCut;
            DtmResult r = _CardCreate(h, &id);
            const DtmCardRef ref{kAfterCut, {'T', 'I', 'T', 'L'}};
            if (r == DTM_OK)
                r = _CardWrite(h, &ref, "after the cut", 13);
            if (r != DTM_OK)
                error += "the writer after the cut gets " + std::to_string(r) + "; ";
            found->cards[kAfterCut] = Card{"after the cut", false};
        }
        if (const DtmResult r = _BoxClose(h))
            error += "its close returns " + std::to_string(r) + "; ";
        return error;
    }

    // In another fresh process: the box holds what the writer left.
    static std::string checkAgain(const std::string &dir, const Box &wanted)
    {
        const std::string folder = storeOf(dir), box = fileName(folder, "CUT.BOX");
        std::string error;
        if (const DtmResult check = _DTMFileCheckLevel(box.c_str(), 255))
            error += "_DTMFileCheckLevel after the writer says " + std::to_string(check) + "; ";
        const DtmHandle h = _BoxOpen(box.c_str());
        if (!h)
            return error + "_BoxOpen after the writer refuses it";
        const Box b = scan(h, error);
        if (!(b == wanted))
            error += "after the writer it holds " + describe(b) + ", not " + describe(wanted) + "; ";
        std::string viewError;
        error += checkIndexes(folder, b, viewError);
        writeBytes(dir + "/view2", viewError);
        _BoxClose(h);
        return error;
    }

    // Runs a check in a fresh process whose HOME is the state's; its verdict, "" when all is well.
    template<typename Check>
    static std::string inFreshProcess(const std::string &dir, const char *verdictName, Check check)
    {
        const std::string verdict = dir + "/" + verdictName;
        const int code = OzTest::inChild([&] {
            ::alarm(60);
            ::setenv("HOME", dir.c_str(), 1);
            CrashRecorder::skipFlushes();
            writeBytes(verdict, check());
            return 0;
        });
        if (code != 0)
            return std::string("the check's process ended with ") + std::to_string(code) + "; ";
        return fileBytes(verdict);
    }

    // Both checks of a state, in a process that makes no call of the library itself: its
    // verdict, "" when all is well.
    std::string checkBoth(size_t k, int s)
    {
        const std::string dir = stateDir(k, s);
        const size_t low = promisedBefore(k);
        std::string error = inFreshProcess(dir, "verdict", [&] {
            Box found;
            std::string e = checkState(dir, low, k, &found);
            // What the writer left goes to the next process through a file.
            std::string cards;
            for (const auto &[id, card] : found.cards)
                cards += std::to_string(id) + " " + std::to_string(card.filed) + " " + card.title + "\n";
            writeBytes(dir + "/found", std::to_string(found.exists) + std::to_string(found.items) + "\n" + cards);
            return e;
        });
        if (error.empty() && exists(fileName(storeOf(dir), "CUT.BOX"))) {
            const Box wanted = readFound(dir + "/found");
            error = inFreshProcess(dir, "verdict2", [&] { return checkAgain(dir, wanted); });
        }
        return error;
    }

    // What went wrong in the states, described: of the box and its live index, and of the view.
    struct Failures
    {
        std::vector<std::string> box;
        std::vector<std::string> view;
    };

    // Every state of every cut, a few at once.
    Failures checkAllStates()
    {
        constexpr size_t kAtOnce = 4;
        std::vector<std::pair<size_t, int>> states;
        for (size_t k = 1; k <= workload().size(); ++k) {
            for (int s = 0; s < statesPerCut(); ++s)
                states.emplace_back(k, s);
        }
        std::vector<pid_t> running;
        for (const auto &[k, s] : states) {
            if (running.size() == kAtOnce) {
                reap(running.front());
                running.erase(running.begin());
            }
            const size_t cut = k;
            const int state = s;
            running.push_back(OzTest::startChild([&, cut, state] {
                writeBytes(stateDir(cut, state) + "/error", checkBoth(cut, state));
                return 0;
            }));
        }
        for (pid_t pid : running)
            reap(pid);
        Failures failures;
        for (const auto &[k, s] : states) {
            const std::string dir = stateDir(k, s);
            const std::string what = "cut after step " + std::to_string(k) + " (" + describe(workload()[k - 1])
                + "), state " + std::to_string(s) + ": " + fileBytes(dir + "/shape") + "\n    ";
            const std::string error = exists(dir + "/error") ? fileBytes(dir + "/error") : "no verdict";
            if (!error.empty())
                failures.box.push_back(what + error);
            const std::string view = fileBytes(dir + "/view") + fileBytes(dir + "/view2");
            if (!view.empty())
                failures.view.push_back(what + view);
        }
        return failures;
    }

    // The workload, its cuts, and their states checked.
    Failures explore()
    {
        EXPECT_TRUE(inCheckedChild(300, [this] { runWorkload(); }));
        return HasFailure() ? Failures() : checkAllStates();
    }

    static Box readFound(const std::string &path)
    {
        std::istringstream in(fileBytes(path));
        Box b;
        std::string flags;
        std::getline(in, flags);
        b.exists = flags.size() == 2 && flags[0] == '1';
        b.items = flags.size() == 2 && flags[1] == '1';
        unsigned id = 0;
        int filed = 0;
        while (in >> id >> filed) {
            in.get();
            std::string title;
            std::getline(in, title);
            b.cards[(unsigned short)id] = Card{title, filed != 0};
        }
        return b;
    }
};

TEST_F(PowerCutStatesTest, EveryCutLeavesABoxThatOpensWithTheCallsOfAPrefix)
{
    for (const std::string &failure : explore().box)
        ADD_FAILURE() << failure;
}

TEST_F(PowerCutStatesTest, ACategoryViewACutLeftUnflushedIsNoneOrHoldsCardsOfItsCategory)
{
    for (const std::string &failure : explore().view)
        ADD_FAILURE() << failure;
}
