/*
 * Sets, saves and restores column widths for tree views and file selectors, reached through one
 * small adapter interface. A width comes from the Config if one was saved for the present
 * orientation, otherwise from the column's kind. Saved widths are divided by the screen scale and
 * multiplied by it again when read, so they carry over between resolutions. After a rotation the
 * old widths must be saved before the new ones are set.
 */
#include "oz/ozmisc.h"
#include "ozserviceslogging_p.h"

#include <oz/ozfileselector.h>

#include <qpe/config.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>
#include <QtDebug>

#include <memory>

namespace {

// The column operations the width helpers need of a list widget.
class ColumnTarget
{
public:
    // Adapters are destroyed through a pointer to this base, so the destructor must be virtual.
    virtual ~ColumnTarget() = default;
    virtual int columns() const = 0;
    virtual int columnWidth(int column) const = 0;
    virtual void setColumnWidth(int column, int width) = 0;
    // Re-lays the widget after a rotation changed its widths.
    virtual void adjustAfterRotation() = 0;
};

// Borrows the view without owning it; the adapter is meant to live only for one helper call.
class TreeViewTarget : public ColumnTarget
{
public:
    explicit TreeViewTarget(QTreeView *view) : m_view(view) {}

    int columns() const override { return m_view->header()->count(); }
    int columnWidth(int column) const override { return m_view->columnWidth(column); }
    void setColumnWidth(int column, int width) override
    {
        // A section in stretch or fit-to-contents mode would not keep a width set by hand. The
        // bound keeps the header from being asked about a section it does not have.
        if (column < m_view->header()->count())
            m_view->header()->setSectionResizeMode(column, QHeaderView::Interactive);
        m_view->setColumnWidth(column, width);
    }
    // Back to the left edge at the same vertical position.
    void adjustAfterRotation() override { m_view->horizontalScrollBar()->setValue(0); }

private:
    QTreeView *m_view;
};

class FileSelectorTarget : public ColumnTarget
{
public:
    explicit FileSelectorTarget(OzFileSelector *selector) : m_selector(selector) {}

    int columns() const override { return m_selector->columns(); }
    int columnWidth(int column) const override { return m_selector->columnWidth(column); }
    void setColumnWidth(int column, int width) override { m_selector->setColumnWidth(column, width); }
    void adjustAfterRotation() override { m_selector->adjustContentsSize(); }

private:
    OzFileSelector *m_selector;
};

// The widget's column operations; null (with a debug note) for a widget without columns.
std::unique_ptr<ColumnTarget> columnTarget(QWidget *w)
{
    // A null widget fails both casts and ends in the debug note, so callers may pass null.
    if (auto *view = qobject_cast<QTreeView *>(w))
        return std::make_unique<TreeViewTarget>(view);
    if (auto *selector = qobject_cast<OzFileSelector *>(w))
        return std::make_unique<FileSelectorTarget>(selector);
    qCDebug(lcOzServices, "OzMisc::setListColumnsWidth() doesn't accept %s",
            w ? w->metaObject()->className() : "a null widget");
    return nullptr;
}

// The screen scale as the widths use it: a screen under 72 dpi counts as scale 1.
int columnScale()
{
    // The lower bound also protects writeListColumnsWidth(), which divides by this value.
    return qMax(1, OzMisc::getResolutionScale());
}

QString columnKey(int column, bool landscape)
{
    // Column 0 is stored as "zcolw0_w" in landscape and "zcolw0_h" in portrait, so each
    // orientation keeps its own widths.
    return QStringLiteral("zcolw%1%2").arg(column).arg(landscape ? QLatin1String("_w") : QLatin1String("_h"));
}

bool isFixedKind(int kind)
{
    return kind == OzMisc::ScaledWidth || kind == OzMisc::TextWidth || kind == OzMisc::PixelWidth;
}

// The width a fixed column takes; 0 for the kinds that share what is left. 64-bit, so that
// values from a damaged Config cannot overflow.
qint64 fixedWidth(const OzMisc::OzListColumnInfo &column, const QFontMetrics &metrics, int scale)
{
    switch (column.kind) {
    case OzMisc::ScaledWidth:
        return qint64(column.value) * scale;
    case OzMisc::TextWidth:
        // The text's advance in the widget's font, plus 8 scaled pixels of room.
        return metrics.horizontalAdvance(column.text) + 8 * scale;
    case OzMisc::PixelWidth:
        return column.value;
    default:
        return 0;
    }
}

} // namespace

