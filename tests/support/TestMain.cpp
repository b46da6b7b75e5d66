// The tests' main: a Qt application object on the main thread, which is the
// GUI thread of the code under test (response timer, synchronised calls).
#include <gtest/gtest.h>

#ifdef ZELVANOR_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifdef ZELVANOR_TEST_WIDGETS
    // Window tests run offscreen, also when ctest lists them (no display).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
