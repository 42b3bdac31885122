// Writers of paths that a user, a card or another program can name, with something other than
// a regular file in the target's place: a FIFO, a device node, a folder, or a link to one. No
// writer waits on it, writes into it or replaces it, and each one that answers says it failed;
// a link to a regular file is written through and stays. A FIFO is guarded, so a writer that
// waits on it fails its case instead of hanging the run.
#include <oz/ozdoclnk.h>
#include <oz/ozfilemanager.h>
#include <oz/ozfileselector.h>
#include <oz/ozlog.h>
#include <oz/ozscrollimageedit.h>
#include <oz/ozxconfig.h>

#include "builders.h"
#include "environment.h"

#include <qpe/applnk.h>
#include <qpe/categories.h>
#include <qpe/config.h>
#include <qpe/safefile.h>

#ifdef OZ_TEST_MORVIK
#include <morvikset.h>

#include <QTreeWidget>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

enum class Kind { Fifo, LinkToFifo, Device, LinkToDevice, Folder, LinkToFile };

bool isLink(Kind kind)
{
    return kind == Kind::LinkToFifo || kind == Kind::LinkToDevice || kind == Kind::LinkToFile;
}

bool isDevice(Kind kind)
{
    return kind == Kind::Device || kind == Kind::LinkToDevice;
}

bool isFifo(Kind kind)
{
    return kind == Kind::Fifo || kind == Kind::LinkToFifo;
}

// What stands at a path, told by looking: a FIFO or a device is never opened.
struct Entry
{
    mode_t type = 0;
    dev_t device = 0;
    QString linkTarget;
    QByteArray contents;
    QStringList inside;

    bool operator==(const Entry &other) const
    {
        return std::tie(type, device, linkTarget, contents, inside)
            == std::tie(other.type, other.device, other.linkTarget, other.contents, other.inside);
    }
};

QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

Entry look(const QString &path)
{
    Entry entry;
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return entry;
    entry.type = status.st_mode & S_IFMT;
    if (S_ISCHR(status.st_mode))
        entry.device = status.st_rdev;
    if (S_ISLNK(status.st_mode))
        entry.linkTarget = QFileInfo(path).symLinkTarget();
    QFile file(path);
    if (S_ISREG(status.st_mode) && file.open(QIODevice::ReadOnly))
        entry.contents = file.readAll();
    if (S_ISDIR(status.st_mode))
        entry.inside = namesIn(path);
    return entry;
}

// A target and what is around it: the entry at its place, what a link there names, and the
// names in both their folders.
struct Scene
{
    Entry place;
    Entry named;
    QStringList beside;
    QStringList besideNamed;

    bool operator==(const Scene &other) const
    {
        return std::tie(place, named, beside, besideNamed)
            == std::tie(other.place, other.named, other.beside, other.besideNamed);
    }
};

std::ostream &operator<<(std::ostream &out, const Scene &scene)
{
    return out << "place type " << std::oct << scene.place.type << ", named type " << scene.named.type << std::dec
               << ", named holds \"" << scene.named.contents.left(40).toStdString() << "\", beside: "
               << scene.beside.join(QLatin1Char(' ')).toStdString()
               << "; beside the named: " << scene.besideNamed.join(QLatin1Char(' ')).toStdString();
}

// How a writer treats a target that exists.
enum class Existing { Replaced, Kept, CopiedBeside };

struct Writer
{
    const char *what;
    QString place;
    // Writes at the place; true when the writer says it wrote.
    std::function<bool(const QString &place)> write;
    Existing existing = Existing::Replaced;
    // Bytes a file it wrote holds.
    QByteArray sign = "mark";
    // Whether the writer says anything: the keymap dialog just closes.
    bool tells = true;
};

class NonRegularTargetTest : public OzTest::Environment, public ::testing::WithParamInterface<Kind>
{
protected:
    void SetUp() override
    {
        OzTest::Environment::SetUp();
        if (!isDevice(GetParam()))
            return;
        if (::geteuid() != 0)
            GTEST_SKIP() << "a device node of the test's own is made only as root";
        const QByteArray probe = QFile::encodeName(root() + QLatin1String("/probe"));
        if (::mknod(probe.constData(), S_IFCHR | 0600, nullDevice) != 0)
            GTEST_SKIP() << "no device node can be made here";
        ::unlink(probe.constData());
    }

    // The numbers of the null device: a write that got through would go nowhere.
    static inline const dev_t nullDevice = makedev(1, 3);

    QString named() const { return root() + QLatin1String("/elsewhere/named"); }

