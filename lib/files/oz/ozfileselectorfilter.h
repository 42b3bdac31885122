#ifndef OZ_OZFILESELECTORFILTER_H
#define OZ_OZFILESELECTORFILTER_H

#include <oz/ozglobal.h>

#include <QFileInfo>
#include <QObject>

class QWidget;

// An extra test on every entry a file selector lists: accept() returning false drops it.
// Applications derive from it; the selector neither owns nor deletes it.
class OZ_EXPORT OzFileSelectorFilter : public QObject
{
public:
    explicit OzFileSelectorFilter(QWidget *parent = nullptr, const char *name = nullptr);
    ~OzFileSelectorFilter() override;

    // False drops the entry, folders included.
    virtual bool accept(const QFileInfo &file) = 0;
};

#endif
