#pragma once

// A copy of a prebuilt store shared by the tests of one suite: made before the suite's first
// test, dropped after its last. Each test's SetUp clears the rows it relies on.

#include <gtest/gtest.h>

#include "support/temp_database.h"

template <TTempDatabase::Store kStore, class Base = ::testing::Test>
class TSuiteDatabase : public Base {
protected:
    static void SetUpTestSuite() { db_ = new TTempDatabase(kStore); }
    static void TearDownTestSuite() {
        delete db_;
        db_ = nullptr;
    }
    static TFbConnection& C() { return db_->Connection(); }

    static inline TTempDatabase* db_ = nullptr;
};
