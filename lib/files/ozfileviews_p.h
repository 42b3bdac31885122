#ifndef OZ_OZFILEVIEWS_P_H
#define OZ_OZFILEVIEWS_P_H

#include <QKeyEvent>
#include <QMouseEvent>
#include <QListWidget>
#include <QString>
#include <QTreeWidget>

// What the file list view and the file icon view share: both hold a flat list of entries
// (top-level rows, cells), each over an OzFileListItem, and treat them and their keys alike.
namespace OzFileViews {

inline int count(const QTreeWidget &view)
{
    return view.topLevelItemCount();
}

inline int count(const QListWidget &view)
{
    return view.count();
}

// The entry at a position; null outside the view.
inline QTreeWidgetItem *at(const QTreeWidget &view, int position)
{
    return view.topLevelItem(position);
}

inline QListWidgetItem *at(const QListWidget &view, int position)
{
    return view.item(position);
}

// The position of an entry; -1 when it is not one of the view's.
inline int positionOf(const QTreeWidget &view, QTreeWidgetItem *entry)
{
    return view.indexOfTopLevelItem(entry);
}

inline int positionOf(const QListWidget &view, QListWidgetItem *entry)
{
    return view.row(entry);
}

// Whether entry is one of the view's own; false for null and for another view's entry.
template <class View, class Entry>
bool holds(const View &view, Entry *entry)
{
    return entry && positionOf(view, entry) >= 0;
}

// Whether key a goes before key b in order.
inline bool goesBefore(const QString &a, const QString &b, Qt::SortOrder order)
{
    return order == Qt::AscendingOrder ? a < b : b < a;
}

// Sorts entries by keyOf(entry), a reference that lives as long as the entry, in order; entries
// with equal keys keep the order they came in. Each key is asked for once.
template <class Entry, class KeyOf>
void sortByKey(QList<Entry *> &entries, Qt::SortOrder order, KeyOf keyOf)
{
    std::vector<std::pair<const QString *, Entry *>> keyed;
    keyed.reserve(entries.size());
    for (Entry *entry : std::as_const(entries))
        keyed.emplace_back(&keyOf(entry), entry);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [order](const auto &a, const auto &b) { return goesBefore(*a.first, *b.first, order); });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        entries[qsizetype(i)] = keyed[i].second;
}

// Where an entry with key goes among the view's entries, which are sorted by keyOf in order:
// after those with an equal key, as a stable sort puts the newest.
template <class View, class KeyOf>
int sortedPosition(const View &view, const QString &key, Qt::SortOrder order, KeyOf keyOf)
{
    int low = 0;
    int high = count(view);
    while (low < high) {
        const int middle = low + (high - low) / 2;
        if (goesBefore(key, keyOf(at(view, middle)), order))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// Makes entry the current, selected one and scrolls it into sight.
template <class View, class Entry>
void select(View &view, Entry *entry)
{
    view.setCurrentItem(entry);
    view.scrollToItem(entry);
}

// The first entry whose file has exactly that path, or null.
template <class Entry, class View>
Entry *search(const View &view, const QString &path)
{
    for (int i = 0, n = count(view); i < n; ++i) {
        auto *entry = dynamic_cast<Entry *>(at(view, i));
        if (entry && entry->file().filePath() == path)
            return entry;
    }
    return nullptr;
}

// Removes entry with the view's takeItem and selects the entry after it, else the one before.
// Null, or an entry of another view, changes nothing.
template <class View, class Entry>
void remove(View &view, Entry *entry)
{
    if (!holds(view, entry))
        return;
    const int position = positionOf(view, entry);
    auto *neighbour = at(view, position + 1);
    if (!neighbour)
        neighbour = at(view, position - 1);
    view.takeItem(entry);
    if (neighbour)
        select(view, neighbour);
}

// True for the keys that act on the current entry like a tap: Return, Enter, the space bar
// and the device's action key (F33).
inline bool isActivationKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_F33:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return true;
    default:
        return false;
    }
}

// Offers a key press to the view's keyPressed hook, then takes the activation keys; true
// when the view's own key handling is still to see it.
template <class View>
bool offerKey(View &view, QKeyEvent *event)
{
    bool handled = false;
    Q_EMIT view.keyPressed(event, handled);
    if (handled)
        return false;
    if (!isActivationKey(*event))
        return true;
    Q_EMIT view.returnPressed(view.currentItem());
    return false;
}

// A pen held still reaches a view as a right press while the left button is still down. The
// left release that ends the hold is handed on as this right release, so it is no tap.
inline QMouseEvent holdRelease(const QMouseEvent &release)
{
    return QMouseEvent(QEvent::MouseButtonRelease, release.position(), release.scenePosition(),
                       release.globalPosition(), Qt::RightButton, Qt::NoButton, release.modifiers());
}

} // namespace OzFileViews

#endif
