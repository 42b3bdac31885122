#ifndef OZ_FEPCONF_H
#define OZ_FEPCONF_H

#include <oz/ozglobal.h>

#include <QString>

// The input method's mode file, $HOME/Settings/fepmode.ja.conf: sixteen 32-bit items that the
// input method and applications share. Reads hold a shared lock, writes an exclusive one.
// Never instantiated.
class OZ_EXPORT FepConf
{
public:
    FepConf() = delete;

    static constexpr int itemCount = 16;

    // The mode file's path, $HOME/Settings/fepmode.ja.conf; a null string without a home folder,
    // and then every operation below fails.
    static QString fepModeConfigFileName();

    // Fills items (itemCount of them) with the defaults: 130 for items 1 and 3, else 0.
    static void setConfigDefault(int *items);
    // Reads the file into items; items the file is too short for keep their values.
    static bool readFepModeConfigFile(int *items);
    // Writes items over the first 64 bytes of the file, creating it; longer files keep the rest.
    static bool writeFepModeConfigFile(const int *items);
    // Reads one item. A missing file is created with the defaults; *value is 0 on failure.
    static bool readFepModeConfigFileItem(int index, int *value);
    // Writes one item in place, creating a default file around it when there is none.
    static bool writeFepModeConfigFileItem(int index, int value);
    // Sets an item to 1 when it is 0, otherwise to 0, under one exclusive lock.
    static bool toggleFepModeConfigFileItem(int index);

    // Reads the file (creating it) and keeps it open and exclusively locked: pass the handle
    // to writeUnLockCloseFepModeConfigFile() or unlockCloseFepModeConfigFile(). -1 on failure.
    static int readLockOpenFepModeConfigFile(int *items);
    // Writes items through the handle, then closes it and so releases the lock.
    static bool writeUnLockCloseFepModeConfigFile(int handle, const int *items);
    // Closes the handle without writing.
    static void unlockCloseFepModeConfigFile(int handle);
};

#endif
