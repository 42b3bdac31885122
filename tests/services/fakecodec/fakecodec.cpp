// A codec plug-in for the tests whose "files" describe the stream it reports: a line
// "<rate> <channels> <frames> <play time> [liar]". It delivers frames frames of silence; a
// liar claims ten times the frames it was asked for.
#include "codecplugin.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstring>

namespace {

class FakeDecoder : public MediaPlayerDecoder
{
public:
    bool open(const QString &path) override
    {
        close();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const QStringList fields = QString::fromLatin1(file.readAll()).simplified().split(QLatin1Char(' '));
        if (fields.size() < 4)
            return false;
        m_rate = fields.at(0).toInt();
        m_channels = fields.at(1).toInt();
        m_left = fields.at(2).toLong();
        m_playTime = fields.at(3).toLong();
        m_liar = fields.size() > 4;
        m_open = true;
        return true;
    }
    void close() override { m_open = false; }
    bool isOpen() const override { return m_open; }
    int audioStreams() const override { return m_open ? 1 : 0; }
    int audioChannels(int) const override { return m_channels; }
    int audioFrequency(int) const override { return m_rate; }
    bool audioReadSamples(short *output, int channels, long frames, long &framesRead, int) override
    {
        const long given = std::min(frames, m_left);
        std::memset(output, 0, size_t(given) * size_t(channels) * sizeof(short));
        m_left -= given;
        framesRead = m_liar ? frames * 10 : given;
        return m_left == 0;
    }
    long playTime() const override { return m_playTime; }

private:
    bool m_open = false;
    bool m_liar = false;
    int m_rate = 0;
    int m_channels = 0;
    long m_left = 0;
    long m_playTime = 0;
};

} // namespace

Q_EXPORT_INTERFACE()
{
    return new CodecPlugin<FakeDecoder>;
}
