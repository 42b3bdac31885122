/*
 * Provokes one known message in each library area and checks the logging category it arrives
 * under, then repeats the action with a filter rule set and expects silence. A table pairs each
 * category with its rule, a piece of the message and a function that causes it. While a recording
 * object lives, it replaces Qt's message handler, so each of the two runs gets a record of its
 * own.
 */
#include <oz/ozcolorselector.h>
#include <oz/ozdblistview.h>
#include <oz/ozdoclnk.h>
#include <oz/ozfilemanager.h>
#include <oz/ozmisc.h>
#include <qpe/config.h>

#ifdef OZ_TEST_MORVIK
#include <morviksetbase.h>
#endif

#include "environment.h"

#include <QList>
#include <QLoggingCategory>
#include <QWidget>

#include <functional>
#include <string>

namespace {

struct Message
{
    QString category;
    QString text;
};

// Records the category and text of every message written while it lives.
class CategoryLog
{
public:
    // The handler and the target list are shared by the whole process, so only one recorder may
    // live at a time; a second one would take over the pointer and clear it when it ends.
    CategoryLog() : m_previous(qInstallMessageHandler(capture)) { s_messages = &m_messages; }
    ~CategoryLog()
    {
        // The old handler comes back before the pointer is cleared, so capture() is not called
        // with a null list.
        qInstallMessageHandler(m_previous);
        s_messages = nullptr;
    }
    // A copy would put the old handler back a second time and clear the pointer under the
    // remaining recorder.
    CategoryLog(const CategoryLog &) = delete;
    CategoryLog &operator=(const CategoryLog &) = delete;

    // The categories of the messages that hold text, blank-separated.
    std::string categoriesOf(const QString &text) const
    {
        QStringList categories;
        for (const Message &message : m_messages) {
            if (message.text.contains(text))
                categories.append(message.category);
        }
        // A message written twice gives its category twice, such as "qpe qpe", so comparing with a
        // single name also checks that it came exactly once.
        return categories.join(QLatin1Char(' ')).toStdString();
    }

private:
    // Qt takes a plain function pointer as handler, hence a static function that finds its list
    // through a static pointer.
    static void capture(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        s_messages->append({QString::fromLatin1(context.category), text});
    }

    static inline QList<Message> *s_messages = nullptr;
    QList<Message> m_messages;
    QtMessageHandler m_previous;
};

class LoggingTest : public OzTest::Environment
{
protected:
    void TearDown() override
    {
        // Filter rules hold for the whole process, so they are dropped here whatever state the
        // test ended in.
        QLoggingCategory::setFilterRules(QString());
        OzTest::Environment::TearDown();
    }
};

// The function gets the test's root folder and runs twice for each case, so it must be able to
// cause the same message again.
struct Case
{
    const char *category;
    const char *rule;
    const char *text;
    std::function<void(const QString &root)> provoke;
};

// Each rule turns off the level its message is written at, debug or warning. The widgets are
// created inside the functions because this table is built before main() runs, when no application
// object exists yet.
const Case cases[] = {
    {"oz.services", "oz.services.debug=false", "OzMisc::setListColumnsWidth() doesn't accept QWidget",
     [](const QString &) {
         QWidget plain;
         Config config(QStringLiteral("columns"));
         config.setGroup(QStringLiteral("List"));
         OzMisc::setListColumnsWidth(&plain, {{0, QString(), 40}}, config);
     }},
    {"oz.files", "oz.files.debug=false", "open failed: ",
     [](const QString &root) {
         // A file where the document's folder should be, so the save cannot open its ".new".
         QFile blocker(root + QLatin1String("/blocker"));
         // Opening for writing succeeds on the second run too, as it just empties the existing
         // file.
         ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         OzDocLnk link;
         link.setFile(blocker.fileName() + QLatin1String("/doc.txt"));
         EXPECT_FALSE(OzFileManager().saveFile(link, QByteArray("text")));
     }},
    {"oz.pim", "oz.pim.debug=false", "[OzDbListView::itemText] unexpected NULL",
     [](const QString &) { EXPECT_TRUE(OzDbListView().itemText(1, 0).isNull()); }},
    {"oz.image", "oz.image.debug=false", "GOD",
     [](const QString &) { OzColorSelector(false).setCurrentColorTransparent(); }},
    {"qpe", "qpe.warning=false", "Config: no group selected when writing \"key\"",
     [](const QString &) { Config(QStringLiteral("nogroup")).writeEntry(QStringLiteral("key"), QStringLiteral("v")); }},
#ifdef OZ_TEST_MORVIK
    {"morvik", "morvik.warning=false", "MorvikSetBase::add_keymap(): Not implemented yet!",
     [](const QString &) { MorvikSetBase().add_keymap(); }},
#endif
};

TEST_F(LoggingTest, EachAreaWritesThroughItsCategoryWhichRulesSilence)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.category);
        const QString text = QString::fromLatin1(c.text);
        {
            // The recorder covers only this block, so the filtered run below starts with an empty
            // list.
            CategoryLog log;
            c.provoke(root());
            EXPECT_EQ(log.categoriesOf(text), c.category);
        }
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rule));
        {
            CategoryLog log;
            c.provoke(root());
            EXPECT_EQ(log.categoriesOf(text), "");
        }
        // The next case begins with an unfiltered run, so the rule must not last beyond its own
        // case.
        QLoggingCategory::setFilterRules(QString());
    }
}

} // namespace
