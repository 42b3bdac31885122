#ifndef OZTEST_ENVIRONMENT_H
#define OZTEST_ENVIRONMENT_H

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

namespace OzTest {

// A fixture base giving each test its own HOME (with Settings and Documents), QPEDIR,
// OZ_SYSROOT, time zone and screen dpi, all restored afterwards.
class Environment : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString root() const { return m_root.path(); }
    QString home() const;
    QString settingsDir() const;
    QString documentsDir() const;
    // Without a trailing "/".
    QString qpeDir() const;
    QString sysRoot() const;

    // Sets TZ (such as "UTC", "Asia/Tokyo", "America/New_York") for the rest of the test.
    void setTimeZone(const char *zone);
    // Sets qt_currentDpi for the rest of the test.
    void setDpi(int dpi);
    // Sets or (with a null value) unsets an environment variable until the test ends.
    void setEnv(const char *name, const std::optional<QByteArray> &value);

    // Writes bytes to path (making its folders) and returns the path.
    QString writeFile(const QString &path, const QByteArray &bytes) const;
    // Writes a device file such as "/proc/meminfo" under the test's OZ_SYSROOT; returns its real path.
    QString writeDeviceFile(const QString &devicePath, const QByteArray &bytes) const;
    QByteArray readFile(const QString &path) const;

private:
    QTemporaryDir m_root;
    std::map<std::string, std::optional<QByteArray>> m_savedEnv;
    int m_savedDpi = 0;
};

} // namespace OzTest

#endif
