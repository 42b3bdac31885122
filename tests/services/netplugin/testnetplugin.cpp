// A network plug-in for the tests: a network that scans two networks and notes in the file
// named by $TESTNET_LOG when its object goes, so tests see when the library releases it.
#include <oz/oznetworkinterface.h>

#include <qpe/config.h>

#include <QFile>
#include <QPixmap>

namespace {

// Reference-counted object that starts with one reference, held by whoever called the export
// function. A successful queryInterface adds a second, so two releases are then needed before the
// object goes and the log line is written.
class TestNetwork final : public OzNetworkInterface
{
public:
    TestNetwork() = default;
    TestNetwork(const TestNetwork &) = delete;
    TestNetwork &operator=(const TestNetwork &) = delete;

    QRESULT queryInterface(const QUuid &id, QUnknownInterface **iface) override
    {
        *iface = nullptr;
        // The three ids lead to the same object; another id leaves the null set above and returns
        // QS_FALSE without taking a reference.
        if (id == IID_QUnknown || id == IID_Network || id == IID_OzNetwork)
            *iface = this;
        if (!*iface)
            return QS_FALSE;
        addRef();
        return QS_OK;
    }
    unsigned long addRef() override { return refs++; }
    unsigned long release() override
    {
        // Kept in a local because refs can't be read once the object has deleted itself.
        const unsigned long left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    QString name(Config &) const override { return QStringLiteral("Test network"); }
    QPixmap icon(Config &) const override { return QPixmap(); }
    bool doProperties(QWidget *, Config &) override { return false; }
    bool create(Config &) override { return true; }
    bool stop(Config &) override { return true; }
    bool writeSystemFiles(Config &) override { return true; }

    int scan(QStringList &list) const override
    {
        list = QStringList{QStringLiteral("alpha"), QStringLiteral("beta")};
        return int(list.size());
    }

private:
    // Private, so outside code can end the object only through release().
    ~TestNetwork()
    {
        const QString path = qEnvironmentVariable("TESTNET_LOG");
        QFile log(path);
        // Appends, so several released objects leave one line each; without the variable nothing
        // is written.
        if (!path.isEmpty() && log.open(QIODevice::Append))
            log.write("released\n");
    }

    unsigned long refs = 1;
};

} // namespace

Q_EXPORT_INTERFACE()
{
    return new TestNetwork;
}
