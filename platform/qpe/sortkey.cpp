#include "qpe/sortkey.h"

namespace Qtopia {

namespace {

// Digit runs are padded to this width so that shorter numbers sort first: wide enough for
// every 64-bit number, such as a time stamp of fourteen figures. Longer runs keep their length.
constexpr int digitRunWidth = 20;

bool isDigit(QChar c)
{
    return c.isDigit() && c.digitValue() >= 0;
}

} // namespace

QString buildFileSortKey(const QString &text)
{
    const QString folded = text.toCaseFolded();
    QString key;
    key.reserve(folded.size() + digitRunWidth);
    for (qsizetype i = 0; i < folded.size();) {
        if (!isDigit(folded.at(i))) {
            key.append(folded.at(i++));
            continue;
        }
        QString run;
        for (; i < folded.size() && isDigit(folded.at(i)); ++i)
            run.append(QChar(u'0' + folded.at(i).digitValue()));
        if (run.size() < digitRunWidth)
            key.append(QString(digitRunWidth - run.size(), u'0'));
        key.append(run);
    }
    return key;
}

} // namespace Qtopia
