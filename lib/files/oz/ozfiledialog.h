#ifndef OZ_OZFILEDIALOG_H
#define OZ_OZFILEDIALOG_H

#include <oz/ozglobal.h>
#include <oz/ozmisc.h>

#include <QDialog>
#include <QString>

#include <memory>

class OzFileDialogPrivate;
class QFileInfo;
class QKeyEvent;

// The Open and Save-As dialog: a file selector above a row with the file name and a
// new-folder button. accept() checks the name, the folder and, when saving, its
// writability and whether an existing file is to be replaced; the application then reads
// getFilePath(). The dialog itself reads and writes no file.
class OZ_EXPORT OzFileDialog : public QDialog
{
    Q_OBJECT
public:
    // save: a Save-As dialog, else an Open dialog.
    explicit OzFileDialog(bool save, QWidget *parent = nullptr, const char *name = nullptr, bool modal = true,
                          Qt::WindowFlags f = Qt::WindowFlags());
    ~OzFileDialog() override;

    // Shows the dialog maximized and runs it; a Save-As dialog opens no card, folder or file
    // that is not writable.
    int exec() override;

    // A folder opens that folder with an empty name; a file fills in its base name and
    // selects it.
    void setDefaultFile(const QString &path);
    void setDefaultName(const QString &name);
    // ";"-separated MIME wildcards of the files listed.
    void setMimeType(const QString &filter);
    // The extension (without ".") accept() gives a name that has none.
    void setComplementExt(const QString &extension);
    void setIconViewType(bool icon);
    // Shows or hides the new-folder button; hidden, the new-folder key does nothing either.
    void setNewDirEnabled(bool on);

    // The name chosen, after acceptance.
    const QString &getFileName() const;
    // After acceptance the full path chosen.
    const QString &getFilePath() const;
    // Appends the default widths of the columns Title, Type and Date.
    static void getDefaultColumnWidth(OzMisc::ColumnList &columns);

protected Q_SLOTS:
    void accept() override;
    void fileSelected(const QFileInfo &file);
    void slotNewDir();
    void rotateChanged();
    void keyPressed(QKeyEvent *event, bool &handled);

private:
    std::unique_ptr<OzFileDialogPrivate> d;
};

#endif
