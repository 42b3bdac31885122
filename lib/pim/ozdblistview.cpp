/*
 * Shows the cards of a data manager as a list whose rows hold no data: setDb and update make one
 * row per card, and a cell's text is fetched when it is painted. Line n stands for card number n
 * in the manager's current order, so a sort reorders the manager and repaints, leaving the rows
 * alone. Columns are given as entries, and the private class maps between entry numbers and view
 * columns. The sort indicator is read back from the manager, not kept by the header.
 */
#include "oz/ozdblistview.h"
#include "ozpimlogging_p.h"
#include "ozlistview_p.h"

#include <oz/ozpdatamanager.h>

#include <qpe/config.h>
#include <qpe/qcopchannel.h>
#include <qpe/timestring.h>

#include <QDataStream>
#include <QHeaderView>

#include <algorithm>
#include <cstring>

namespace {

// Item type codes the view can show.
constexpr int timeType = 4;
constexpr int sjisText = 1;
constexpr int sjisTextOther = 16;
constexpr int utf8Text = 17;

} // namespace

OzDbListViewColumn::OzDbListViewColumn(const char *name, const QString &title)
    : title(title)
{
    // The zero fill pads a short code, and a null name leaves all zeros. A name as long as item
    // gets no terminator, so item has to be read by length.
    std::memset(item, 0, sizeof item);
    if (name)
        std::memcpy(item, name, strnlen(name, sizeof item));
}

class OzDbListViewPrivate
{
public:
    // The entry a view column shows; -1 for none.
    int entryOf(int column) const { return column >= 0 && column < viewColumns.size() ? viewColumns.at(column) : -1; }
    // The view column of an entry; -1 for none.
    int columnOf(int entry) const { return int(viewColumns.indexOf(entry)); }
    // Takes four bytes, zeros included; QByteArray adds a terminator of its own, so constData()
    // can be passed as a C string. The entry must be a valid index of columns.
    QByteArray itemOf(int entry) const { return QByteArray(columns.at(entry).item, 4); }
    // The card shown on a line. A paint asks for the cells of consecutive lines, and a
    // position lookup walks the index from its start: while painting, the next line's card is
    // one step from the last one's.
    unsigned long cardOfLine(int line) const;

    // The line and card last looked up during the paint under way; 0 outside a paint.
    mutable int paintedLine = 0;
    mutable unsigned long paintedCard = 0;
    bool painting = false;

    QList<OzDbListViewColumn> columns;
    // The entry of each view column: entries without a title have none.
    QList<int> viewColumns;
    // Not owned: it is not deleted here and must stay alive until setDb replaces it.
    OzPDtm::OzPDataManager *db = nullptr;
    // An entry number, not a view column; -1 when the manager's sort item belongs to no titled
    // entry.
    int sortColumn = -1;
    bool ascending = true;
    bool ampm = true;
};

unsigned long OzDbListViewPrivate::cardOfLine(int line) const
{
    unsigned long card = 0;
    if (painting && paintedLine && line == paintedLine)
        card = paintedCard;
    else if (painting && paintedLine && line == paintedLine + 1)
        card = db->nextCard(paintedCard);
    else
        card = db->cardIdFromNumber((unsigned long)line);
    if (painting) {
        // A line without a card clears the memory, so the next request does a full lookup instead
        // of stepping on from card 0.
        paintedLine = card ? line : 0;
        paintedCard = card;
    }
    return card;
}

OzDbListView::OzDbListView(QWidget *parent, const char *name)
    : OzListView(parent, name), d(std::make_unique<OzDbListViewPrivate>())
{
    // The rows hold no text for QTreeWidget to sort, so its own sorting stays off and header taps
    // go to headerClicked.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    setColumnCount(0);
    connect(header(), &QHeaderView::sectionClicked, this, &OzDbListView::headerClicked);
    Config config(QStringLiteral("qpe"));
    config.setGroup(QStringLiteral("Time"));
    d->ampm = config.readBoolEntry(QStringLiteral("AMPM"), true);
    auto *channel = new QCopChannel("QPE/System", this);
    connect(channel, &QCopChannel::received, this, &OzDbListView::systemMessage);
}

OzDbListView::~OzDbListView() = default;

void OzDbListView::setColumns(const QList<OzDbListViewColumn> &columns)
{
    d->columns = columns;
    d->viewColumns.clear();
    QStringList titles;
    // Entries titled "Name", "" and "Date" give viewColumns 0 and 2, so view column 1 shows entry
    // 2.
    for (int entry = 0; entry < columns.size(); ++entry) {
        if (columns.at(entry).title.isEmpty())
            continue;
        d->viewColumns.append(entry);
        titles.append(columns.at(entry).title);
    }
    setColumnCount(int(titles.size()));
    setHeaderLabels(titles);
    for (int column = 0; column < titles.size(); ++column)
        header()->resizeSection(column, qMax(header()->sectionSizeHint(column), header()->minimumSectionSize()));
    updateSortIndicator();
}

void OzDbListView::setDb(OzPDtm::OzPDataManager *db)
{
    d->db = db;
    clear();
    setAllDataNum(db ? qMax(db->count(), 0) : 0);
    updateSortIndicator();
}

void OzDbListView::update(unsigned long card)
{
    clear();
    if (!d->db)
        return;
    setAllDataNum(qMax(d->db->count(), 0));
    setCurrentCardId(card);
}

