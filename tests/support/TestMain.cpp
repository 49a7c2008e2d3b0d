#include "tests/support/ScopedRuntimeFolder.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    // Widgets need a platform; tests never open a real window.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ScopedRuntimeFolder runtime;
    int result = 0;
    {
        QApplication app(argc, argv);
        runtime.Restore();
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
