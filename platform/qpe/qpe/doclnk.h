#ifndef QPE_DOCLNK_H
#define QPE_DOCLNK_H

#include "qpe/qpeglobal.h"
#include "qpe/applnk.h"

// A link to a document: made from the document itself (named after its base name, typed by
// its extension) or read from a ".desktop" link file.
class QPE_EXPORT DocLnk : public AppLnk
{
public:
    DocLnk();
    // A path ending in ".desktop" is read as a link; any other path is the document.
    explicit DocLnk(const QString &file);
    DocLnk(const DocLnk &other) = default;
    DocLnk &operator=(const DocLnk &other) = default;
    ~DocLnk() override;

protected:
    // Opens the document with the link's program.
    bool invoke(const QStringList &arguments) const override;
};

#endif
