/*
 * Loads the chosen keymaps and the switch option into the form's widgets, lets the slots change
 * the list on screen, and writes both back only in accept(). The list widget is the only working
 * copy. Closing through goodBye() stores nothing, though the destructor's reload message still
 * goes out.
 */
#include "morvikset.h"

#include <qpe/config.h>
#include <qpe/qcopenvelope.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QTreeWidget>

namespace {

const QString configName = QStringLiteral("morvik");
const QString keymapGroup = QStringLiteral("Keymap");
const QString layoutsKey = QStringLiteral("Layouts");
const QString settingsGroup = QStringLiteral("Settings");
const QString adaptiveSwitchKey = QStringLiteral("adaptiveSwitch");
constexpr QChar layoutSeparator = QLatin1Char(',');

} // namespace

MorvikSet::MorvikSet(QWidget *parent, const char *name, bool modal)
    : MorvikSetBase(parent, name, modal, {})
{
    Config config(configName, Config::User);
    config.setGroup(keymapGroup);
    // Stored names are shown as they are, even when the folder read below has no such file.
    const QStringList layouts = config.readListEntry(layoutsKey, layoutSeparator);
    for (const QString &layout : layouts)
        new QTreeWidgetItem(keymap_list, {layout}); // owned by the list

    const QStringList keymaps = QDir(keymapDir()).entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString &keymap : keymaps) {
        // Such a name would come back from the Config file as two keymaps.
        if (!keymap.contains(layoutSeparator))
            keymap_box->addItem(keymap);
    }

    config.setGroup(settingsGroup);
    adaptiveSwitch->setChecked(config.readBoolEntry(adaptiveSwitchKey, true));
}

MorvikSet::~MorvikSet()
{
    QCopEnvelope envelope("Brenwick/Private", "reload()");
}

QString MorvikSet::keymapDir()
{
    return QDir::homePath() + QLatin1String("/Applications/valdorina");
}

void MorvikSet::accept()
{
    {
        // The inner block ends the Config's life before the dialog closes, and so ahead of the
        // destructor's reload message.
        Config config(configName, Config::User);
        config.setGroup(keymapGroup);
        QStringList layouts;
        for (int i = 0; i < keymap_list->topLevelItemCount(); ++i)
            layouts << keymap_list->topLevelItem(i)->text(0);
        config.writeEntry(layoutsKey, layouts, layoutSeparator);
        config.setGroup(settingsGroup);
        config.writeEntry(adaptiveSwitchKey, adaptiveSwitch->isChecked());
    }
    MorvikSetBase::accept();
    // The base accept() has already hidden the dialog, so this close does not end in reject().
    close();
}

void MorvikSet::goodBye()
{
    close();
}

void MorvikSet::add_keymap()
{
    const QString keymap = keymap_box->currentText();
    // The match is exact: with "de" listed, a second "de" is dropped, but "DE" gets a row of its
    // own.
    for (int i = 0; i < keymap_list->topLevelItemCount(); ++i) {
        if (keymap_list->topLevelItem(i)->text(0) == keymap)
            return;
    }
    new QTreeWidgetItem(keymap_list, {keymap}); // owned by the list
}

void MorvikSet::remove_keymap()
{
    // With no current item this deletes null, which does nothing; deleting an item also takes its
    // row out of the list.
    delete keymap_list->currentItem();
}