    // Makes the kind at place, or at named() with a link to it at place. A FIFO comes with its
    // guard, held open with a few bytes in it or bare.
    void make(const QString &place, std::unique_ptr<OzTest::GuardedFifo> &fifo, bool held) const
    {
        const Kind kind = GetParam();
        const QString where = isLink(kind) ? named() : place;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(place).path()));
        ASSERT_TRUE(QDir().mkpath(QFileInfo(named()).path()));
        switch (kind) {
        case Kind::Fifo:
        case Kind::LinkToFifo:
            fifo = std::make_unique<OzTest::GuardedFifo>(where, held ? std::optional<QByteArray>(heldBytes)
                                                                     : std::nullopt);
            ASSERT_TRUE(fifo->isValid());
            break;
        case Kind::Device:
        case Kind::LinkToDevice:
            ASSERT_EQ(::mknod(QFile::encodeName(where).constData(), S_IFCHR | 0600, nullDevice), 0);
            break;
        case Kind::Folder:
            writeFile(where + QLatin1String("/inside"), "inside");
            break;
        case Kind::LinkToFile:
            writeFile(where, "original");
            break;
        }
        if (isLink(kind)) {
            ASSERT_TRUE(QFile::link(where, place));
        }
    }

    Scene scene(const QString &place) const
    {
        return {look(place), look(named()), namesIn(QFileInfo(place).path()), namesIn(QFileInfo(named()).path())};
    }

    // Removes what make() made.
    void clear(const QString &place) const
    {
        const QFileInfo entry(place);
        if (entry.isDir() && !entry.isSymLink())
            QDir(place).removeRecursively();
        else
            QFile::remove(place);
        QDir(QFileInfo(named()).path()).removeRecursively();
    }

    // Runs call, guarded when a FIFO is made: true when it returned without waiting on it.
    static bool returnsAtOnce(OzTest::GuardedFifo *fifo, const std::function<void()> &call)
    {
        if (fifo)
            return fifo->returnsAtOnce(call);
        call();
        return true;
    }

    static inline const QByteArray heldBytes = "held";
};

TEST_P(NonRegularTargetTest, NoWriterWaitsOnItWritesIntoItOrReplacesIt)
{
    const QString documents = root() + QLatin1String("/documents");
    const QString source = root() + QLatin1String("/source.txt");
    // Link files go elsewhere, so that only what the writer writes stands beside the target.
    const QString links = root() + QLatin1String("/links");
    OzFileManager manager;
    const auto document = [&](const QString &file) {
        OzDocLnk link;
        link.setFile(file);
        link.setLinkFile(links + QLatin1String("/document.desktop"));
        return link;
    };
    std::vector<Writer> writers = {
        {"file replaced safely", documents + QLatin1String("/safe.txt"),
         [](const QString &place) { return OzPlatform::SafeFileWriter::writeFile(place, "mark"); }},
        {"settings", settingsDir() + QLatin1String("/written.conf"),
         [](const QString &) {
             Config config(QStringLiteral("written"));
             config.setGroup(QStringLiteral("G"));
             config.writeEntry(QStringLiteral("k"), QStringLiteral("mark"));
             return config.write();
         }},
        {"settings written to another name", documents + QLatin1String("/settings.conf"),
         [](const QString &place) {
             Config config(QStringLiteral("fresh"));
             config.setGroup(QStringLiteral("G"));
             config.writeEntry(QStringLiteral("k"), QStringLiteral("mark"));
             return config.write(place);
         }},
        {"merged settings", settingsDir() + QLatin1String("/merged.conf"),
         [](const QString &) {
             OzxConfig config(QStringLiteral("merged"));
             config.merge({{QStringLiteral("G"), {{QStringLiteral("k"), QStringLiteral("mark")}}}}, true);
             return config.write();
         }},
        {"merged settings written to another name", documents + QLatin1String("/merged.conf"),
         [](const QString &place) {
             OzxConfig config(QStringLiteral("fresh"));
             config.merge({{QStringLiteral("G"), {{QStringLiteral("k"), QStringLiteral("mark")}}}}, true);
             return config.write(place);
         }},
        {"category file", documents + QLatin1String("/Categories.xml"),
         [](const QString &place) {
             Categories categories;
             categories.addGlobalCategory(QStringLiteral("mark"));
             return categories.save(place);
         }},
        {"document saved as bytes", documents + QLatin1String("/bytes.txt"),
         [&](const QString &place) { return manager.saveFile(document(place), QByteArray("mark")); }},
        {"document saved as text", documents + QLatin1String("/text.txt"),
         [&](const QString &place) { return manager.saveFile(document(place), QStringLiteral("mark")); }},
        {"document saved in place", documents + QLatin1String("/inplace.txt"),
         [&](const QString &place) {
             const std::unique_ptr<QFile> file(manager.saveFile(document(place)));
             return file && file->write("mark") == 4;
         }},
        {"document copied", documents + QLatin1String("/copy.txt"),
         [&](const QString &place) {
             AppLnk from;
             from.setFile(writeFile(source, "mark"));
             AppLnk to;
             to.setName(QStringLiteral("Copy"));
             to.setFile(place);
             to.setLinkFile(links + QLatin1String("/copy.desktop"));
             return manager.copyFile(from, to);
         }},
        {"picture", documents + QLatin1String("/picture.png"),
         [](const QString &place) {
             OzScrollImageEdit viewer;
             viewer.setDialogMode(false);
             viewer.newImage(8, 8, Qt::white);
             return viewer.saveImage(place, "PNG");
         },
         Existing::Replaced, "PNG"},
#ifdef OZ_TEST_MORVIK
        {"keymap settings", settingsDir() + QLatin1String("/morvik.conf"),
         [](const QString &) {
             MorvikSet dialog;
             new QTreeWidgetItem(dialog.keymap_list, {QStringLiteral("mark")}); // owned by the list
             dialog.accept();
             return true;
         },
         Existing::Replaced, "mark", false},
#endif
    };
    const struct
    {
        const char *name;
        OzFileSelector::OzFileOverwirteMode mode;
        Existing existing;
    } modes[] = {
        {"written over", OzFileSelector::OverwriteTarget, Existing::Replaced},
        {"kept", OzFileSelector::KeepTarget, Existing::Kept},
        {"beside", OzFileSelector::CopyToNewName, Existing::CopiedBeside},
    };
    for (const auto &m : modes) {
        writers.push_back({m.name, documents + QLatin1String("/copied.txt"),
                           [&source, this, mode = m.mode](const QString &place) {
                               return OzFileSelector::copyFile(writeFile(source, "mark"), place, mode);
                           },
                           m.existing});
        writers.push_back({m.name, documents + QLatin1String("/moved.txt"),
                           [&source, this, mode = m.mode](const QString &place) {
                               return OzFileSelector::moveFile(writeFile(source, "mark"), place, mode);
                           },
                           m.existing});
    }

    const Kind kind = GetParam();
    for (const Writer &w : writers) {
        for (const bool held : isFifo(kind) ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
            SCOPED_TRACE(std::string(w.what) + ", " + QFileInfo(w.place).fileName().toStdString()
                         + (held ? ", FIFO held open" : ""));
            std::unique_ptr<OzTest::GuardedFifo> fifo;
            make(w.place, fifo, held);
            if (HasFatalFailure())
                return;
            const Scene before = scene(w.place);
            const QString copy = OzFileSelector::getCopyFileName(w.place);
            bool wrote = false;
            EXPECT_TRUE(returnsAtOnce(fifo.get(), [&] { wrote = w.write(w.place); })) << "the writer waited";
            if (held) {
                EXPECT_EQ(fifo->unread(), heldBytes.size()) << "the FIFO was written into or read";
            }
            fifo.reset();

            const bool through = kind == Kind::LinkToFile && w.existing == Existing::Replaced;
            if (w.tells) {
                EXPECT_EQ(wrote, through || w.existing == Existing::CopiedBeside);
            }
            Scene after = scene(w.place);
            if (w.existing == Existing::CopiedBeside) {
                EXPECT_TRUE(readFile(copy).contains(w.sign)) << "no copy beside the target";
                after.beside.removeOne(QFileInfo(copy).fileName());
            }
            if (through) {
                EXPECT_TRUE(after.named.contents.contains(w.sign)) << "the file the link names was not written";
                after.named.contents = before.named.contents;
            }
            EXPECT_EQ(after, before);
            clear(w.place);
            QFile::remove(copy);
        }
    }
}

