#pragma once

#include <QString>
#include <functional>
#include <optional>

class IPrompts;
class TFbConnection;

// The hidden service commands of the configuration: order renumbering ("Service"), the next order
// number ("Service2") and the SQL console's execution. Who may reach them is decided by the
// command table (CommandKeyAllowed).
class TServiceCommands {
public:
    using StatusFn = std::function<void(const QString&)>;
    // backup: backs up the local files (without opening the folder); false (with *error, the
    // backup's own message) stops renumbering.
    using BackupFn = std::function<bool(QString* error)>;

    TServiceCommands(TFbConnection& connection, IPrompts& prompts, StatusFn status, BackupFn backup)
        : connection_(connection),
          prompts_(prompts),
          status_(std::move(status)),
          backup_(std::move(backup)) {}

    // "Service": the questions, a backup, then the renumbering. selectedOrderKey: the order
    // selected in the orders list when that list is visible. False when stopped or failed; a
    // failed backup shows its message and no order is touched.
    bool RenumberOrders(std::optional<int> selectedOrderKey);

    // "Service2": asks for the number of the next order; a confirmed number becomes the override
    // (0 = none). A text that is not a number is refused and the override stays.
    void AskNextOrderNumber(int& nextOrderNoOverride);

    // "Execute" of the SQL console: runs the whole text as a script.
    void ExecuteSql(const QString& script);

private:
    TFbConnection& connection_;
    IPrompts& prompts_;
    StatusFn status_;
    BackupFn backup_;
};
