#ifndef OZ_OZFILESELECTORRENAMEBASE_H
#define OZ_OZFILESELECTORRENAMEBASE_H

#include <oz/ozglobal.h>

#include <QDialog>

class QGridLayout;
class QLabel;
class QLineEdit;

// The form of the file selector's name question: a label above a line edit.
class OZ_EXPORT OzFileSelectorRenameBase : public QDialog
{
    Q_OBJECT
public:
    explicit OzFileSelectorRenameBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                                      Qt::WindowFlags fl = Qt::WindowFlags());
    ~OzFileSelectorRenameBase() override;

    // "Title": the question, "Name:" unless set otherwise.
    QLabel *Title;
    // "Editor": the name, at most 245 characters.
    QLineEdit *Editor;

protected:
    QGridLayout *OzFileSelectorRenameBaseLayout;
};

#endif
