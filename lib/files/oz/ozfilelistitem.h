#ifndef OZ_OZFILELISTITEM_H
#define OZ_OZFILELISTITEM_H

#include <oz/ozglobal.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QString>

#include <memory>

class MimeType;
class OzFileListItemBatch;
class OzFileListItemPrivate;

// One entry the file selector lists: a file, a folder or a whole storage. It gives both views
// their icons and column texts; the selector owns it and the views only point at it.
class OZ_EXPORT OzFileListItem
{
    Q_DECLARE_TR_FUNCTIONS(OzFileListItem)

public:
    // The kinds of list column; a column configuration is a list of them.
    enum ColumnItem : int { Title = 1, Type = 2, Date = 3, Size = 4 };

    OzFileListItem(const QFileInfo &file, const MimeType &mimeType);
    ~OzFileListItem();
    OzFileListItem(const OzFileListItem &) = delete;
    OzFileListItem &operator=(const OzFileListItem &) = delete;

    // The entry on disk; for a storage entry its root folder.
    const QFileInfo &file() const;
    const MimeType &mimeType() const;

    // The name set with setName, else the folder's name or the file's name up to its first ".".
    QString name() const;
    void setName(const QString &name);
    // The key the views sort the Title column by when it is set (storages by their position).
    QString sortKey() const;
    void setSortKey(const QString &key);

    // The small icon of the list view.
    QPixmap pixmap() const;
    // The big icon of the icon view.
    QPixmap bigPixmap() const;

    // The Type column: the text after the last "." as written on disk; "" for folders.
    QString typeString() const;
    // The Date column in the user's date format; "" for storages.
    QString dateString() const;
    // The Size column ("   3MB ", "   1,005KB ", " 12KB "); "" for folders and storages.
    QString bytesString() const;

    // Marks the entry as a storage of the selector's top page; this cannot be undone.
    void setDevice();
    bool isDevice() const;

    // Where the entry's thumbnail is cached: <folder>/<cache folder>/<name with "." as "_">.jpg.
    QString getItemIconFilePath() const;

private:
    friend class OzFileListItemBatch;
    std::unique_ptr<OzFileListItemPrivate> d;
};

#endif
