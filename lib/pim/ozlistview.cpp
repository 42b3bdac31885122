#include "oz/ozlistview.h"
#include "ozlistview_p.h"

#include <oz/ozmisc.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>

namespace {

const QString ellipsis = QStringLiteral("...");

int cellAlignment(const OzListView *view, int column)
{
    const int alignment = view->headerItem() ? view->headerItem()->textAlignment(column) : 0;
    return alignment ? alignment : int(Qt::AlignLeft);
}

// Narrows the lengths between fitting (fits, or 0) and tooLong (does not fit, or past the end)
// from guess outwards, by steps that double.
template<typename Fits>
void bracket(const Fits &fits, qsizetype guess, qsizetype &fitting, qsizetype &tooLong)
{
    if (fits(guess)) {
        fitting = guess;
        for (qsizetype step = 1; fitting + step < tooLong; step *= 2) {
            if (!fits(fitting + step)) {
                tooLong = fitting + step;
                return;
            }
            fitting += step;
        }
        return;
    }
    tooLong = guess;
    for (qsizetype step = 1; tooLong - step > fitting; step *= 2) {
        if (fits(tooLong - step)) {
            fitting = tooLong - step;
            return;
        }
        tooLong -= step;
    }
}

} // namespace

OzListViewPrivate::OzListViewPrivate()
    : itemMargin(qMax(1, OzMisc::getResolutionScale()))
{
}

void OzListViewPrivate::place(OzListView *view, QTreeWidgetItem *row)
{
    if (!view)
        return;
    if (view->d->filling)
        view->d->pendingRows.append(row);
    else
        view->addTopLevelItem(row);
}

void OzListViewPrivate::insertPendingRows(OzListView *view)
{
    const QSignalBlocker quiet(view->model());
    view->addTopLevelItems(pendingRows);
    pendingRows.clear();
}

OzListView *OzListViewPrivate::viewOf(const QTreeWidgetItem *row)
{
    return qobject_cast<OzListView *>(row->treeWidget());
}

QModelIndex OzListViewPrivate::indexOf(const QTreeWidgetItem *row, int column)
{
    const OzListView *view = viewOf(row);
    if (!view)
        return QModelIndex();
    // The model finds a row it was not asked for before by a search from the end of the list:
    // the cell being painted has its index at hand.
    const QModelIndex &painted = view->d->paintedIndex;
    if (painted.isValid() && view->itemFromIndex(painted) == row)
        return painted.siblingAtColumn(column);
    return view->indexFromItem(row, column);
}

int OzListViewPrivate::lineOf(const QTreeWidgetItem *row)
{
    const QModelIndex index = indexOf(row, 0);
    return index.isValid() ? index.row() + 1 : 0;
}

int OzListViewPrivate::rowHeight(const QTreeWidgetItem *row)
{
    const OzListView *view = viewOf(row);
    if (!view)
        return 0;
    return view->d->paintedRowHeight ? view->d->paintedRowHeight : view->visualItemRect(row).height();
}

void OzListViewPrivate::paintOwnCell(const QTreeWidgetItem *row, QPainter *painter, const QPalette &palette,
                                     int column, int width)
{
    const OzListView *view = viewOf(row);
    if (!view || !painter)
        return;
    QStyleOptionViewItem option;
    if (view->d->paintedOption) {
        // Painted by the view: keep its focus and hover state.
        option = *view->d->paintedOption;
    } else {
        option.initFrom(view->viewport());
        option.font = painter->font();
        option.fontMetrics = painter->fontMetrics();
        option.state.setFlag(QStyle::State_Selected, row->isSelected());
        option.showDecorationSelected = true;
    }
    option.rect = QRect(0, 0, width, rowHeight(row));
    option.palette = palette;
    view->d->delegate->paintOwn(painter, option, indexOf(row, column));
}

QString OzListViewPrivate::shortened(const QString &text, const QFontMetrics &metrics, int reserved, int width)
{
    const int whole = metrics.horizontalAdvance(text);
    if (whole + reserved <= width)
        return text;
    const auto fits = [&](qsizetype length) {
        return metrics.horizontalAdvance(ellipsis + text.left(length)) + reserved < width;
    };
    // A longer prefix is never narrower. Measuring is most of a cell's painting, so the search
    // starts at the length the whole text's width suggests, where the answer nearly always is,
    // and only then narrows by halves.
    qsizetype fitting = 0; // fits, or 0
    qsizetype tooLong = text.size() + 1; // does not fit, or past the end
    if (!text.isEmpty()) {
        const qsizetype room = width - reserved - ellipsis.size() * metrics.horizontalAdvance(QLatin1Char('.'));
        bracket(fits, qBound<qsizetype>(1, whole > 0 ? text.size() * room / whole : 1, text.size()), fitting, tooLong);
    }
    while (tooLong - fitting > 1) {
        const qsizetype middle = fitting + (tooLong - fitting) / 2;
        if (fits(middle))
            fitting = middle;
        else
            tooLong = middle;
    }
    return text.left(qMax<qsizetype>(fitting, 1)) + ellipsis;
}

