// The record list view: texts read from the box at paint time, header taps that sort the box
// and show its real order, the clock setting, deletion and a list of 65,000 cards.
#include "test_views_fixture.h"
#include "testhooks_p.h"

#include "qcoprecorder.h"

#include <oz/ozdblistview.h>
#include <oz/ozmisc.h>

#include <qpe/config.h>
#include <qpe/timestring.h>

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QScrollBar>
#include <QSet>
#include <QTest>

#include <cstring>
#include <functional>
#include <vector>

namespace PimTest {

namespace {

using OzTest::QCopRecorder;

// Remembers the lines whose texts were asked for, and the texts of column 0.
class WatchedView : public OzDbListView
{
public:
    // Overrides the base text lookup and hands its result back unchanged, so the view shows what a
    // plain list would show. Painting reads its texts through this call, which lets a test clear
    // the records, paint, and see which lines were drawn. Direct calls from a test, such as those
    // in namesOf(), are recorded as well.
    QString itemText(int line, int column) const override
    {
        lines.insert(line);
        const QString text = OzDbListView::itemText(line, column);
        if (column == 0)
            firstColumn[line] = text;
        return text;
    }
    // Mutable because itemText() is const and still has to record.
    mutable QSet<int> lines;
    // A QMap keeps its keys sorted, so values() gives the texts from the top line down, whatever
    // order they were asked for in. The tests compare that list directly with the expected names.
    mutable QMap<int, QString> firstColumn;
};

// Counts the paints of a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    // Returns false so that the event still reaches the widget: the count must not stop the
    // painting it observes.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Fixture with a two-column view that is not yet bound to a box. A test adds its cards through the
// inherited manager and then calls setDb(), because a bound view does not follow later additions
// until update() is called.
class DbListViewTest : public ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        view = std::make_unique<WatchedView>();
        view->setColumns({OzDbListViewColumn("NAME", QStringLiteral("Name")),
                          OzDbListViewColumn("TIME", QStringLiteral("Time"))});
    }
    void TearDown() override
    {
        // The view goes before the base fixture is torn down, since it may still be bound to the
        // manager that the base class holds.
        view.reset();
        ViewsTest::TearDown();
    }

    // Writes TIME to an existing card in an edit session: start, write, finish. A failed ASSERT
    // leaves this helper but not the test that called it, so the test runs on with the failure
    // recorded.
    void setTime(unsigned long card, const QDateTime &time)
    {
        ASSERT_TRUE(manager->startEditCard(card));
        ASSERT_TRUE(manager->writeItem("TIME", time));
        // The pointer leads to the by-value parameter, so an id written back here does not reach
        // the caller.
        ASSERT_TRUE(manager->finishEditCard(&card));
    }
    // Gives the view a fixed size and lets the pending layout and first paint run. Header taps
    // need this, because clickHeader() takes its position from the laid-out sections.
    void show()
    {
        view->resize(240, 320);
        view->show();
        QApplication::processEvents();
    }
    // Taps the middle of a section, away from the edges where a header takes a press as the start
    // of a resize. The position is in viewport coordinates, so the click goes to the header's
    // viewport and not to the header itself.
    void clickHeader(int column)
    {
        QHeaderView *header = view->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    QStringList shownNames() const { return namesOf(*view); }
    // Reads the names through itemText(), whose lines count from 1, while topLevelItem() counts
    // from 0. It takes the base class so that plain lists can be read too. On a WatchedView the
    // call also fills lines and firstColumn.
    static QStringList namesOf(const OzDbListView &list)
    {
        QStringList names;
        for (int line = 1; line <= list.topLevelItemCount(); ++line)
            names.append(list.itemText(line, 0));
        return names;
    }
    // The header's indicator: its column, or -1 when none is shown.
    int indicatorColumn() const { return view->header()->sortIndicatorSection(); }
    // Says something about the list only while indicatorColumn() is not -1.
    bool indicatorAscending() const { return view->header()->sortIndicatorOrder() == Qt::AscendingOrder; }

    std::unique_ptr<WatchedView> view;
};

TEST_F(DbListViewTest, CellTextsComeFromTheCardsByItemType)
{
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(15, 30));
    const QList<unsigned long> cards = addCards({{"first line\nsecond line", 1, {}}, {"plain", 2, {}}, {"undated", 3, {}}});
    setTime(cards.at(0), afternoon);

