#ifndef MORVIKSETBASE_H
#define MORVIKSETBASE_H

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;
class QTreeWidget;

// The keymap settings form: the available keymaps, the chosen ones and the fast-switch option.
class MorvikSetBase : public QDialog
{
    Q_OBJECT
public:
    explicit MorvikSetBase(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false,
                           Qt::WindowFlags flags = {});
    ~MorvikSetBase() override;

    QComboBox *keymap_box;
    // One column; sorted by it, ascending until the user taps the header.
    QTreeWidget *keymap_list;
    QPushButton *add_button;
    QPushButton *remove_button;
    QLabel *TextLabel1;
    QCheckBox *adaptiveSwitch;

public Q_SLOTS:
    virtual void add_keymap();
    virtual void remove_keymap();

protected:
    QGridLayout *MorvikSetBaseLayout;
};

#endif
