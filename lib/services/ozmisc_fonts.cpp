/*
 * Fills font size menus, steps a font size up or down, and enlarges the fonts and layout spacing
 * of a widget tree. Logical sizes are counted around a middle size of 0, and a table picked from
 * the screen scale on each call turns them into menu ids and point sizes. Menu items carry an id,
 * or in the list of a family's sizes the point size itself, as action data, and later calls find
 * them by that data. A menu must therefore be filled before its check marks can be moved.
 */
#include "oz/ozmisc.h"
#include "ozmisc_p.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QTreeView>

namespace {

struct FontStep
{
    // Distance from the middle size. The rows of a table must fall by one from count / 2 to -count
    // / 2, because FontForm::step() computes the row instead of searching for it.
    int logical;
    // Merely marked for translation here; insertStandardFontMenu() passes it to tr() when it makes
    // the item.
    const char *text;
    int pointSize;
};

// Largest first, in menu order.
const FontStep threeSteps[] = {
    {1, QT_TRANSLATE_NOOP("OzMisc", "Large"), 18},
    {0, QT_TRANSLATE_NOOP("OzMisc", "Medium"), 12},
    {-1, QT_TRANSLATE_NOOP("OzMisc", "Small"), 10},
};
const FontStep fiveSteps[] = {
    {2, QT_TRANSLATE_NOOP("OzMisc", "Maximum"), 36},
    {1, QT_TRANSLATE_NOOP("OzMisc", "Large"), 24},
    {0, QT_TRANSLATE_NOOP("OzMisc", "Medium"), 20},
    {-1, QT_TRANSLATE_NOOP("OzMisc", "Small"), 16},
    {-2, QT_TRANSLATE_NOOP("OzMisc", "Minimum"), 12},
};

// The standard menu's steps for the current screen: three below scale 2, else five.
struct FontForm
{
    const FontStep *steps;
    int count;
    // The tables have an odd number of rows, so the halves are equal: 3 rows give 1, 5 rows give
    // 2.
    int max() const { return count / 2; }
    // Ids start at 1 with the smallest size: among five steps, logical -2 is id 1, 0 is id 3 and 2
    // is id 5.
    int menuId(int logical) const { return logical + max() + 1; }
    int clamp(int logical) const { return qBound(-max(), logical, max()); }
    // Rows count down from the largest: among five steps, logical 1 is row 2 - 1 = 1, 24 points. A
    // logical size of 7 is clamped to 2 first, so the row stays inside the table.
    const FontStep &step(int logical) const { return steps[max() - clamp(logical)]; }
};

FontForm currentForm()
{
    if (OzMisc::getResolutionScale() < 2)
        return {threeSteps, 3};
    return {fiveSteps, 5};
}

QList<int> databasePointSizes(const QString &family)
{
    return QFontDatabase::pointSizes(family);
}

// Returns a reference to the one stored function, so that setPointSizesFunction() can assign
// through it.
OzMiscPrivate::PointSizesFunction &pointSizesFunction()
{
    static OzMiscPrivate::PointSizesFunction function = databasePointSizes;
    return function;
}

// Finds an item by the number appendItem() stored in it, or gives nullptr; setItemChecked() then
// does nothing.
QAction *menuItem(QMenu *menu, int id)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->data() == QVariant(id))
            return action;
    }
    return nullptr;
}

void setItemChecked(QMenu *menu, int id, bool checked)
{
    if (QAction *action = menuItem(menu, id))
        action->setChecked(checked);
}

QAction *appendItem(QMenu *menu, const QString &text, int id)
{
    QAction *action = menu->addAction(text);
    action->setData(id);
    action->setCheckable(true);
    return action;
}

QFont withPointSize(QFont font, int pointSize)
{
    font.setPointSize(pointSize);
    return font;
}

// Gives the edit and list widgets in o's tree whose font has from points a font of to points.
void arrangeWidgetFont(QObject *o, int from, int to)
{
    if (auto *widget = qobject_cast<QWidget *>(o)) {
        // This has to be a copy: the widget's font changes below, and the header is then given the
        // old one.
        const QFont font = widget->font();
        if (auto *list = qobject_cast<QTreeView *>(widget)) {
            if (font.pointSize() == from) {
                list->setFont(withPointSize(font, to));
                // The column headers keep their size.
                list->header()->setFont(font);
            }
        } else if (widget->inherits("QLineEdit") || widget->inherits("QListWidget")
                   || widget->inherits("QPlainTextEdit") || widget->inherits("QSpinBox")) {
            if (font.pointSize() == from)
                widget->setFont(withPointSize(font, to));
        }
    }
    // A combo box's own line edit and list keep the box's font.
    if (qstrcmp(o->metaObject()->className(), "QComboBox") == 0)
        return;
    const QObjectList children = o->children();
    for (QObject *child : children)
        arrangeWidgetFont(child, from, to);
}

