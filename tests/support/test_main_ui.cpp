#include <gtest/gtest.h>

#include <QApplication>

#include "core/password_hash.h"
#include "data/db_service.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Worker passwords are hashed by many tests; at the interactive cost each takes a tenth of
    // a second or more. A hash carries its cost, so verification is the same code either way.
    SetWorkerPasswordHashCost(TPasswordHashCost::Minimal);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test may leave the engine finishing an attachment it killed: stop it before the
    // static objects go.
    ShutdownEngine();
    return result;
}
