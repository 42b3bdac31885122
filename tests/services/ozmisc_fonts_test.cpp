/*
 * Runs the OzMisc font and layout helpers on real Qt menus and widgets and reads the results back
 * from those same objects. The menu cases follow one path: fill a menu, set or step a size, then
 * compare the actions and the size number. What a menu offers and how far a layout is stretched
 * depend on the screen's dots per inch, so setDpi comes before the call under test. The list of
 * point sizes comes from a function that OzMiscPrivate can replace, and the fixture takes the
 * replacement out after each case.
 */
#include <oz/ozmisc.h>

#include "environment.h"
#include "ozmisc_p.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Rising order matters here: the menu is expected to show these sizes the other way round, 18
// first.
QList<int> fakeSizes(const QString &)
{
    return {10, 12, 18};
}

// Gives the empty case, in which the menu gets no actions and a step must leave the size as it
// was.
QList<int> noSizes(const QString &)
{
    return {};
}

// A plain copy of what counts in an action, so that a whole menu, order included, is compared in
// one expectation.
struct Item
{
    QString text;
    int id;
    bool checked;
    bool operator==(const Item &o) const { return text == o.text && id == o.id && checked == o.checked; }
};

// Lets a failed comparison print readable entries: a checked Medium with id 2 comes out as
// "Medium/2*". It stands in the same namespace as Item, where the test library finds it by
// argument lookup.
std::ostream &operator<<(std::ostream &out, const Item &item)
{
    return out << item.text.toStdString() << "/" << item.id << (item.checked ? "*" : "");
}

// An action without data reads as id 0, because toInt() on an empty QVariant gives 0.
QList<Item> items(const QMenu &menu)
{
    QList<Item> result;
    for (const QAction *action : menu.actions())
        result << Item{action->text(), action->data().toInt(), action->isChecked()};
    return result;
}

class OzMiscFontsTest : public OzTest::Environment
{
protected:
    // The function pointer is shared by the whole process, so a replaced list would reach the next
    // case if it were not reset here.
    void TearDown() override
    {
        OzMiscPrivate::setPointSizesFunction(nullptr);
        OzTest::Environment::TearDown();
    }
};

// Three sizes are offered, the largest on top, while the ids count from the smallest. The logical
// size is therefore the id minus 2, and 0 is Medium.
TEST_F(OzMiscFontsTest, StandardMenuAtScaleOne)
{
    QMenu menu;
    OzMisc::insertStandardFontMenu(&menu);
    OzMisc::setFontSizeItemChecked(&menu, 0);
    EXPECT_EQ(items(menu), QList<Item>({{QStringLiteral("Large"), 3, false}, {QStringLiteral("Medium"), 2, true},
                                        {QStringLiteral("Small"), 1, false}}));
    struct Case { int logical; int points; };
    // Logical sizes outside -1 to 1 are clamped, not refused: 5 gives the 18 points of 1, and -9
    // gives the 10 points of -1.
    for (const Case &c : {Case{5, 18}, Case{1, 18}, Case{0, 12}, Case{-1, 10}, Case{-9, 10}})
        EXPECT_EQ(OzMisc::getFontPointSize(c.logical), c.points) << c.logical;
    struct IdCase { int id; int logical; };
    // Ids 0 and 4 belong to no entry and fall back to logical 0, the medium size.
    for (const IdCase &c : {IdCase{1, -1}, IdCase{2, 0}, IdCase{3, 1}, IdCase{4, 0}, IdCase{0, 0}})
        EXPECT_EQ(OzMisc::getLogicalSizeFromMenuId(c.id), c.logical) << c.id;
}

