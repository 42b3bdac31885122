#ifndef OZ_OZDOCLNK_H
#define OZ_OZDOCLNK_H

#include <oz/ozglobal.h>

#include <qpe/doclnk.h>

#include <QString>

// A document link with direct access to the document's stored path.
class OZ_EXPORT OzDocLnk : public DocLnk
{
public:
    OzDocLnk();
    ~OzDocLnk() override;

    // The document's path as the link stores it, unchanged.
    QString filePath() const;
    // Gives the document the file name name in the same folder ("." for a link without a
    // path). Nothing on disk changes. A name that is empty, ".", ".." or holds a "/" would
    // leave the folder: it is refused, the path kept and false returned.
    bool setFileName(const QString &name);
};

#endif
