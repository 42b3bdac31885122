#ifndef OZTEST_FILESTEST_H
#define OZTEST_FILESTEST_H

#include <environment.h>

#include <QDateTime>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class OzFileListItem;

// Runs operation in a child process with an alarm and a small limit on the size of the files
// it writes: 1 when it returned true, 0 when false, -1 when it blocked or ran on (a FIFO waited
// for, a device read without end), which fails a case instead of hanging the run or filling
// the disk.
int boundedResult(const std::function<bool()> &operation);

// A test environment with an installed type table, a few icons and a folder of entries;
// it owns the file items it makes, as the selector does.
class FilesTest : public OzTest::Environment
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The folder the tests list.
    QString folder() const;
    // Writes a square PNG icon of the given edge as $QPEDIR/pics<dpi suffix>/<name>.png.
    void writeIcon(const QString &name, int edge, int dpi = 72);
    // Makes a file of the given size (sparse) under folder(); returns its path.
    QString makeFile(const QString &name, qint64 size = 0);
    QString makeFolder(const QString &name);
    // Sets a file's modification time.
    static void setModified(const QString &path, const QDateTime &time);
    // A new item over path, owned by the fixture.
    OzFileListItem *item(const QString &path);
    QList<OzFileListItem *> items(const QStringList &paths);

private:
    std::vector<std::unique_ptr<OzFileListItem>> m_items;
};

#endif
