#ifndef CODECPLUGIN_H
#define CODECPLUGIN_H

#include <qpe/mediaplayerplugininterface.h>

// The plug-in object of a codec: answers the codec interface with its one Decoder and counts
// its users.
template<class Decoder>
class CodecPlugin final : public MediaPlayerPluginInterface
{
public:
    QRESULT queryInterface(const QUuid &id, QUnknownInterface **iface) override
    {
        *iface = nullptr;
        if (id != IID_QUnknown && id != IID_MediaPlayerPlugin)
            return QS_FALSE;
        *iface = this;
        addRef();
        return QS_OK;
    }
    unsigned long addRef() override { return m_refs++; }
    unsigned long release() override
    {
        const unsigned long left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    MediaPlayerDecoder *decoder() override { return &m_decoder; }

private:
    ~CodecPlugin() = default;

    unsigned long m_refs = 1;
    Decoder m_decoder;
};

#endif
