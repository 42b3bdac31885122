// The WAV codec plug-in: decodes PCM WAVE files for the platform's sound players.
#include "codecplugin.h"
#include "wavreader.h"

#include <qpe/ozplatform.h>

#include <QFile>

#include <memory>

namespace {

// Joins an opened file to the WavReader that parses it. A non-null m_reader is what counts as
// open; without it, or for a stream other than 0, the sound queries answer 0.
class WavDecoder : public MediaPlayerDecoder
{
public:
    bool open(const QString &path) override
    {
        // Closed first, so a failed open leaves no sound open rather than the previous one.
        close();
        // Only a regular file: a FIFO or a device named as the sound would block the player.
        auto file = std::make_unique<QFile>();
        if (!OzPlatform::openRegularFile(*file, path))
            return false;
        auto reader = std::make_unique<WavReader>(file.get());
        if (!reader->readHeader())
            return false;
        // Stored only once the header is accepted. Moving the pointers leaves the QFile where it
        // is, so the reader's plain pointer to it stays valid.
        m_file = std::move(file);
        m_reader = std::move(reader);
        return true;
    }
    void close() override
    {
        // The reader goes before the file it points to.
        m_reader.reset();
        m_file.reset();
    }
    bool isOpen() const override { return m_reader != nullptr; }
    int audioStreams() const override { return m_reader ? 1 : 0; }
    int audioChannels(int stream) const override { return m_reader && stream == 0 ? m_reader->channels() : 0; }
    int audioFrequency(int stream) const override { return m_reader && stream == 0 ? m_reader->sampleRate() : 0; }
    bool audioReadSamples(short *output, int channels, long frames, long &framesRead, int stream) override
    {
        framesRead = 0;
        // True means ended, so a caller that reads until the end stops here.
        if (!m_reader || stream != 0)
            return true;
        qint64 read = 0;
        const bool ended = m_reader->readFrames(output, channels, frames, read);
        framesRead = long(read);
        return ended;
    }
    long playTime() const override { return m_reader ? long(m_reader->playSeconds()) : 0; }

private:
    std::unique_ptr<QFile> m_file;
    std::unique_ptr<WavReader> m_reader;
};

} // namespace

Q_EXPORT_INTERFACE()
{
    // CodecPlugin starts its count at 1, so the caller already holds the first reference.
    return new CodecPlugin<WavDecoder>;
}