void OzListViewPrivate::paintTextCell(const QTreeWidgetItem *row, const QString &fullText, const QPixmap *pixmap,
                                      QPainter *painter, const QPalette &palette, int column, int width,
                                      int alignment)
{
    if (!painter)
        return;
    const OzListView *view = viewOf(row);
    const int margin = view ? view->itemMargin() : 1;
    const int height = rowHeight(row);
    const QFontMetrics metrics = painter->fontMetrics();
    const int reserved = pixmap ? pixmap->width() + margin : margin;
    const QString text = shortened(fullText, metrics, reserved, width);

    int left = margin;
    const int rightMargin = alignment == Qt::AlignLeft ? margin : metrics.minRightBearing();
    painter->fillRect(0, 0, width, height, palette.brush(QPalette::Base));
    const bool highlighted = row->isSelected() && (column == 0 || (view && view->allColumnsShowFocus()));
    if (highlighted) {
        painter->fillRect(left - rightMargin, 0, width - left + rightMargin, height, palette.brush(QPalette::Highlight));
        painter->setPen(palette.color(QPalette::HighlightedText));
    } else {
        painter->setPen(palette.color(QPalette::Text));
    }
    if (pixmap) {
        painter->drawPixmap(left, (height - pixmap->height()) / 2, *pixmap);
        left += pixmap->width() + margin;
    }
    if (!text.isEmpty()) {
        if (!(alignment & (Qt::AlignTop | Qt::AlignBottom)))
            alignment |= Qt::AlignVCenter;
        painter->drawText(QRect(left, 0, width - rightMargin - left, height), alignment, text);
    }
}

OzListViewDelegate::OzListViewDelegate(OzListView *view)
    : QStyledItemDelegate(view), m_view(view)
{
}

void OzListViewDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QTreeWidgetItem *row = m_view->itemFromIndex(index);
    auto *plain = dynamic_cast<OzListViewItem *>(row);
    auto *check = dynamic_cast<OzCheckListItem *>(row);
    if (!plain && !check) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->save();
    painter->translate(option.rect.topLeft());
    painter->setClipRect(QRect(QPoint(0, 0), option.rect.size()));
    painter->setFont(option.font);
    m_view->d->paintedRowHeight = option.rect.height();
    m_view->d->paintedOption = &option;
    m_view->d->paintedIndex = index;
    const int alignment = cellAlignment(m_view, index.column());
    if (plain)
        plain->paintCell(painter, option.palette, index.column(), option.rect.width(), alignment);
    else
        check->paintCell(painter, option.palette, index.column(), option.rect.width(), alignment);
    m_view->d->paintedIndex = QModelIndex();
    m_view->d->paintedOption = nullptr;
    m_view->d->paintedRowHeight = 0;
    painter->restore();
}

void OzListViewDelegate::paintOwn(QPainter *painter, const QStyleOptionViewItem &option,
                                  const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
}

QSize OzListViewDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize hint = QStyledItemDelegate::sizeHint(option, index);
    return QSize(hint.width(), qMax(hint.height(), option.fontMetrics.height() + 2 * m_view->itemMargin()));
}

OzListView::OzListView(QWidget *parent, const char *name)
    : QTreeWidget(parent), d(std::make_unique<OzListViewPrivate>())
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setRootIsDecorated(false);
    // Line numbers follow from the rows' places, and one height lets the view skip
    // measuring every row of a long list.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    d->delegate = new OzListViewDelegate(this);
    setItemDelegate(d->delegate);
}

OzListView::~OzListView() = default;

void OzListView::setAllDataNum(int count)
{
    if (topLevelItemCount() > 0)
        clear();
    if (count > 0) {
        // Inserting the rows one by one costs more than making them: the new rows wait and go
        // in a batch at a time with the model quiet, and the view takes them in once, as a
        // reset, after the last is made. A short waiting list stays in the same few pages,
        // where one as long as the list would touch fresh memory for every row.
        // The view is empty here, so no selection or current row can be left on a stale index.
        d->pendingRows.reserve(OzListViewPrivate::fillBatch);
        d->filling = true;
        for (int i = 0; i < count; ++i) {
            newItem();
            if (d->pendingRows.size() >= OzListViewPrivate::fillBatch)
                d->insertPendingRows(this);
        }
        d->filling = false;
        d->insertPendingRows(this);
        d->pendingRows = {};
    }
    reset();
    // A shown view lays its rows out now: laid out by the paint, they would ask for a second
    // paint of the whole viewport.
    if (isVisible())
        executeDelayedItemsLayout();
}

const QPixmap *OzListView::itemPixmap(int, int) const
{
    return nullptr;
}

QTreeWidgetItem *OzListView::newItem()
{
    return new OzListViewItem(this);
}

void OzListView::deleteItem(QTreeWidgetItem *row)
{
    if (!row)
        row = currentItem();
    if (!row)
        row = topLevelItem(0);
    if (!row || row->treeWidget() != this)
        return;
    delete takeTopLevelItem(indexFromItem(row).row());
}

void OzListView::setFont(const QFont &font)
{
    QTreeWidget::setFont(font);
    if (d->autoLineStep && horizontalScrollBar())
        horizontalScrollBar()->setSingleStep(QFontMetrics(font).maxWidth() * d->lineStep);
}

void OzListView::setAutoLineStep(bool on, int step)
{
    d->autoLineStep = on;
    d->lineStep = step;
}

int OzListView::itemMargin() const
{
    return d->itemMargin;
}

void OzListView::triggerUpdate()
{
    viewport()->update();
}
