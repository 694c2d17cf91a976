/*
 * Runs the hidden service commands against the store database, asking each question through the
 * prompts and reporting progress through the optional status callback. Renumbering asks three
 * questions, takes a backup and then rewrites order numbers in order-key order. The next-number
 * command only changes the caller's override. The SQL console runs a script and reports the
 * outcome. The two commands that touch the database catch its errors and show them instead of
 * letting them leave.
 */
#include "app/service_commands.h"

#include <QCoreApplication>

#include "core/prompts.h"
#include "data/fb_database.h"

bool TServiceCommands::RenumberOrders(std::optional<int> selectedOrderKey) {
    if (!prompts_.AskYesNo(QStringLiteral("Do you want to do order renumbering?"))) return false;
    // A start key of 0 takes every order whose key is 0 or more; the selected order's key starts
    // renumbering there, and earlier orders keep their numbers.
    int startKey = 0;
    if (selectedOrderKey && prompts_.AskYesNo(QStringLiteral(
                                "Do you want to start renumbering from currently selected order?")))
        startKey = *selectedOrderKey;
    const bool startWithOne =
        prompts_.AskYesNo(QStringLiteral("Do you want to start the first order number with 1?"));

    if (status_) status_(QStringLiteral("backup of database and configuration files... "));
    QString backupError;
    // Without a backup callback, renumbering goes ahead with no backup.
    if (backup_ && !backup_(&backupError)) {
        prompts_.ShowError(backupError.isEmpty() ? QStringLiteral("The backup failed.")
                                                 : backupError);
        return false;
    }

    try {
        TQuery rows(
            connection_,
            QStringLiteral("select * from sorder where orderid>=:orderid order by orderid"));
        rows.SetParam(QStringLiteral("orderid"), startKey);
        rows.Open();
        TQuery update(connection_,
                      QStringLiteral("update sorder set orderno=:orderno where orderid=:orderid"));
        // Without "start with 1", the first row keeps its own number and the rows after it
        // continue from it: stored numbers 5, 9, 10 become 5, 6, 7. With it they become 1, 2, 3.
        // Only rows whose number changes are written.
        std::optional<int> running;
        if (startWithOne) running = 1;
        for (; !rows.Eof(); rows.Next()) {
            const int own = rows.FieldByName(QStringLiteral("orderno")).AsInteger();
            if (running && *running != own) {
                update.SetParam(QStringLiteral("orderno"), *running);
                update.SetParam(QStringLiteral("orderid"),
                                rows.FieldByName(QStringLiteral("orderid")).AsInteger());
                update.ExecSQL();
            }
            const int number = running.value_or(own);
            if (status_) status_(QStringLiteral("checked order ") + QString::number(number));
            // Keeps the window repainting the status text while a long table is walked.
            QCoreApplication::processEvents();
            running = number + 1;
        }
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
        return false;
    }
    prompts_.ShowMessage(QStringLiteral("Done! Close the program and start it again."));
    return true;
}

void TServiceCommands::AskNextOrderNumber(int& nextOrderNoOverride) {
    const auto text = prompts_.AskText(QStringLiteral("Order number change"),
                                       QStringLiteral("Order number for next order"));
    // Cancel or a blank text leaves the override as it was.
    if (!text || text->trimmed().isEmpty()) return;
    bool ok = false;
    // The text is trimmed first, so " 42 " is taken as 42; an entered 0 sets the override to none.
    const int number = text->trimmed().toInt(&ok);
    if (!ok) {
        prompts_.ShowError(QStringLiteral("'%1' is not a valid integer value").arg(*text));
        return;
    }
    nextOrderNoOverride = number;
}

void TServiceCommands::ExecuteSql(const QString& script) {
    try {
        TScriptRunner(connection_).Run(script, true);
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(QStringLiteral("Error in code execution:\n") + e.Message());
        return;
    }
    prompts_.ShowMessage(QStringLiteral("Done!"));
}