// The log makes a fresh file of its own for each run and never writes through a link, so a link
// to a regular file gives way; anything else in the ring stays, also as the file it clears
// for the next run.
TEST_P(NonRegularTargetTest, TheLogLeavesItAlone)
{
    const QString ring = sysRoot() + QStringLiteral("/tmp/oz-log-%1").arg(::geteuid());
    const auto ringFile = [&](int index) { return ring + QStringLiteral("/app-%1.txt").arg(index); };
    const struct
    {
        const char *what;
        // Where it stands, and how many ring files come before it.
        int index;
        int taken;
        // What a link to a regular file there becomes.
        mode_t linkBecomes;
    } cases[] = {
        {"the file the log writes", 9, 9, S_IFREG},
        {"the file after the one the log writes", 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(ring));
        for (int i = 0; i < c.taken; ++i)
            writeFile(ringFile(i), "old");
        const QString place = ringFile(c.index);
        std::unique_ptr<OzTest::GuardedFifo> fifo;
        make(place, fifo, false);
        if (HasFatalFailure())
            return;
        const Scene before = scene(place);
        EXPECT_TRUE(returnsAtOnce(fifo.get(), [] { const OzLog log(OzLog::ToFile, "app"); }));
        fifo.reset();
        const Scene after = scene(place);
        EXPECT_TRUE(after.named == before.named) << after;
        if (GetParam() == Kind::LinkToFile) {
            EXPECT_EQ(after.place.type, c.linkBecomes);
        } else {
            EXPECT_TRUE(after.place == before.place) << after;
        }
        clear(place);
        QDir(ring).removeRecursively();
    }
}

std::string kindName(const ::testing::TestParamInfo<Kind> &info)
{
    static const char *const names[] = {"Fifo", "LinkToFifo", "Device", "LinkToDevice", "Folder", "LinkToFile"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Targets, NonRegularTargetTest,
                         ::testing::Values(Kind::Fifo, Kind::LinkToFifo, Kind::Device, Kind::LinkToDevice,
                                           Kind::Folder, Kind::LinkToFile),
                         kindName);

} // namespace