// 144 dots per inch is scale 2, which widens the range to five sizes, logical -2 to 2, and moves
// Medium from id 2 to id 3.
TEST_F(OzMiscFontsTest, StandardMenuAtScaleTwo)
{
    setDpi(144);
    QMenu menu;
    // An action that is already in the menu must keep its place and its check mark, although the
    // font entries are added and checked after it.
    menu.addAction(QStringLiteral("Other"))->setCheckable(true);
    menu.actions().first()->setChecked(true);
    OzMisc::insertStandardFontMenu(&menu);
    // -7 is clamped to -2, so the mark lands on Minimum, id 1.
    OzMisc::setFontSizeItemChecked(&menu, -7);
    EXPECT_EQ(items(menu), QList<Item>({{QStringLiteral("Other"), 0, true},
                                        {QStringLiteral("Maximum"), 5, false}, {QStringLiteral("Large"), 4, false},
                                        {QStringLiteral("Medium"), 3, false}, {QStringLiteral("Small"), 2, false},
                                        {QStringLiteral("Minimum"), 1, true}}));
    // Indexed by logical + 2: -2 reads the first entry, 12, and 2 reads the last, 36. The matching
    // menu id is logical + 3.
    const int points[] = {12, 16, 20, 24, 36};
    for (int logical = -2; logical <= 2; ++logical) {
        EXPECT_EQ(OzMisc::getFontPointSize(logical), points[logical + 2]);
        EXPECT_EQ(OzMisc::getLogicalSizeFromMenuId(logical + 3), logical);
    }
    EXPECT_EQ(OzMisc::getLogicalSizeFromMenuId(6), 0);
}

// toggleFontSize changes the caller's logical size and moves the check mark with it. At scale one
// the actions are 0 for Large, 1 for Medium and 2 for Small.
TEST_F(OzMiscFontsTest, ToggleStepsWithinTheRange)
{
    QMenu menu;
    OzMisc::insertStandardFontMenu(&menu);
    int logical = 0;
    OzMisc::toggleFontSize(&menu, logical, true);
    EXPECT_EQ(logical, 1);
    EXPECT_TRUE(menu.actions().at(0)->isChecked());

    // At the top nothing changes, not even a check mark set by hand.
    menu.actions().at(2)->setChecked(true);
    OzMisc::toggleFontSize(&menu, logical, true);
    EXPECT_EQ(logical, 1);
    EXPECT_TRUE(menu.actions().at(2)->isChecked());

    // The step starts from the number passed in, not from the mark in the menu: from -1 a step
    // down is refused, and a step up gives 0 and marks Medium.
    logical = -1;
    OzMisc::toggleFontSize(&menu, logical, false);
    EXPECT_EQ(logical, -1);
    OzMisc::toggleFontSize(&menu, logical, true);
    EXPECT_EQ(logical, 0);
    EXPECT_EQ(items(menu).at(1).checked, true);
    EXPECT_EQ(items(menu).at(0).checked, false);
}

// In this menu the id is the point size itself, with no logical size between, and the label is
// that number followed by "dot".
TEST_F(OzMiscFontsTest, AllSizesMenuAndStepping)
{
    OzMiscPrivate::setPointSizesFunction(fakeSizes);
    QMenu menu;
    OzMisc::insertAllFontMenu(&menu);
    EXPECT_EQ(items(menu), QList<Item>({{QStringLiteral("18dot"), 18, false}, {QStringLiteral("12dot"), 12, false},
                                        {QStringLiteral("10dot"), 10, false}}));
    menu.actions().at(1)->setChecked(true);
    struct Case { int from; bool larger; int to; };
    // 12 steps up to its neighbour 18, and 18 steps down to 12. Steps past either end leave the
    // size alone, and so does a start from 11, which is not in the list.
    const Case cases[] = {{12, true, 18}, {18, true, 18}, {10, false, 10}, {18, false, 12}, {11, true, 11}};
    for (const Case &c : cases) {
        int size = c.from;
        OzMisc::toggleAllFontSize(&menu, &size, c.larger);
        EXPECT_EQ(size, c.to) << c.from << (c.larger ? " up" : " down");
    }
    // The last move was 18 to 12: the check mark followed it.
    EXPECT_TRUE(menu.actions().at(1)->isChecked());
    EXPECT_FALSE(menu.actions().at(0)->isChecked());

    OzMiscPrivate::setPointSizesFunction(noSizes);
    QMenu empty;
    OzMisc::insertAllFontMenu(&empty);
    EXPECT_TRUE(empty.actions().isEmpty());
    int size = 12;
    OzMisc::toggleAllFontSize(&empty, &size, true);
    EXPECT_EQ(size, 12);
}