    view->setColumns({OzDbListViewColumn("NAME", QStringLiteral("Name")),
                      OzDbListViewColumn("TIME", QStringLiteral("Time")),
                      OzDbListViewColumn("UCHR", QStringLiteral("Number")),
                      OzDbListViewColumn("NONE", QStringLiteral("Missing"))});
    view->setDb(manager.get());
    ASSERT_EQ(view->topLevelItemCount(), 3);
    // The expected date is built with the current date format, so the test does not depend on
    // which format is set.
    const QString date = TimeString::numberDateString(afternoon.date(), TimeString::currentDateFormat());
    // One lookup: line counts from 1 and column from 0. A null debug means that the log is not
    // checked for that case, not that it has to be empty.
    struct Case
    {
        int line;
        int column;
        QString text;
        const char *debug;
    };
    const Case cases[] = {
        {1, 0, QStringLiteral("first line"), nullptr},
        {1, 1, date + QStringLiteral(" 3:30 PM"), nullptr},
        {2, 0, QStringLiteral("plain"), nullptr},
        {2, 1, QString(), nullptr}, // no time at all
        {1, 2, QString(), "unexpected item type for itemText."},
        {1, 3, QString(), "no such item"},
        {0, 0, QString(), nullptr},
        {4, 0, QString(), nullptr},
        {1, -1, QString(), nullptr},
        {1, 4, QString(), nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << ", " << c.column);
        // A new log for each case, so that a message from an earlier lookup cannot satisfy this
        // one.
        MessageLog log;
        EXPECT_EQ(view->itemText(c.line, c.column), c.text);
        if (c.debug) {
            EXPECT_TRUE(log.contains(QLatin1String(c.debug)));
        }
    }

    // Unbinding has to leave nothing of the old box behind: no rows, no indicator and no current
    // card. The columns stay, yet a lookup now gives a null string and logs a message.
    view->setDb(nullptr);
    MessageLog log;
    EXPECT_TRUE(view->itemText(1, 0).isNull());
    EXPECT_TRUE(log.contains(QStringLiteral("[OzDbListView::itemText] unexpected NULL")));
    EXPECT_EQ(view->topLevelItemCount(), 0);
    EXPECT_EQ(indicatorColumn(), -1);
    EXPECT_EQ(view->currentCardId(), 0u);
}

TEST_F(DbListViewTest, ColumnsAreReplacedAndFollowTheirEntries)
{
    addCards({{"a", 1, {}}});
    setTime(manager->firstCard(), QDateTime(QDate(2024, 1, 2), QTime(9, 5)));
    // This first set must vanish completely when the next call replaces it; if the entries added
    // up, the column count below would be higher than 2.
    view->setColumns({OzDbListViewColumn("TIME", QString()), OzDbListViewColumn("NAME", QStringLiteral("Name"))});
    view->setColumns({OzDbListViewColumn("UCHR", QString()), OzDbListViewColumn("NAME", QStringLiteral("Name")),
                      OzDbListViewColumn("TIME", QStringLiteral("When"))});
    // Three entries give two columns, as UCHR has no title. From there on the column number and
    // the entry number differ: NAME is entry 1 in column 0, and TIME is entry 2 in column 1.
    view->setDb(manager.get());
    ASSERT_EQ(view->columnCount(), 2);
    EXPECT_EQ(view->headerItem()->text(0), QStringLiteral("Name"));
    EXPECT_EQ(view->headerItem()->text(1), QStringLiteral("When"));
    // The untitled entry has no column: column 0 shows the entry after it.
    EXPECT_EQ(view->itemText(1, 0), QStringLiteral("a"));
    EXPECT_TRUE(view->itemText(1, 1).endsWith(QLatin1String("9:05 AM")));
    // The box is sorted by NAME, so the indicator has to stand at that item's column, 0, and not
    // at its entry number, 1.
    EXPECT_EQ(indicatorColumn(), 0);
}

