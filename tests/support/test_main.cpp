// Test entry: a QApplication (offscreen unless told otherwise) and private HOME/XDG folders.
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/test_env.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ferrolux_test::IsolateUserFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