// Card 0 picks the first row; a card that has no row leaves the current one as it is.
void OzDbListView::setCurrentCardId(unsigned long card)
{
    QTreeWidgetItem *row = card ? findCard(card) : topLevelItem(0);
    if (!row)
        return;
    setCurrentItem(row);
    row->setSelected(true);
    scrollToItem(row);
}

unsigned long OzDbListView::currentCardId(const QTreeWidgetItem *row) const
{
    const QTreeWidgetItem *shown = row;
    if (!shown)
        shown = selectedItems().value(0);
    if (!shown || !d->db || shown->treeWidget() != this)
        return 0;
    return d->db->cardIdFromNumber((unsigned long)OzListViewPrivate::lineOf(shown));
}

QTreeWidgetItem *OzDbListView::findCard(unsigned long card) const
{
    if (!d->db)
        return nullptr;
    // Card numbers start at 1 and rows at 0, so number 3 is topLevelItem(2). The upper bound
    // matters when the manager has gained cards since the rows were made.
    const unsigned long number = d->db->numberFromCardId(card);
    if (number == 0 || number > (unsigned long)topLevelItemCount())
        return nullptr;
    return topLevelItem(int(number) - 1);
}

bool OzDbListView::deleteItem(unsigned long card)
{
    if (!d->db)
        return false;
    // Card 0 stands for the selected row's card.
    if (!card)
        card = currentCardId();
    QTreeWidgetItem *row = card ? findCard(card) : nullptr;
    if (!row)
        return false;
    unsigned long neighbour = card;
    if (!d->db->deleteCard(&neighbour, OzPDtm::OzPDataManager::SingleCard))
        return false;
    // The row goes before the neighbour is looked up: lines and card numbers must agree again for
    // findCard to hit the right row. The neighbour is whatever id deleteCard left in the variable.
    OzListView::deleteItem(row);
    setCurrentCardId(neighbour);
    return true;
}

void OzDbListView::sort(int column, bool ascending)
{
    const int entry = d->entryOf(column);
    if (!d->db || entry < 0)
        return;
    d->db->sort(d->itemOf(entry).constData(), ascending);
    updateSortIndicator();
    triggerUpdate();
}

void OzDbListView::headerClicked(int column)
{
    // The header turns its indicator at every tap; it is to show the box's order only.
    const int entry = d->entryOf(column);
    // A tap on the column already sorted by turns the order round; a tap on another starts
    // ascending.
    if (d->db && entry >= 0)
        sort(column, entry == d->sortColumn ? !d->ascending : true);
    else
        updateSortIndicator();
}

void OzDbListView::updateSortIndicator()
{
    if (!d->db) {
        header()->setSortIndicator(-1, Qt::AscendingOrder);
        return;
    }
    // The sort state must be fresh before it is shown. A sortColumn of -1 maps to section -1,
    // which takes the indicator away.
    setSortInfo();
    header()->setSortIndicator(d->columnOf(d->sortColumn), d->ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void OzDbListView::setSortInfo()
{
    if (!d->db)
        return;
    d->sortColumn = -1;
    // Item ids are compared, not codes, and 0 counts as no sort item. The first titled entry that
    // matches wins.
    const int sortItem = d->db->sortItem();
    for (const int entry : std::as_const(d->viewColumns)) {
        if (sortItem && d->db->nameToItemId(d->itemOf(entry).constData()) == sortItem) {
            d->sortColumn = entry;
            break;
        }
    }
    d->ascending = d->db->ascendent();
}

QString OzDbListView::itemText(int line, int column) const
{
    if (!d->db) {
        qCDebug(lcOzPim, "[OzDbListView::itemText] unexpected NULL");
        return QString();
    }
    const int entry = d->entryOf(column);
    if (entry < 0 || line < 1 || line > topLevelItemCount())
        return QString();
    const QByteArray item = d->itemOf(entry);
    const int type = d->db->readItemType(item.constData());
    if (type == 0) {
        qCDebug(lcOzPim, "no such item");
        return QString();
    }
    const unsigned long card = d->cardOfLine(line);
    switch (type) {
    case sjisText:
    case sjisTextOther:
    case utf8Text: {
        const QString text = d->db->readItem(item.constData(), card);
        // A cell shows the first line only: "Milk\nEggs" appears as "Milk".
        const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
        return lineFeed < 0 ? text : text.left(lineFeed);
    }
    case timeType: {
        const QDateTime time = d->db->readTimeItem(item.constData(), card, false);
        if (!time.date().isValid() || !time.time().isValid())
            return QString();
        return TimeString::numberDateString(time.date(), TimeString::currentDateFormat()) + QLatin1Char(' ')
            + TimeString::timeString(time.time(), d->ampm);
    }
    default:
        qCDebug(lcOzPim, "unexpected item type for itemText.");
        return QString();
    }
}

// The remembered line holds for one paint only, since cards may be sorted or deleted between
// paints. Clearing paintedLine is enough, as cardOfLine tests it before it uses paintedCard.
void OzDbListView::paintEvent(QPaintEvent *event)
{
    d->painting = true;
    d->paintedLine = 0;
    OzListView::paintEvent(event);
    d->painting = false;
    d->paintedLine = 0;
}

void OzDbListView::systemMessage(const QByteArray &message, const QByteArray &data)
{
    if (message != "clockChange(bool)")
        return;
    QDataStream stream(data);
    bool ampm = false;
    stream >> ampm;
    // A message too short to hold the flag leaves the current setting alone.
    if (stream.status() != QDataStream::Ok)
        return;
    d->ampm = ampm;
    triggerUpdate();
}