TEST_F(DbListViewTest, HeaderTapsSortTheBoxAndShowItsOrder)
{
    // The three orders all differ, so a mix-up would show: created b, c, a; by name a, b, c; by
    // time c, a, b.
    const QList<unsigned long> cards = addCards({{"b", 1, {}}, {"c", 2, {}}, {"a", 3, {}}});
    setTime(cards.at(0), QDateTime(QDate(2024, 1, 3), QTime(8, 0)));
    setTime(cards.at(1), QDateTime(QDate(2024, 1, 1), QTime(8, 0)));
    setTime(cards.at(2), QDateTime(QDate(2024, 1, 2), QTime(8, 0)));
    view->setDb(manager.get());
    show();
    EXPECT_EQ(indicatorColumn(), 0);
    EXPECT_TRUE(indicatorAscending());

    struct Step
    {
        int column;
        QStringList names;
        bool ascending;
    };
    // The steps build on each other, starting from names ascending. A tap on the current sort
    // column turns the order round, and a tap on another column starts ascending. The last step
    // shows that this also holds on coming back to column 0, whose earlier direction is not
    // remembered.
    const Step steps[] = {
        {0, {"c", "b", "a"}, false}, // the sort column again: reversed
        {0, {"a", "b", "c"}, true},
        {1, {"c", "a", "b"}, true}, // another column: ascending
        {1, {"b", "a", "c"}, false},
        {0, {"a", "b", "c"}, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.column << " " << step.names.join(QLatin1Char(',')).toStdString());
        PaintCounter paints(view->viewport());
        clickHeader(step.column);
        QApplication::processEvents();
        EXPECT_EQ(shownNames(), step.names);
        EXPECT_EQ(walk(), step.names);
        // shownNames() has just recorded these texts itself. Clearing them here means that what
        // grab() leaves behind comes from the painting, so stale texts on the screen would be
        // noticed.
        view->firstColumn.clear();
        view->grab();
        EXPECT_EQ(view->firstColumn.values(), step.names);
        EXPECT_EQ(indicatorColumn(), step.column);
        EXPECT_EQ(indicatorAscending(), step.ascending);
        EXPECT_EQ(view->topLevelItemCount(), 3);
        EXPECT_GT(paints.paints, 0);
    }
}

TEST_F(DbListViewTest, AnIndexSortedByNoShownItemHasNoIndicator)
{
    addCards({{"b", 2, {}}, {"a", 1, {}}});
    // The box is in the order of an item that has no column here, so there is no section on which
    // an indicator would be true.
    view->setColumns({OzDbListViewColumn("UCHR", QStringLiteral("Number"))});
    view->setDb(manager.get());
    show();
    EXPECT_EQ(indicatorColumn(), -1);
    // The tap makes the shown item the sort item, and from then on the indicator has a column to
    // stand at.
    clickHeader(0);
    QApplication::processEvents();
    EXPECT_EQ(walk(), (QStringList{"a", "b"}));
    EXPECT_EQ(indicatorColumn(), 0);
    EXPECT_TRUE(indicatorAscending());
}

TEST_F(DbListViewTest, AnUnboundListShowsNoIndicatorAfterATap)
{
    // setDb() has not been called, so the tap finds columns but no box to sort. The header must
    // not be left claiming an order that does not exist.
    show();
    clickHeader(0);
    QApplication::processEvents();
    EXPECT_EQ(indicatorColumn(), -1);
    EXPECT_EQ(view->topLevelItemCount(), 0);
}

TEST_F(DbListViewTest, TheClockSettingSwitchesTimesLive)
{
    const unsigned long card = addCard({"a", 1, {}});
    setTime(card, QDateTime(QDate(2024, 1, 2), QTime(15, 30)));
    {
        // The block ends the Config before the new view is built, as its entries are written out
        // on destruction.
        Config config(QStringLiteral("qpe"));
        config.setGroup(QStringLiteral("Time"));
        config.writeEntry(QStringLiteral("AMPM"), false);
    }
    // The fixture's view was made before the setting changed. A new one has to start with the
    // 24-hour clock, without having received any message.
    view = std::make_unique<WatchedView>();
    view->setColumns({OzDbListViewColumn("TIME", QStringLiteral("Time"))});
    view->setDb(manager.get());
    show();
    EXPECT_TRUE(view->itemText(1, 0).endsWith(QLatin1String(" 15:30")));

    struct Case
    {
        QByteArray message;
        QByteArray data;
        const char *ending;
        bool repainted;
    };
    // Each case starts from the clock left by the one before. The message without an argument
    // therefore has to keep 3:30 PM from the first case, and the time zone message has to keep
    // 15:30 from the third. Neither of them may cause a paint.
    const Case cases[] = {
        {"clockChange(bool)", QCopRecorder::pack(true), " 3:30 PM", true},
        {"clockChange(bool)", QByteArray(), " 3:30 PM", false}, // no argument: ignored
        {"clockChange(bool)", QCopRecorder::pack(false), " 15:30", true},
        {"timeChange(QString)", QCopRecorder::pack(QStringLiteral("UTC")), " 15:30", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ending);
        // Delivers paints still pending from the previous case before counting starts; otherwise
        // they would be counted for this message.
        QApplication::processEvents();
        PaintCounter paints(view->viewport());
        QCopRecorder::inject("QPE/System", c.message, c.data);
        QApplication::processEvents();
        EXPECT_TRUE(view->itemText(1, 0).endsWith(QLatin1String(c.ending))) << view->itemText(1, 0).toStdString();
        EXPECT_EQ(paints.paints > 0, c.repainted);
    }
}

