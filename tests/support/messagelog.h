#ifndef OZTEST_MESSAGELOG_H
#define OZTEST_MESSAGELOG_H

#include <QString>
#include <QStringList>

namespace OzTest {

// Collects the debug and warning lines written while it lives. Logs may nest: each one that
// lives sees every line. Lines other than debug ones still reach the handler found before.
class MessageLog
{
public:
    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    const QStringList &lines() const;
    // How many lines are exactly line.
    int count(const QString &line) const;
    // Whether some line holds text.
    bool contains(const QString &text) const;
    void clear();

private:
    QStringList m_lines;
};

} // namespace OzTest

#endif
