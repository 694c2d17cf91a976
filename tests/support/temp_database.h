#pragma once

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <optional>

#include "data/fb_database.h"

// The Firebird server the test script started on loopback, from the environment:
//   TILLORA_TEST_SERVER           "127.0.0.1/PORT"
//   TILLORA_TEST_SERVER_USER      user (SYSDBA when empty)
//   TILLORA_TEST_SERVER_PASSWORD  its password
// nullopt when TILLORA_TEST_SERVER is not set: tests that need the server then skip.
// The database field is empty; TestServerDir() is where the server may create files.
std::optional<TDbParams> TestServerParams();
QString TestServerDir();  // TILLORA_TEST_SERVER_DIR

// A throwaway database: created in a fresh temporary folder (under $TILLORA_TEST_TMP when set)
// and opened; dropped and its folder removed on destruction. With server parameters it is
// created on that server, in TestServerDir().
class TTempDatabase {
public:
    TTempDatabase();
    explicit TTempDatabase(const TDbParams& server);

    // A complete store at the current schema version (with the demo shop when asked), copied
    // from a template that is built once per test process: much faster than building each time.
    // The administrator "admin" has the password kTestAdminPassword.
    enum class Store { Plain, Demo };
    explicit TTempDatabase(Store store);
    static constexpr const char* kTestAdminPassword = "admin-pw";
    ~TTempDatabase();
    TTempDatabase(const TTempDatabase&) = delete;
    TTempDatabase& operator=(const TTempDatabase&) = delete;

    TFbConnection& Connection() { return connection_; }
    // Parameters that open this database (for a second connection, a data module ...).
    const TDbParams& Params() const { return params_; }
    QString Path() const { return params_.database; }

    // A second, independent connection to the same database (another workstation).
    std::unique_ptr<TFbConnection> OpenAnother() const;

    // Runs a script with the script runner; a failing statement raises EDatabaseError.
    void RunScript(const QString& script);

private:
    void Create();
    std::unique_ptr<QTemporaryDir> dir_;
    TDbParams params_;
    TFbConnection connection_;
};