// Line editors, spin boxes, lists and multi-line editors go from 10 to 12 points; labels, headers
// and everything inside a combo box keep 10.
TEST_F(OzMiscFontsTest, FontArrangeEnlargesSmallLcfontEditors)
{
    QDialog dialog;
    dialog.setFont(QFont(QStringLiteral("lcfont"), 10));
    auto *edit = new QLineEdit(&dialog);
    auto *spin = new QSpinBox(&dialog);
    auto *odd = new QLineEdit(&dialog);
    // A font set on the widget itself replaces the inherited one, and 11 points must come through
    // unchanged.
    odd->setFont(QFont(QStringLiteral("lcfont"), 11));
    auto *list = new QTreeWidget(&dialog);
    auto *listBox = new QListWidget(&dialog);
    auto *multiLine = new QPlainTextEdit(&dialog);
    auto *label = new QLabel(&dialog);
    auto *combo = new QComboBox(&dialog);
    // Without this, lineEdit() returns null and the check on the combo's own editor would crash.
    combo->setEditable(true);
    // A second editor below the combo box, made by hand, shows that the parent decides and not
    // only the combo's built-in editor.
    auto *inCombo = new QLineEdit(combo);

    OzMisc::OzFontArrange(&dialog);
    EXPECT_EQ(edit->font().pointSize(), 12);
    EXPECT_EQ(spin->font().pointSize(), 12);
    EXPECT_EQ(odd->font().pointSize(), 11);
    EXPECT_EQ(list->font().pointSize(), 12);
    // Child widgets normally inherit their parent's font, so enlarging the list must not carry
    // over to its header.
    EXPECT_EQ(list->header()->font().pointSize(), 10);
    EXPECT_EQ(listBox->font().pointSize(), 12);
    EXPECT_EQ(multiLine->font().pointSize(), 12);
    EXPECT_EQ(label->font().pointSize(), 10);
    EXPECT_EQ(inCombo->font().pointSize(), 10);
    EXPECT_EQ(combo->lineEdit()->font().pointSize(), 10);
    EXPECT_EQ(dialog.font().pointSize(), 10);
}

// 20 points become 24, so the enlarging is not limited to the 10 point case. With another family
// the same 10 point editor is left alone.
TEST_F(OzMiscFontsTest, FontArrangeLargeFontsAndOtherFamilies)
{
    QDialog large;
    large.setFont(QFont(QStringLiteral("lcfont"), 20));
    auto *edit = new QLineEdit(&large);
    OzMisc::OzFontArrange(&large);
    EXPECT_EQ(edit->font().pointSize(), 24);

    QDialog other;
    other.setFont(QFont(QStringLiteral("Sans"), 10));
    auto *plain = new QLineEdit(&other);
    OzMisc::OzFontArrange(&other);
    EXPECT_EQ(plain->font().pointSize(), 10);
}

// The widget's own layout is multiplied by the scale: a margin of 5 becomes 10 at 144 dots per
// inch and 15 at 216. A layout nested in it keeps its numbers.
TEST_F(OzMiscFontsTest, LayoutSpaceArrangeScalesOuterLayoutsOnly)
{
    struct Case { int dpi; int margin; int spacing; };
    for (const Case &c : {Case{144, 10, 6}, Case{72, 5, 3}, Case{216, 15, 9}}) {
        setDpi(c.dpi);
        // A new dialog for each row keeps the starting values at 5 and 3; scaling the same one
        // again would build on the previous result.
        QDialog dialog;
        auto *top = new QVBoxLayout(&dialog);
        top->setContentsMargins(5, 5, 5, 5);
        top->setSpacing(3);
        auto *inner = new QGridLayout;
        inner->setContentsMargins(4, 4, 4, 4);
        inner->setSpacing(2);
        top->addLayout(inner);
        OzMisc::OzLayoutSpaceArrange(&dialog);
        EXPECT_EQ(top->contentsMargins(), QMargins(c.margin, c.margin, c.margin, c.margin)) << c.dpi;
        EXPECT_EQ(top->spacing(), c.spacing) << c.dpi;
        EXPECT_EQ(inner->contentsMargins(), QMargins(4, 4, 4, 4));
        EXPECT_EQ(inner->spacing(), 2);
    }
}

// QGridLayout::spacing() returns -1 when the two directions differ, so each direction has to be
// read and scaled by itself: 3 to 6 and 4 to 8.
TEST_F(OzMiscFontsTest, LayoutSpaceArrangeScalesGridSpacingEachWay)
{
    setDpi(144);
    QWidget widget;
    auto *grid = new QGridLayout(&widget);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(4);
    OzMisc::OzLayoutSpaceArrange(&widget);
    EXPECT_EQ(grid->horizontalSpacing(), 6);
    EXPECT_EQ(grid->verticalSpacing(), 8);
}

} // namespace
