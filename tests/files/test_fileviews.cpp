// What the list view and the icon view do alike: finding, removing and selecting entries,
// and the key hook.

#include "filestest.h"

#include "ozfileviews_p.h"

#include <oz/ozfileiconview.h>
#include <oz/ozfilelistview.h>

#include <QKeyEvent>
#include <QSignalSpy>

#include <functional>

namespace {

// Declared without a body, so using a view that has no specialisation below fails to compile.
template <class View>
struct ViewTraits;

// ListItem is the Qt item class that the view's signals carry, while Entry is the view's own class
// derived from it.
template <>
struct ViewTraits<OzFileListView>
{
    using Entry = OzFileListViewItem;
    using ListItem = QTreeWidgetItem;
    static void configure(OzFileListView &view) { view.setColumnConf({OzFileListItem::Title}); }
};

template <>
struct ViewTraits<OzFileIconView>
{
    using Entry = OzFileIconViewItem;
    using ListItem = QListWidgetItem;
    static void configure(OzFileIconView &) {}
};

// The tests reach these helpers through this->, because the base class depends on the template
// parameter and its members are not found by plain name.
template <class View>
class FileViewsTest : public FilesTest
{
protected:
    using Entry = typename ViewTraits<View>::Entry;

    // Files named a.txt, b.txt, ... for the given letters, listed in name order.
    void fill(View &view, const QString &letters)
    {
        QStringList paths;
        for (const QChar letter : letters)
            paths.append(makeFile(QString(letter) + QLatin1String(".txt")));
        ViewTraits<View>::configure(view);
        // Sorting is set before the list is built, so position 0 is the first letter in name order
        // whatever order the letters were given in.
        view.setSorting(0, true);
        view.createFileList(items(paths));
    }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    // The cast is unchecked: position must be below the view's count.
    static Entry *entry(const View &view, int position)
    {
        return static_cast<Entry *>(OzFileViews::at(view, position));
    }
    // The names come without ".txt" and are one letter long, so joining them shows content and
    // order at once, as in "ac".
    static QString names(const View &view)
    {
        QString letters;
        for (int i = 0; i < OzFileViews::count(view); ++i)
            letters += entry(view, i)->fItem()->name();
        return letters;
    }
    // An entry that is current but not selected gives an empty string, as does having no current
    // entry; dynamic_cast turns a null item into null.
    static QString currentName(const View &view)
    {
        const auto *current = dynamic_cast<const Entry *>(view.currentItem());
        return current && current->isSelected() ? current->fItem()->name() : QString();
    }
};

using Views = ::testing::Types<OzFileListView, OzFileIconView>;
// Runs each TYPED_TEST below once for either view.
TYPED_TEST_SUITE(FileViewsTest, Views);

struct DeleteCase
{
    const char *entries;
    int deleted;
    const char *selected; // "" when nothing is selected afterwards
};

TYPED_TEST(FileViewsTest, DeletionSelectsTheNextEntryElseThePrevious)
{
    // Deleting "b" from "abc" selects "c", which moves up into its place. Deleting "c" leaves
    // nothing after it, so "b" is selected, and an emptied view has no selection.
    const DeleteCase cases[] = {{"abc", 1, "c"}, {"abc", 0, "b"}, {"abc", 2, "b"}, {"a", 0, ""}};
    for (const DeleteCase &c : cases) {
        TypeParam view;
        this->fill(view, QLatin1String(c.entries));
        view.deleteItem(this->entry(view, c.deleted));
        EXPECT_EQ(int(qstrlen(c.entries)) - 1, OzFileViews::count(view));
        EXPECT_EQ(QLatin1String(c.selected), this->currentName(view)) << c.entries << " " << c.deleted;
    }
}

// Taking, deleting or updating another view's entry is refused: this view would add a copy or
// delete what it does not own.
TYPED_TEST(FileViewsTest, AnotherViewsEntryIsNeitherTakenDeletedNorUpdated)
{
    using Entry = typename TestFixture::Entry;
    const std::function<void(TypeParam &, Entry *)> operations[] = {
        [](TypeParam &view, Entry *entry) { view.takeItem(entry); },
        [](TypeParam &view, Entry *entry) { view.deleteItem(entry); },
        [](TypeParam &view, Entry *entry) { view.updateItem(entry); },
    };
    // Both views are made afresh for each operation, so one that went wrong cannot affect the
    // next.
    for (const auto &operate : operations) {
        TypeParam shown;
        TypeParam other;
        this->fill(shown, QStringLiteral("ac"));
        this->fill(other, QStringLiteral("b"));
        // Puts the selection on "c", away from the first entry, so that a refused call which still
        // moved it would be noticed.
        shown.setCurrentItem(this->entry(shown, 1));
        operate(shown, this->entry(other, 0));
        // Stops here if the entry has gone, because the next line reads through it.
        ASSERT_EQ(1, OzFileViews::count(other));
        EXPECT_EQ(QStringLiteral("b"), this->entry(other, 0)->fItem()->name());
        EXPECT_EQ(QStringLiteral("ac"), this->names(shown));
        EXPECT_EQ(QStringLiteral("c"), this->currentName(shown));
    }
}

TYPED_TEST(FileViewsTest, SearchAndDeleteByExactPath)
{
    TypeParam view;
    this->fill(view, QStringLiteral("ab"));
    // Neither part of a name nor a path with a doubled slash matches: the text is compared as it
    // stands, without tidying the path.
    EXPECT_EQ(nullptr, view.searchItem(this->path(QStringLiteral("a"))));
    EXPECT_EQ(nullptr, view.searchItem(this->folder() + QLatin1String("//a.txt")));
    ASSERT_NE(nullptr, view.searchItem(this->path(QStringLiteral("b.txt"))));
    EXPECT_EQ(this->entry(view, 1), view.searchItem(this->path(QStringLiteral("b.txt"))));

    // The cast selects the overload for entries, since deleteItem also accepts a path. Null
    // entries and unknown paths must change nothing.
    view.deleteItem(static_cast<typename TestFixture::Entry *>(nullptr));
    view.takeItem(static_cast<typename TestFixture::Entry *>(nullptr));
    view.updateItem(nullptr);
    view.deleteItem(this->path(QStringLiteral("c.txt")));
    EXPECT_EQ(QStringLiteral("ab"), this->names(view));

    view.deleteItem(this->path(QStringLiteral("a.txt")));
    EXPECT_EQ(QStringLiteral("b"), this->names(view));
    EXPECT_EQ(QStringLiteral("b"), this->currentName(view));
}

TYPED_TEST(FileViewsTest, KeyHookAndActivationKeys)
{
    using ListItem = typename ViewTraits<TypeParam>::ListItem;
    TypeParam view;
    this->fill(view, QStringLiteral("abc"));
    QSignalSpy activated(&view, &TypeParam::returnPressed);
    bool claim = false;
    int hooked = 0;
    // The hook gets its second argument by reference, and setting it to true keeps the key from
    // the view.
    QObject::connect(&view, &TypeParam::keyPressed, [&](QKeyEvent *, bool &handled) {
        ++hooked;
        handled = claim;
    });
    // sendEvent delivers the key at once, so the counts can be checked straight after a press
    // without an event loop.
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    };

    // The hook leaves these keys unclaimed, and each of the four reports the current entry, which
    // is the first one after filling.
    for (const int key : {int(Qt::Key_Space), int(Qt::Key_F33), int(Qt::Key_Return), int(Qt::Key_Enter)})
        press(key);
    ASSERT_EQ(4, activated.size());
    EXPECT_EQ(this->entry(view, 0), activated.at(0).at(0).template value<ListItem *>());

    // Once claimed, Space no longer activates and End no longer moves, so the current entry is
    // still "a".
    claim = true;
    press(Qt::Key_Space);
    press(Qt::Key_End);
    EXPECT_EQ(4, activated.size());
    EXPECT_EQ(QStringLiteral("a"), this->currentName(view));

    // Other keys go to the view's own handling.
    claim = false;
    press(Qt::Key_End);
    EXPECT_EQ(QStringLiteral("c"), this->currentName(view));
    EXPECT_EQ(4, activated.size());
    // Four unclaimed keys, two claimed ones and the last End make seven: the hook is asked about
    // keys that activate and keys that move alike.
    EXPECT_EQ(7, hooked);
}

} // namespace
