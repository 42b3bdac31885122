#ifndef MORVIKSET_H
#define MORVIKSET_H

#include "morviksetbase.h"

// The keymap settings dialog: edits the "morvik" Config file's chosen keymaps and fast-switch
// option, and tells the input method to reload them when it goes.
class MorvikSet : public MorvikSetBase
{
    Q_OBJECT
public:
    explicit MorvikSet(QWidget *parent = nullptr, const char *name = nullptr, bool modal = false);
    // Sends "reload()" on "Brenwick/Private", whether or not the settings were accepted.
    ~MorvikSet() override;

    // The folder whose plain files are the available keymaps.
    static QString keymapDir();

public Q_SLOTS:
    // Stores the chosen keymaps in the order shown and the fast-switch option, then closes.
    void accept() override;

private Q_SLOTS:
    void goodBye();
    void add_keymap() override;
    void remove_keymap() override;
};

#endif