TEST_F(DbListViewTest, DeletingACardSelectsItsNeighbour)
{
    struct Case
    {
        const char *what;
        QStringList names;
        QString deleted; // empty: the selected row's card
        QString selectedBefore;
        bool result;
        QStringList left;
        QString selectedAfter;
    };
    // The new selection depends on the place of the deleted card and not on the earlier selection:
    // with a selected, deleting b selects c, the card that moves up into its place. Without a
    // following card it is the one before, and an emptied list has no selection.
    const Case cases[] = {
        {"a middle card", {"a", "b", "c"}, "b", "a", true, {"a", "c"}, "c"},
        {"the last card", {"a", "b", "c"}, "c", "a", true, {"a", "b"}, "b"},
        {"the selected card", {"a", "b"}, {}, "a", true, {"b"}, "b"},
        {"the only card", {"a"}, "a", "a", true, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the box so that the cases do not see each other's cards. The view gets its new
        // rows from the setDb() call further down.
        unsigned long all = 0;
        ASSERT_TRUE(manager->deleteCard(&all, OzPDtm::OzPDataManager::AllCards));
        QMap<QString, unsigned long> ids;
        for (const QString &name : c.names)
            ids[name] = addCard({name.toUtf8().constData(), 0, {}});
        view->setDb(manager.get());
        view->setCurrentCardId(ids.value(c.selectedBefore));
        // An id of 0 asks for the selected card to be deleted.
        EXPECT_EQ(view->deleteItem(c.deleted.isEmpty() ? 0 : ids.value(c.deleted)), c.result);
        EXPECT_EQ(shownNames(), c.left);
        EXPECT_EQ(walk(), c.left);
        // After the only card is gone the current id must be 0, the value that also stands for no
        // card in the calls above.
        EXPECT_EQ(view->currentCardId(), c.selectedAfter.isEmpty() ? 0 : ids.value(c.selectedAfter));
        EXPECT_EQ(view->selectedItems().size(), c.selectedAfter.isEmpty() ? 0 : 1);
    }
}

TEST_F(DbListViewTest, AFailedOrImpossibleDeletionChangesNothing)
{
    const QList<unsigned long> cards = addCards({{"a", 1, {}}, {"b", 2, {}}});
    view->setDb(manager.get());
    view->setCurrentCardId(cards.at(1));
    // Makes the library calls behind the deletion report an I/O error. The view must then keep its
    // rows and its selection on b, instead of moving to a neighbour of a card that still exists.
    DtmTestForceResult("_CardDelete", DTM_ERR_IO, -1);
    DtmTestForceResult("_CardWrite", DTM_ERR_IO, -1);
    EXPECT_FALSE(view->deleteItem(cards.at(0)));
    // The forced errors end here, so the refusals that follow come from the view's own checks and
    // not from the library.
    DtmTestClearForcedResults();
    // A card the view does not show, and a view without a data manager.
    EXPECT_FALSE(view->deleteItem(0xF000));
    EXPECT_EQ(shownNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(walk(), (QStringList{"a", "b"}));
    EXPECT_EQ(view->currentCardId(), cards.at(1));
    EXPECT_EQ(view->findCard(0xF000), nullptr);
    // Without a box both calls have to answer with false and null instead of reaching for a
    // manager.
    OzDbListView unbound;
    EXPECT_FALSE(unbound.deleteItem(cards.at(0)));
    EXPECT_EQ(unbound.findCard(cards.at(0)), nullptr);
}

// A record list whose rows carry a check box.
class CheckRowsView : public OzDbListView
{
public:
    // The base class calls this for the rows it makes, so a subclass can choose the row type. The
    // view is passed as the parent and owns the row.
    QTreeWidgetItem *newItem() override { return new OzCheckListItem(this, OzCheckListItem::CheckBox); }
};

TEST_F(DbListViewTest, CheckRowsAreFoundSelectedAndDeletedByCard)
{
    const QList<unsigned long> cards = addCards({{"a", 1, {}}, {"b", 2, {}}, {"c", 3, {}}});
    CheckRowsView checks;
    checks.setColumns({OzDbListViewColumn("NAME", QStringLiteral("Name"))});
    checks.setDb(manager.get());
    // Shows that the rows really come from newItem(); the checks after it then prove that cards
    // are matched to rows without relying on the default row type.
    ASSERT_NE(dynamic_cast<OzCheckListItem *>(checks.topLevelItem(1)), nullptr);
    EXPECT_EQ(checks.findCard(cards.at(1)), checks.topLevelItem(1));
    checks.setCurrentCardId(cards.at(1));
    EXPECT_EQ(checks.currentCardId(), cards.at(1));
    EXPECT_TRUE(checks.deleteItem(cards.at(1)));
    EXPECT_EQ(walk(), (QStringList{"a", "c"}));
    EXPECT_EQ(checks.topLevelItemCount(), 2);
    EXPECT_EQ(checks.currentCardId(), cards.at(2));
}

TEST_F(DbListViewTest, UpdateFollowsTheIndexAndSelectsTheCard)
{
    addCards({{"b", 1, {}}});
    view->setDb(manager.get());
    const unsigned long added = addCard({"a", 2, {}});
    // Adding a card to the box does not touch the list: the row appears with update().
    EXPECT_EQ(view->topLevelItemCount(), 1);
    view->update(added);
    EXPECT_EQ(shownNames(), (QStringList{"a", "b"}));
    EXPECT_EQ(view->currentCardId(), added);
    // The name a sorts before b, so the later card takes the first row and b moves to the second,
    // where it is also the last card of the box.
    EXPECT_EQ(view->findCard(added), view->topLevelItem(0));
    EXPECT_EQ(view->currentCardId(view->topLevelItem(1)), manager->lastCard());
}

TEST_F(DbListViewTest, AFilterSwitchOfAShownListPaintsItsNewRowsOnce)
{
    // Card i is in no category, in 1, in 2, or in both by i % 4: every view is longer than the
    // screen, so that the scroll bar stays and only its range changes. Views by category; 0 is
    // every card.
    constexpr int cards = 120;
    // Each string holds the category numbers of a card, one byte for each. With 120 cards, 30 fall
    // into each group: category 1 and category 2 show 60 cards each, as the group with both counts
    // twice, and 30 cards are in none.
    const QByteArray categoriesOf[] = {{}, "\x01", "\x02", "\x01\x02"};
    // Padded to three digits, so that the order by name is also the order by number: 009 comes
    // before 010.
    const auto nameOf = [](int i) { return QString::number(i).rightJustified(3, QLatin1Char('0')); };
    // Works out the expected names without the view or the manager. 254 selects the cards that are
    // in no category.
    const auto namesIn = [&](int category) {
        QStringList names;
        for (int i = 0; i < cards; ++i) {
            const QByteArray &in = categoriesOf[i % 4];
            if (category == 0 || (category == 254 ? in.isEmpty() : in.contains(char(category))))
                names.append(nameOf(i));
        }
        return names;
    };
    for (int i = 0; i < cards; ++i)
        addCard({nameOf(i).toLatin1().constData(), i, categoriesOf[i % 4]});
    // Switches the filter first and then lets the view rebuild its rows, handing back the current
    // card so that it can stay selected. The result tells whether the manager accepted the switch,
    // not what the view did.
    const auto showView = [&](int category) {
        const bool switched = category ? manager->enableFilter(category) : manager->disableFilter(true);
        view->update(view->currentCardId());
        return switched;
    };
    view->setDb(manager.get());
    show();
    struct Case
    {
        int from;
        int to;
    };
    for (const Case &c : {Case{0, 2}, Case{0, 254}, Case{0, 1}, Case{2, 0}}) {
        SCOPED_TRACE(c.to);
        ASSERT_TRUE(showView(0));
        // An id of 0 selects the first row, so that the cases do not inherit a selection from one
        // another.
        view->setCurrentCardId(0);
        ASSERT_TRUE(showView(c.from));
        // The paints caused by the preparation have to be over before the counter is installed, or
        // they would spoil the exact count.
        QApplication::processEvents();

        view->firstColumn.clear();
        PaintCounter paints(view->viewport());
        ASSERT_TRUE(showView(c.to));
        // Painted at once, the screen must not ask for a second paint.
        view->viewport()->repaint();
        // Delivers any paint that the switch had queued in addition. The count of one thus covers
        // the explicit repaint and leaves no room for an earlier or a later one.
        QApplication::processEvents();
        EXPECT_EQ(paints.paints, 1);
        const QStringList names = namesIn(c.to);
        EXPECT_EQ(shownNames(), names);
        ASSERT_FALSE(view->firstColumn.isEmpty());
        EXPECT_EQ(view->firstColumn.values(), names.mid(0, view->firstColumn.size())) << "the painted screen";

        // A list that never showed another filter serves as the reference: the switched list must
        // not differ from it through rows left over from before.
        OzDbListView fresh;
        fresh.setColumns({OzDbListViewColumn("NAME", QStringLiteral("Name"))});
        fresh.setDb(manager.get());
        EXPECT_EQ(namesOf(fresh), names) << "as a list opened on the view";
    }
}

TEST_F(DbListViewTest, TheListLaysOutAtBothScreens)
{
    const QString artefacts = QStringLiteral(OZ_TEST_ARTEFACTS);
    ASSERT_TRUE(QDir().mkpath(artefacts));
    const QList<unsigned long> cards = addCards({{"Sakura Taro, a name longer than its column", 1, {}}, {"b", 2, {}}});
    setTime(cards.at(1), QDateTime(QDate(2024, 1, 2), QTime(15, 30)));
    for (const int dpi : {100, 216}) {
        SCOPED_TRACE(dpi);
        // Set before the scale is read and the view is built, so that both belong to this
        // resolution.
        setDpi(dpi);
        const int s = OzMisc::getResolutionScale();
        view = std::make_unique<WatchedView>();
        view->setColumns({OzDbListViewColumn("NAME", QStringLiteral("Name")),
                          OzDbListViewColumn("TIME", QStringLiteral("Time"))});
        view->setDb(manager.get());
        // Selects the second row, so the first one is painted without a highlight. The search for
        // text below relies on this, as it compares pixels with the plain base colour.
        view->setCurrentCardId(cards.at(1));
        view->resize(QSize(240, 160) * s);
        view->show();
        QApplication::processEvents();
        EXPECT_EQ(view->itemMargin(), s);
        const QRect first = view->visualItemRect(view->topLevelItem(0));
        const QRect second = view->visualItemRect(view->topLevelItem(1));
        EXPECT_TRUE(view->viewport()->rect().contains(first));
        // QRect::bottom() is the last pixel inside the rectangle, so a difference of 1 means that
        // the rows touch: a row 20 pixels high from 0 ends at 19, and the next begins at 20.
        EXPECT_EQ(second.top(), first.bottom() + 1);
        EXPECT_GE(first.height(), view->fontMetrics().height());
        EXPECT_TRUE(view->header()->isVisible());
        const QImage shot = view->viewport()->grab().toImage();
        // Some text is painted in the first cell, within the row.
        bool inked = false;
        // Walks along the middle of the first row and stops at the first pixel that is not
        // background.
        for (int x = 0; x < view->columnWidth(0) && !inked; ++x)
            inked = shot.pixelColor(x, first.center().y()) != view->palette().color(QPalette::Base);
        EXPECT_TRUE(inked);
        const QString file = QStringLiteral("%1/dblistview-%2dpi.png").arg(artefacts).arg(dpi);
        EXPECT_TRUE(view->grab().save(file)) << file.toStdString();
    }
}

// A box of 65,000 cards written by the library while no manager held it, then opened by a new
// manager from its index file, as an application opens its box at start. Card i is named by i
// in five digits; its time puts it at place (i * 7919) % 65000 in time order.
class LargeListTest : public DbListViewTest
{
protected:
    static constexpr int cards = 65000;
    // Shares no factor with 65000, so the places (i * 7919) % 65000 are all different and byTime
    // is filled without gaps. Card 1 gets place 7919, and card 9 gets 71271 - 65000 = 6271, ahead
    // of it.
    static constexpr int timeStride = 7919;

    void SetUp() override
    {
        DbListViewTest::SetUp();
        // Lets go of the box before the library opens it directly. The view is not bound yet, so
        // it holds no pointer to this manager.
        manager.reset();
        ids.reserve(cards);
        // Sized at once because the loop fills it by place, in scattered order, while ids grows in
        // card order.
        byTime.resize(cards);
        const DtmHandle handle = _BoxOpen(box);
        ASSERT_NE(handle, 0u);
        const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
        for (int i = 0; i < cards; ++i) {
            const int place = int((qint64(i) * timeStride) % cards);
            byTime[size_t(place)] = i;
            // Each card is put together in the work card, copied to a card of its own, and the
            // work card is then deleted so that the next round starts with a new one.
            unsigned short work = DTM_CARD_WORK;
            ASSERT_EQ(_CardCreate(handle, &work), DTM_OK);
            const QByteArray name = nameOf(i).toLatin1();
            DtmCardRef ref{DTM_CARD_WORK, {'N', 'A', 'M', 'E'}};
            ASSERT_EQ(_CardWrite(handle, &ref, name.constData(), (unsigned long)name.size()), DTM_OK);
            unsigned char time[5];
            // One minute for each place gives every card its own time, so the time order has no
            // ties. Place 64999 is 45 days, 3 hours and 19 minutes after the start.
            ASSERT_TRUE(OzPDtm::OzPDataManager::createPTime(time, start.addSecs(qint64(place) * 60)));
            ref = DtmCardRef{DTM_CARD_WORK, {'T', 'I', 'M', 'E'}};
            ASSERT_EQ(_CardWrite(handle, &ref, time, sizeof time), DTM_OK);
            unsigned short id = 0;
            // The copy receives its real id here. Ids are 16 bits wide, so 65000 cards come close
            // to the 65535 that such a number can hold.
            ASSERT_EQ(_CardCopy(handle, DTM_CARD_WORK, &id), DTM_OK);
            _CardDelete(handle, DTM_CARD_WORK);
            ids.push_back(id);
        }
        ASSERT_EQ(_BoxClose(handle), DTM_OK);
        reopen();
    }

    void reopen()
    {
        // The view is unbound first, because it would otherwise keep a pointer to a manager that
        // is about to be destroyed.
        view->setDb(nullptr);
        // Needed although the next line assigns a new manager: make_unique would open the box
        // before the assignment destroyed the old one, and two managers would hold it at once.
        manager.reset();
        manager = std::make_unique<OzPDtm::OzPDataManager>(box);
        ASSERT_TRUE(manager->isOpened());
        view->setDb(manager.get());
        ASSERT_EQ(view->topLevelItemCount(), manager->count());
    }

    // Five digits with leading zeros make the order by name the order by number, so in the opening
    // order card i is on line i + 1 and in row i.
    static QString nameOf(int i) { return QString::number(i).rightJustified(5, QLatin1Char('0')); }
    QString selectedName() const { return manager->readItem("NAME", view->currentCardId()); }
    // A row that is partly visible counts as shown.
    bool shownInViewport(const QTreeWidgetItem *row) const
    {
        return view->viewport()->rect().intersects(view->visualItemRect(row));
    }

    std::vector<unsigned long> ids; // card i's id
    std::vector<int> byTime;        // the card at each place in time order
};

TEST_F(LargeListTest, EveryLineShowsItsCardAndNoRowHoldsTexts)
{
    ASSERT_EQ(view->topLevelItemCount(), cards);
    show();
    for (const int line : {1, 2, 32768, cards}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(view->itemText(line, 0), nameOf(line - 1));
    }
    EXPECT_TRUE(view->itemText(cards + 1, 0).isNull());

    const int rowHeight = view->visualItemRect(view->topLevelItem(0)).height();
    // The extra 1 allows for a row that is cut off at the edge. With 16 as the result, the painted
    // lines have to be 64985 to 65000.
    const int visible = view->viewport()->height() / rowHeight + 1;
    view->scrollToBottom();
    // Drops the lines asked for so far, so that the set holds what painting the bottom of the list
    // needs. Reading texts for rows out of sight would show up here.
    view->lines.clear();
    view->grab();
    ASSERT_FALSE(view->lines.isEmpty());
    for (const int line : std::as_const(view->lines)) {
        EXPECT_GT(line, cards - visible);
        EXPECT_EQ(view->firstColumn.value(line), nameOf(line - 1));
    }
    EXPECT_TRUE(view->lines.contains(cards));

    // Every row, shown or not, is a placeholder without texts of its own.
    int rowsWithData = 0;
    for (int i = 0; i < cards; ++i) {
        const QTreeWidgetItem *row = view->topLevelItem(i);
        for (int column = 0; column < view->columnCount(); ++column)
            rowsWithData += row->data(column, Qt::DisplayRole).isValid() ? 1 : 0;
    }
    EXPECT_EQ(rowsWithData, 0);
}

TEST_F(LargeListTest, ACardIsFoundAndSelectedOnItsLine)
{
    show();
    for (const int i : {0, 1, 39999, 40000, cards - 1}) {
        SCOPED_TRACE(i);
        QTreeWidgetItem *row = view->findCard(ids[size_t(i)]);
        ASSERT_EQ(row, view->topLevelItem(i));
        EXPECT_EQ(view->currentCardId(row), ids[size_t(i)]);
        view->setCurrentCardId(ids[size_t(i)]);
        EXPECT_TRUE(row->isSelected());
        EXPECT_EQ(view->selectedItems().size(), 1);
        EXPECT_EQ(view->currentCardId(), ids[size_t(i)]);
        EXPECT_TRUE(shownInViewport(row)) << "scrolled into view";
    }
    view->setCurrentCardId(0);
    EXPECT_EQ(view->currentCardId(), ids.front()) << "no card: the first row";
    EXPECT_EQ(view->findCard(0xFFFF), nullptr);
}

TEST_F(LargeListTest, DeletionsTakeOutTheirRowsAndLastThroughAReopening)
{
    struct Step
    {
        int deleted;  // card index
        int selected; // card index of the neighbour selected after
    };
    // Every deletion changes the lines for the next step, but the steps name cards by their index,
    // which stays the same.
    const Step steps[] = {
        {cards - 1, cards - 2}, // the last card: the one before it
        {0, 1},                 // the first card: the one after it
        {32000, 32001},
    };
    int left = cards;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.deleted);
        view->setCurrentCardId(ids[size_t(step.deleted)]);
        ASSERT_TRUE(view->deleteItem(0));
        --left;
        EXPECT_EQ(view->topLevelItemCount(), left);
        EXPECT_EQ(manager->count(), left);
        EXPECT_EQ(view->findCard(ids[size_t(step.deleted)]), nullptr);
        EXPECT_EQ(selectedName(), nameOf(step.selected));
    }
    EXPECT_EQ(view->itemText(1, 0), nameOf(1));
    EXPECT_EQ(view->itemText(31999, 0), nameOf(31999));
    EXPECT_EQ(view->itemText(32000, 0), nameOf(32001));
    EXPECT_EQ(view->itemText(left, 0), nameOf(cards - 2));

    // The same answers now have to come from the stored box, through a new manager, and not from
    // rows the view had adjusted in memory.
    reopen();
    EXPECT_EQ(view->topLevelItemCount(), left);
    EXPECT_EQ(view->itemText(1, 0), nameOf(1));
    EXPECT_EQ(view->itemText(32000, 0), nameOf(32001));
    EXPECT_EQ(view->itemText(left, 0), nameOf(cards - 2));
    EXPECT_EQ(view->findCard(ids[32000]), nullptr);
    EXPECT_EQ(view->findCard(ids[32001]), view->topLevelItem(31999));
}

