/*
 * Checks that keys built from file names, compared as plain strings, ignore case, keep marked
 * folders in front and order numbers by value.
 */
#include <qpe/sortkey.h>

#include <gtest/gtest.h>

namespace {

using Qtopia::buildFileSortKey;

TEST(FileSortKey, EqualTextsGiveEqualKeys)
{
    // The escape ends before the z, which is no hex digit, so this text starts with character 1.
    for (const char *text : {"", "a", "Report 2.txt", "\x01zeta"})
        EXPECT_EQ(buildFileSortKey(QString::fromUtf8(text)), buildFileSortKey(QString::fromUtf8(text))) << text;
    EXPECT_EQ(buildFileSortKey(QStringLiteral("ABC.txt")), buildFileSortKey(QStringLiteral("abc.TXT")));
}

TEST(FileSortKey, FolderMarkStaysInFront)
{
    const QString folder = buildFileSortKey(QString(QChar(1)) + QStringLiteral("zeta"));
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder.at(0), QChar(1));
    EXPECT_LT(folder, buildFileSortKey(QStringLiteral("alpha")));
    EXPECT_LT(folder, buildFileSortKey(QStringLiteral("0")));
}

TEST(FileSortKey, OrdersAsPeopleRead)
{
    // Camera and log files carry numbers of ten figures and more.
    const char *ordered[] = {"file1", "File2", "file10", "file100", "file9999999999", "file10000000000",
                             "file20231215103000", "filea", "g"};
    // Checking neighbours is enough to prove the whole order. Plain text comparison would put
    // "file10" before "file2".
    for (size_t i = 1; i < sizeof(ordered) / sizeof(*ordered); ++i) {
        EXPECT_LT(buildFileSortKey(QLatin1String(ordered[i - 1])), buildFileSortKey(QLatin1String(ordered[i])))
            << ordered[i - 1] << " < " << ordered[i];
    }
}

} // namespace
