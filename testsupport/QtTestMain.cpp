// Tests that drive sockets, timers or controls need a Qt event loop; this main replaces the one of
// gtest_main for every test program that links testsupport_main.
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
