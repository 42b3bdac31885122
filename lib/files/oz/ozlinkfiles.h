#ifndef OZ_OZLINKFILES_H
#define OZ_OZLINKFILES_H

#include <oz/ozglobal.h>
#include <oz/ozfileselector.h>

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>

#include <memory>

class OzFileSelectorFilter;
class OzLinkFilesPrivate;
class QWidget;

// How many documents were last modified on each day, for calendar views. It scans a folder
// (or, for ".", every storage) for documents matching a MIME wildcard list and an optional
// filter. Queries never scan: while the results are stale they answer 0 or false and a scan
// follows 100 ms after the last such query; after a scan, and after a card change or a file
// announcement changed the answers, linkFilesChanged() asks the view to query again.
class OZ_EXPORT OzLinkFiles : public QObject
{
    Q_OBJECT
public:
    // folder "" or "." scans every storage (only when recursive); filter is not owned and
    // may be null.
    OzLinkFiles(const QString &folder, const QString &mimeFilters, OzFileSelectorFilter *filter, bool recursive,
                QWidget *parent = nullptr, const char *name = nullptr);
    ~OzLinkFiles() override;

    // Documents last modified on date; 0 while the results are stale.
    int linkFileCount(const QDate &date);
    // True when some document was last modified on date; false while the results are stale.
    bool isExistLinkFile(const QDate &date);
    // Marks the results stale; the next query schedules a scan.
    void updateLinkFiles();

    // Used by the next scan.
    void setDesktopMode(OzFileSelector::DesktopMode mode);
    // Include the SD or CF card; used when the storages are listed again (on a card change).
    void setEnableSD(bool enable);
    void setEnableCF(bool enable);
    bool getEnableSD() const;
    bool getEnableCF() const;

Q_SIGNALS:
    // The answers changed, or were given while stale and are now known: ask again.
    void linkFilesChanged();

private Q_SLOTS:
    void cardMessage(const QByteArray &message, const QByteArray &data);
    void systemMessage(const QByteArray &message, const QByteArray &data);
    void slotCreateLinkFiles();

private:
    std::unique_ptr<OzLinkFilesPrivate> d;
};

#endif
