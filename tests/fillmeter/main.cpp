#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Controls are widgets: they need an application object, and these tests need no
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
