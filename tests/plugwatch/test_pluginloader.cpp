/*
 * Checks the plug-in loader against the built module and against files it cannot load: what it
 * hands out on success, and that a failure leaves a null pointer and an error text. Interfaces it
 * hands out go straight into scope holders, so they are released even when a later check ends the
 * test.
 */
#include "plugwatchtest.h"

#include <qpe/pluginloader.h>

#include <gtest/gtest.h>

namespace {

TEST(PluginLoaderTest, HandsOutTheModulesInterfaces)
{
    PluginLoader loader(QStringLiteral(PLUGWATCH_MODULE));
    QUnknownInterface *iface = nullptr;
    ASSERT_EQ(loader.queryInterface(IID_TaskbarApplet, &iface), QS_OK) << qPrintable(loader.errorString());
    // Declared after the loader, so it is destroyed first and releases the interface while the
    // loader still exists.
    InterfaceRef<TaskbarAppletInterface> first(iface);
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_EQ(first->position(), 8);
    // The interface holds the only reference.
    EXPECT_EQ(first->addRef(), 1u);
    EXPECT_EQ(first->release(), 1u);

    ASSERT_EQ(loader.queryInterface(IID_QUnknown, &iface), QS_OK);
    InterfaceRef<QUnknownInterface> second(iface);
    // The second query to the loader must give an object of its own, not the first one again.
    EXPECT_NE(second.get(), static_cast<QUnknownInterface *>(first.get()));
}

TEST(PluginLoaderTest, UnknownInterfaceGivesNull)
{
    PluginLoader loader(QStringLiteral(PLUGWATCH_MODULE));
    QUnknownInterface *iface = nullptr;
    const QUuid otherId(0x87654321, 0x4321, 0x8765, 0xa9, 0xcb, 0xed, 0x0f, 0x21, 0x43, 0x65, 0x87);
    EXPECT_EQ(loader.queryInterface(otherId, &iface), QS_FALSE);
    EXPECT_EQ(iface, nullptr);
    EXPECT_FALSE(loader.errorString().isEmpty());
}

TEST(PluginLoaderTest, FailsOnFilesThatAreNoPlugins)
{
    for (const char *path : {NOT_A_PLUGIN, "/nonexistent/libnothing.so"}) {
        PluginLoader loader(QString::fromLatin1(path));
        EXPECT_FALSE(loader.load()) << path;
        EXPECT_FALSE(loader.isLoaded()) << path;
        EXPECT_FALSE(loader.errorString().isEmpty()) << path;
        QUnknownInterface *iface = nullptr;
        EXPECT_EQ(loader.queryInterface(IID_QUnknown, &iface), QS_FALSE) << path;
        EXPECT_EQ(iface, nullptr) << path;
    }
}

} // namespace
