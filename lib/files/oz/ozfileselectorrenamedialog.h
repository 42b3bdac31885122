#ifndef OZ_OZFILESELECTORRENAMEDIALOG_H
#define OZ_OZFILESELECTORRENAMEDIALOG_H

#include <oz/ozglobal.h>
#include <oz/ozfileselectorrenamebase.h>

#include <QString>

#include <memory>

class OzFileSelectorRenameValidator;

// The file selector's modal name question (rename, new folder): a line edit that takes only
// characters file names may hold.
class OZ_EXPORT OzFileSelectorRenameDialog : public OzFileSelectorRenameBase
{
public:
    explicit OzFileSelectorRenameDialog(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                        Qt::WindowFlags fl = Qt::WindowFlags());
    ~OzFileSelectorRenameDialog() override;

    // The name entered.
    QString get();
    void clear();
    // Puts text in the line edit, all of it selected; an empty text changes nothing.
    void set(QString text);
    // Shows text as the question; an empty text changes nothing.
    void setLabel(QString text);
    // True once the user has changed the text.
    bool edited();

private:
    std::unique_ptr<OzFileSelectorRenameValidator> m_validator;
};

#endif