TEST_F(LargeListTest, HeaderTapsSortTheWholeBox)
{
    show();
    view->setCurrentCardId(ids[100]);
    struct Step
    {
        int column;
        bool ascending;
        std::function<int(int line)> cardOn; // card index on a line
    };
    const Step steps[] = {
        {0, false, [](int line) { return cards - line; }},
        {1, true, [this](int line) { return byTime[size_t(line - 1)]; }},
        {1, false, [this](int line) { return byTime[size_t(cards - line)]; }},
        {0, true, [](int line) { return line - 1; }},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << step.column << (step.ascending ? " ascending" : " descending"));
        clickHeader(step.column);
        QApplication::processEvents();
        EXPECT_EQ(indicatorColumn(), step.column);
        EXPECT_EQ(indicatorAscending(), step.ascending);
        EXPECT_EQ(view->topLevelItemCount(), cards);
        for (const int line : {1, 2, 32500, cards})
            EXPECT_EQ(view->itemText(line, 0), nameOf(step.cardOn(line))) << line;
        EXPECT_EQ(selectedName(), nameOf(step.cardOn(101))) << "the selection stays on its line";
        EXPECT_EQ(view->findCard(ids[size_t(step.cardOn(cards))]), view->topLevelItem(cards - 1));
    }
}

} // namespace

} // namespace PimTest