void scaleSpacing(QLayout *layout, int factor)
{
    // Grid and form layouts hold two spacings that may differ. Scaling them separately keeps the
    // difference, which a single setSpacing() would wipe out.
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        grid->setHorizontalSpacing(grid->horizontalSpacing() * factor);
        grid->setVerticalSpacing(grid->verticalSpacing() * factor);
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        form->setHorizontalSpacing(form->horizontalSpacing() * factor);
        form->setVerticalSpacing(form->verticalSpacing() * factor);
    } else {
        layout->setSpacing(layout->spacing() * factor);
    }
}

// Scales the outermost layouts in o's tree; layouts nested in a layout keep their values.
void arrangeLayoutSpace(QObject *o, int factor)
{
    // A widget's layout is one of its children, while the widgets it manages are children of that
    // same widget. Returning here therefore doesn't keep the walk from reaching them.
    if (auto *layout = qobject_cast<QLayout *>(o)) {
        layout->setContentsMargins(layout->contentsMargins() * factor);
        scaleSpacing(layout, factor);
        return;
    }
    const QObjectList children = o->children();
    for (QObject *child : children)
        arrangeLayoutSpace(child, factor);
}

} // namespace

QList<int> OzMiscPrivate::pointSizes(const QString &family)
{
    return pointSizesFunction()(family);
}

OzMiscPrivate::PointSizesFunction OzMiscPrivate::setPointSizesFunction(PointSizesFunction function)
{
    const PointSizesFunction previous = pointSizesFunction();
    pointSizesFunction() = function ? function : databasePointSizes;
    return previous;
}

void OzMisc::insertStandardFontMenu(QMenu *menu)
{
    if (!menu)
        return;
    const FontForm form = currentForm();
    for (int i = 0; i < form.count; ++i)
        appendItem(menu, tr(form.steps[i].text), form.menuId(form.steps[i].logical));
}

// Reverses FontForm::menuId(): among three steps, id 3 gives 1 and id 1 gives -1. An id outside
// the menu gives 0, the medium size.
int OzMisc::getLogicalSizeFromMenuId(int id)
{
    const FontForm form = currentForm();
    if (id < 1 || id > form.count)
        return 0;
    return id - form.max() - 1;
}

// Clears the standard items before checking one, so that a single size stays marked. The size is
// clamped: logical 2 on a three-step screen checks id 3.
void OzMisc::setFontSizeItemChecked(QMenu *menu, int logical)
{
    if (!menu)
        return;
    const FontForm form = currentForm();
    for (int id = 1; id <= form.count; ++id)
        setItemChecked(menu, id, false);
    setItemChecked(menu, form.menuId(form.clamp(logical)), true);
}

int OzMisc::getFontPointSize(int logical)
{
    return currentForm().step(logical).pointSize;
}

// Moves one step and then the check mark. At either end both stay as they are; a null menu still
// lets the size change.
void OzMisc::toggleFontSize(QMenu *menu, int &logical, bool larger)
{
    const FontForm form = currentForm();
    if (larger && logical < form.max())
        ++logical;
    else if (!larger && logical > -form.max())
        --logical;
    else
        return;
    setFontSizeItemChecked(menu, logical);
}

// Here the action data is the point size itself, not an id, and toggleAllFontSize() looks items up
// by it.
void OzMisc::insertAllFontMenu(QMenu *menu)
{
    if (!menu)
        return;
    const QList<int> sizes = OzMiscPrivate::pointSizes(QApplication::font().family());
    for (auto it = sizes.crbegin(); it != sizes.crend(); ++it)
        appendItem(menu, tr("%1dot").arg(*it), *it);
}

// Moves to the neighbour in the family's own list: with sizes 8, 10 and 12, going larger from 10
// gives 12. A size that isn't in the list, or is already at the end, is left alone.
void OzMisc::toggleAllFontSize(QMenu *menu, int *pointSize, bool larger)
{
    if (!pointSize)
        return;
    const QList<int> sizes = OzMiscPrivate::pointSizes(QApplication::font().family());
    const qsizetype i = sizes.indexOf(*pointSize);
    if (i < 0 || (larger && i == sizes.size() - 1) || (!larger && i == 0))
        return;
    const int next = sizes.at(larger ? i + 1 : i - 1);
    // The marks are moved while *pointSize still holds the old size, which is needed to find the
    // item to clear.
    if (menu) {
        setItemChecked(menu, *pointSize, false);
        setItemChecked(menu, next, true);
    }
    *pointSize = next;
}

// The size of w itself picks the pair: above 12 points, widgets at 20 go to 24, otherwise those at
// 10 go to 12. Widgets already changed no longer match, so calling again doesn't enlarge them
// further.
void OzMisc::OzFontArrange(QWidget *w)
{
    if (!w || w->font().family() != QLatin1String("lcfont"))
        return;
    if (w->font().pointSize() > 12)
        arrangeWidgetFont(w, 20, 24);
    else
        arrangeWidgetFont(w, 10, 12);
}

// Margins and spacing are multiplied in place, so the call isn't repeatable: at scale 2 a margin
// of 6 becomes 12, and 24 after a second call.
void OzMisc::OzLayoutSpaceArrange(QObject *o)
{
    const int scale = getResolutionScale();
    // Nothing to do at scale 1, and a screen under 72 dpi must not lose its spacing.
    if (!o || scale <= 1)
        return;
    arrangeLayoutSpace(o, scale);
}
