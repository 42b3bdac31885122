/*
 * Makes one icon cell for a file entry and gives the view what it needs to sort and paint it. The
 * constructor sets the text and chooses between the shared type icon and the placeholder; the
 * delegate later asks getItemPixmap for the real thumbnail. Comparison goes through key, whose
 * meaning depends on the view the cell is in.
 */
#include "oz/ozfileiconview.h"

#include "ozfileiconview_p.h"
#include "ozfileicons_p.h"
#include "ozfilesortkey_p.h"
#include "ozthumbnail_p.h"

#include <qpe/mimetype.h>

class OzFileIconViewItemPrivate : public OzFileSortKey::Entry
{
public:
    using Entry::Entry;

    // A picture's cell: it holds the placeholder and paints the thumbnail.
    bool thumbnail = false;
};

OzFileIconViewItem::OzFileIconViewItem(OzFileIconView *view, OzFileListItem *item)
    : QListWidgetItem(nullptr, UserType), d(std::make_unique<OzFileIconViewItemPrivate>(item))
{
    const QString name = item->name();
    setText(name);
    d->setTitleText(name);
    if (!item->file().isDir() && item->mimeType().id().startsWith(QLatin1String("image/"))) {
        setData(Qt::DecorationRole, OzFileIcons::thumbnailPlaceholder());
        d->thumbnail = true;
    } else {
        setData(Qt::DecorationRole, view->d->batch.bigPixmap(*item));
    }
    // The base was given no view, so the cell joins only here, with its text, title and icon
    // complete.
    view->addItem(this);
}

OzFileIconViewItem::~OzFileIconViewItem() = default;

QString OzFileIconViewItem::key() const
{
    // The cast relies on the constructor having added the cell to an OzFileIconView; a cell
    // outside a view is keyed by Title.
    const auto *view = static_cast<const OzFileIconView *>(listWidget());
    const int kind = view ? view->sortKind() : OzFileListItem::Title;
    return d->key(kind);
}

QPixmap OzFileIconViewItem::getItemPixmap() const
{
    return OzThumbnail::load(d->fileItem()->file().filePath(), d->fileItem()->getItemIconFilePath(),
                             OzFileIcons::thumbnailSize());
}

void OzFileIconViewItem::recreateIcon()
{
    // The cached icon goes before the repaint is asked for, as painting is what loads the
    // thumbnail again.
    OzFileIcons::removeIconCache(d->fileItem()->file().filePath());
    if (QListWidget *view = listWidget())
        view->viewport()->update(view->visualItemRect(this));
}

bool OzFileIconViewItem::isThumbnail() const
{
    return d->thumbnail;
}

const QFileInfo &OzFileIconViewItem::file() const
{
    return d->fileItem()->file();
}

OzFileListItem *OzFileIconViewItem::fItem() const
{
    return d->fileItem();
}

bool OzFileIconViewItem::operator<(const QListWidgetItem &other) const
{
    const auto *cell = dynamic_cast<const OzFileIconViewItem *>(&other);
    if (!cell)
        return QListWidgetItem::operator<(other);
    return key() < cell->key();
}