// Works in two passes, since a share can be computed only once all fixed widths and weights are
// known. With 400 pixels available at scale 2, a ScaledWidth of 50 takes 100; two shares weighted
// 1 and 2 then split the remaining 300 into 100 and 200.
void OzMisc::setListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg)
{
    const std::unique_ptr<ColumnTarget> target = columnTarget(w);
    // This return comes before the widget's font is used and before the division by the column
    // count, so neither a null widget nor an empty list gets that far.
    if (!target || columns.isEmpty())
        return;
    const int scale = columnScale();
    const QFontMetrics metrics = w->fontMetrics();
    const int avail = getMaximizedWidgetContentsWidth() - 4;
    qint64 rest = avail;
    qint64 weights = 0;
    for (const OzListColumnInfo &column : columns) {
        // Every column counts by its kind, even one whose saved width is used below; saved widths
        // do not change what the others share.
        rest -= fixedWidth(column, metrics, scale);
        if (column.kind == ShareOfRest)
            weights += column.value;
    }
    const bool landscape = isLandscape();
    const int evenShare = qMax(0, avail) / int(columns.size());
    for (int i = 0; i < columns.size(); ++i) {
        const OzListColumnInfo &column = columns.at(i);
        // 0 stands for nothing saved; a saved value of 1 or more overrides the column's kind.
        const int saved = cfg ? cfg->readNumEntry(columnKey(i, landscape), 0) : 0;
        // The fallback for kinds not handled below, and for shares whose weights add up to 0.
        qint64 width = evenShare;
        if (saved >= 1)
            width = qint64(saved) * scale;
        else if (column.kind == ShareOfRest)
            width = weights == 0 ? evenShare : column.value * qAbs(rest) / weights;
        else if (isFixedKind(column.kind))
            width = fixedWidth(column, metrics, scale);
        // Clamped while still 64-bit, so the conversion to int cannot overflow and a negative
        // value becomes 0.
        target->setColumnWidth(i, int(qBound(qint64(0), width, qint64(QWIDGETSIZE_MAX))));
    }
}

void OzMisc::setListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg)
{
    setListColumnsWidth(w, columns, &cfg);
}

// The orientation is a parameter because after a rotation the widths on screen belong to the
// previous one.
void OzMisc::writeListColumnsWidth(QWidget *w, const ColumnList &columns, bool landscape, Config *cfg)
{
    const std::unique_ptr<ColumnTarget> target = columnTarget(w);
    if (!target || !cfg)
        return;
    const int scale = columnScale();
    // An empty list means every column the widget has.
    const int count = columns.isEmpty() ? target->columns() : int(columns.size());
    for (int i = 0; i < count; ++i)
        cfg->writeEntry(columnKey(i, landscape), target->columnWidth(i) / scale);
}

void OzMisc::writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg)
{
    writeListColumnsWidth(w, columns, isLandscape(), cfg);
}

void OzMisc::writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg)
{
    writeListColumnsWidth(w, columns, isLandscape(), &cfg);
}

void OzMisc::writeListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg, bool landscape)
{
    writeListColumnsWidth(w, columns, landscape, &cfg);
}

// To be called once the screen has turned: the widget still shows the former orientation's widths,
// hence the negated isLandscape(). Without a Config nothing is saved, and the widths are worked
// out from the column kinds.
void OzMisc::rotateListColumnsWidth(QWidget *w, const ColumnList &columns, Config *cfg)
{
    writeListColumnsWidth(w, columns, !isLandscape(), cfg);
    setListColumnsWidth(w, columns, cfg);
    // The adapter is null for an unsupported widget, and the adjustment is then skipped.
    if (const std::unique_ptr<ColumnTarget> target = columnTarget(w))
        target->adjustAfterRotation();
}

void OzMisc::rotateListColumnsWidth(QWidget *w, const ColumnList &columns, Config &cfg)
{
    rotateListColumnsWidth(w, columns, &cfg);
}
