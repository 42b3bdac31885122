/*
 * Gives each test a private folder tree and sets the environment variables, time zone and
 * qt_currentDpi to known values, then puts the old ones back. SetUp goes through setEnv, which
 * notes a variable's old state on first use; TearDown replays those notes, so whatever a test
 * changes through setEnv or setTimeZone is undone as well.
 */
#include "environment.h"

#include <qtext/qtextdpi.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ctime>

namespace OzTest {

void Environment::SetUp()
{
    ASSERT_TRUE(m_root.isValid());
    // Saved before anything sets it, because setDpi overwrites qt_currentDpi without keeping the
    // old value.
    m_savedDpi = qt_currentDpi;
    for (const char *dir : {"home/Settings", "home/Documents", "qpe/pics", "qpe/etc", "qpe/plugins",
                            "qpe/sounds", "sys/proc", "sys/dev"})
        ASSERT_TRUE(QDir().mkpath(root() + QLatin1Char('/') + QLatin1String(dir)));
    setEnv("HOME", QFile::encodeName(home()));
    setEnv("QPEDIR", QFile::encodeName(qpeDir()));
    setEnv("OZ_SYSROOT", QFile::encodeName(sysRoot()));
    setEnv("OZ_DPI", std::nullopt);
    setTimeZone("UTC");
    qt_currentDpi = 72;
}

void Environment::TearDown()
{
    for (const auto &[name, value] : m_savedEnv) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
    m_savedEnv.clear();
    // Makes the C library read TZ again; otherwise it could keep the test's zone after the
    // variable is restored.
    tzset();
    qt_currentDpi = m_savedDpi;
}

QString Environment::home() const { return root() + QLatin1String("/home"); }
QString Environment::settingsDir() const { return home() + QLatin1String("/Settings"); }
QString Environment::documentsDir() const { return home() + QLatin1String("/Documents"); }
QString Environment::qpeDir() const { return root() + QLatin1String("/qpe"); }
QString Environment::sysRoot() const { return root() + QLatin1String("/sys"); }

void Environment::setEnv(const char *name, const std::optional<QByteArray> &value)
{
    // Just the first change of a name is noted: when a test sets HOME after SetUp did, a second
    // note would hold the fixture's path instead of the original. A null note means the variable
    // was not set.
    if (m_savedEnv.find(name) == m_savedEnv.end()) {
        m_savedEnv[name] = qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                           : std::nullopt;
    }
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

void Environment::setTimeZone(const char *zone)
{
    setEnv("TZ", QByteArray(zone));
    tzset();
}

void Environment::setDpi(int dpi)
{
    qt_currentDpi = dpi;
}

QString Environment::writeFile(const QString &path, const QByteArray &bytes) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
    return path;
}

QString Environment::writeDeviceFile(const QString &devicePath, const QByteArray &bytes) const
{
    return writeFile(sysRoot() + devicePath, bytes);
}

QByteArray Environment::readFile(const QString &path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace OzTest
