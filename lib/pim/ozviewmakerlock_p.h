#ifndef OZVIEWMAKERLOCK_P_H
#define OZVIEWMAKERLOCK_P_H

#include <QByteArray>
#include <QList>

namespace OzPDtm {

// The locks a manager holds for its temporary views while it lives, one a view's name, so that a
// later manager (in any process, in any pid namespace) takes only the views of a maker that is
// gone. A view's file is replaced by every write of it, so the lock is not on the file: it is an
// open-file-description lock (fcntl F_OFD_*) on a byte of the box's folder that the view's name
// picks, far past anything else locks there, taken before the file is made and kept until it
// is deleted. It belongs to the manager's descriptor of the folder: a killed maker's goes with
// it, and a forked child's copy holds it for the parent too.
class ViewMakerLock
{
public:
    ViewMakerLock() = default;
    ~ViewMakerLock();
    ViewMakerLock(const ViewMakerLock &) = delete;
    ViewMakerLock &operator=(const ViewMakerLock &) = delete;

    // Holds the lock of the view name in folder (shared: no two makers have one name); false
    // when it cannot be had (no descriptor, a file system without such locks).
    bool hold(const QByteArray &folder, const QByteArray &name);
    // Lets go of the locks of every name held but those of kept.
    void keepOnly(const QList<QByteArray> &kept);
    // Whether a maker holds the lock of the view name in folder; true where nobody can tell.
    static bool isHeld(const QByteArray &folder, const QByteArray &name);

private:
    int m_folder = -1;
    QByteArray m_folderPath;
    QList<QByteArray> m_names;
};

} // namespace OzPDtm

#endif
