// Saves a document through OzFileManager and dies by SIGKILL once the new contents are
// written, before they are renamed into place: what a power cut or a kill does to a save.
#include "ozfilemanager_p.h"

#include <oz/ozdoclnk.h>
#include <oz/ozfilemanager.h>

#include <csignal>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    OzFileManagerPrivate::beforeRename = [](const QString &) { std::raise(SIGKILL); };
    OzDocLnk link;
    link.setFile(QString::fromLocal8Bit(argv[1]));
    return OzFileManager().saveFile(link, QByteArray(argv[2])) ? 0 : 1;
}
