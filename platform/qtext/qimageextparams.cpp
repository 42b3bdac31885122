/*
 * Holds the options of an image read and converts them to and from the parameter string. The
 * setters fill the private object, buildParamString() writes the options that were set, and
 * parseParamString() rebuilds the same state on the reading side. Parsing works on a fresh
 * temporary, so success replaces every earlier option and failure changes none. The numbers are
 * not checked for sense here: a negative width passes through both ways.
 */
#include "qtext/qimageextparams.h"

#include <QByteArrayList>

namespace {

const char ParamsTag[] = "[QIMAGEIOEXT]";

// Reads "a,b,..." into exactly count integers.
bool parseInts(const QByteArray &text, int *values, int count)
{
    // Splitting empty text gives one empty part, so a missing value fails by count or, for a
    // single integer, in toInt().
    const QByteArrayList parts = text.split(',');
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        // Earlier values are already written when a later one fails, so callers must drop the
        // array on false.
        values[i] = parts.at(i).toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

class QImageExtParamsPrivate
{
public:
    // The flags decide what is written to the string. They keep an option set to 0 apart from one
    // never set.
    bool hasDecode = false;
    int decode = 0;
    bool hasRegion = false;
    int region[4] = {0, 0, 0, 0};
    bool hasScale = false;
    int scale[2] = {0, 0};
    bool readInfo = false;
};

QImageExtParams::QImageExtParams()
    : d(std::make_unique<QImageExtParamsPrivate>())
{
}

// Copies the options themselves; later changes to one object do not reach the other.
QImageExtParams::QImageExtParams(const QImageExtParams &other)
    : d(std::make_unique<QImageExtParamsPrivate>(*other.d))
{
}

QImageExtParams &QImageExtParams::operator=(const QImageExtParams &other)
{
    *d = *other.d;
    return *this;
}

QImageExtParams::~QImageExtParams() = default;

void QImageExtParams::setDecode(int decode)
{
    d->hasDecode = true;
    d->decode = decode;
}

void QImageExtParams::setPartialDecode(int x, int y, int width, int height, int decode)
{
    // Goes through setDecode() so that the depth is written along with the region. Nothing clears
    // the region again: a later setDecode() changes only the depth.
    setDecode(decode);
    d->hasRegion = true;
    d->region[0] = x;
    d->region[1] = y;
    d->region[2] = width;
    d->region[3] = height;
}

void QImageExtParams::setScale(int numerator, int denominator)
{
    d->hasScale = true;
    d->scale[0] = numerator;
    d->scale[1] = denominator;
}

void QImageExtParams::setReadInfo()
{
    d->readInfo = true;
}

QString QImageExtParams::buildParamString() const
{
    // With no option set the result is the bare tag, which parseParamString() accepts as all
    // defaults.
    QStringList fields;
    if (d->hasDecode)
        fields << QStringLiteral("decode=%1").arg(d->decode);
    if (d->hasRegion)
        fields << QStringLiteral("region=%1,%2,%3,%4")
                      .arg(d->region[0]).arg(d->region[1]).arg(d->region[2]).arg(d->region[3]);
    if (d->hasScale)
        fields << QStringLiteral("scale=%1,%2").arg(d->scale[0]).arg(d->scale[1]);
    if (d->readInfo)
        fields << QStringLiteral("readinfo");
    return QLatin1String(ParamsTag) + fields.join(QLatin1Char(';'));
}

bool QImageExtParams::parseParamString(const QByteArray &parameters)
{
    // The closing bracket is part of the tag, so an answer starting "[QIMAGEIOEXTINFO]" does not
    // match.
    if (!parameters.startsWith(ParamsTag))
        return false;
    QImageExtParamsPrivate parsed;
    const QByteArray body = parameters.mid(int(sizeof(ParamsTag)) - 1);
    for (const QByteArray &field : body.split(';')) {
        // Skips the single empty field of a bare tag, and also doubled or trailing semicolons.
        if (field.isEmpty())
            continue;
        const int eq = field.indexOf('=');
        // A field without "=" is all key and has an empty value, as "readinfo" needs.
        const QByteArray key = eq < 0 ? field : field.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : field.mid(eq + 1);
        bool ok = true;
        if (key == "decode") {
            // A repeated option overwrites the earlier one.
            parsed.hasDecode = parseInts(value, &parsed.decode, 1);
            ok = parsed.hasDecode;
        } else if (key == "region") {
            parsed.hasRegion = parseInts(value, parsed.region, 4);
            ok = parsed.hasRegion;
        } else if (key == "scale") {
            parsed.hasScale = parseInts(value, parsed.scale, 2);
            ok = parsed.hasScale;
        } else if (key == "readinfo" && eq < 0) {
            // Only the bare word counts; "readinfo=1" ends in the branch below and fails.
            parsed.readInfo = true;
        } else {
            // An unknown key fails the whole string rather than being skipped.
            ok = false;
        }
        if (!ok)
            return false;
    }
    *d = parsed;
    return true;
}

// The getters give 0 for options not set; for the region, hasRegion() tells the two cases apart.
int QImageExtParams::decode() const { return d->decode; }
bool QImageExtParams::hasRegion() const { return d->hasRegion; }
int QImageExtParams::x() const { return d->region[0]; }
int QImageExtParams::y() const { return d->region[1]; }
int QImageExtParams::width() const { return d->region[2]; }
int QImageExtParams::height() const { return d->region[3]; }
int QImageExtParams::scaleNumerator() const { return d->scale[0]; }
int QImageExtParams::scaleDenominator() const { return d->scale[1]; }
bool QImageExtParams::isReadInfo() const { return d->readInfo; }
