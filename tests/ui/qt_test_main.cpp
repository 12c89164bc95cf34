// GoogleTest inside a QApplication, so widget suites can build windows (offscreen in ctest).
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/look.hpp"

int main(int argc, char** argv) {
    // Test discovery runs the program outside ctest's environment, with no display either.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    zelmoro::ui::apply_application_look();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
