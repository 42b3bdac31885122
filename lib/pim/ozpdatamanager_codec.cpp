// Value codings of the record store: Shift-JIS text, the 5-byte time, category ids.
#include "ozpdatamanager_p.h"
#include "ozpimlogging_p.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace OzPDtm {

namespace {

const char sjisName[] = "Shift_JIS";

// Ids from 1 to 245 count as stored categories. 246 and above are refused, with the single
// exception of unfiledCategoryId, which FilerCheckCategoryId tests separately.
constexpr int lastStoredCategoryId = 245;

} // namespace

QByteArray SjisString(const QString &text)
{
    QStringEncoder encoder(sjisName);
    // Whether the converter exists depends on how Qt was built. A missing one gives the same empty
    // array as an empty text, so only the log tells the two apart.
    if (!encoder.isValid()) {
        qCWarning(lcOzPim, "OzPDtm: no %s encoder", sjisName);
        return QByteArray();
    }
    return encoder.encode(text);
}

QString sjisDecode(const QByteArray &bytes)
{
    QStringDecoder decoder(sjisName);
    if (!decoder.isValid()) {
        qCWarning(lcOzPim, "OzPDtm: no %s decoder", sjisName);
        return QString();
    }
    return decoder.decode(bytes);
}

bool FilerCheckCategoryId(int id)
{
    return (id >= 1 && id <= lastStoredCategoryId) || id == unfiledCategoryId;
}

bool OzPDataManager::createPTime(void *t5, int year, int month, int day, int hour, int minute, int second)
{
    // t5 must have room for 5 bytes. The fields are not checked here, so writeItem tests a date
    // for validity before it comes this far.
    qqsettime(t5, year, month, day, hour, minute, second);
    return true;
}

bool OzPDataManager::createPTime(void *t5, const QDateTime &dateTime)
{
    // The date and time fields are taken as they stand, without conversion to UTC.
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    return createPTime(t5, date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

} // namespace OzPDtm
