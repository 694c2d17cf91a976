/*
 * Connects mail to the till's main window: the constructor registers the "actEmailSender" command
 * and gives the cash sessions a callback for the daily upload, and both lead back into this
 * module. The sender screen is built only when OpenScreen calls the factory it is given. That
 * factory fills a context pointing at the root's services and at this module's single TMailSender,
 * so every sender screen shares one sender. The daily upload reads the settings, names and builds
 * the file, and then runs the upload dialog through the window.
 */
#include "mail/ui/mail_module.h"

#include "app/ui/main_window.h"
#include "mail/daily_upload.h"
#include "mail/ui/email_sender_window.h"
#include "mail/ui/upload_window.h"
#include "payments/cash_sessions.h"

TMailModule::TMailModule(TTillRoot& root, TfrmMain& window, TCashSessions& cash)
    : root_(root), window_(window), sender_(root.Co(), root.Clock()) {
    window_.RegisterCommand(QStringLiteral("actEmailSender"), [this] { actEmailSenderExecute(); });
    // The callback captures this, so it calls into the module for as long as the cash sessions
    // keep it.
    cash.SetDailyUpload([this](int zsiteId) { UploadDailySales(zsiteId); });
}

void TMailModule::actEmailSenderExecute() {
    // Checked here too: the command's key or a stale menu must not open the sender.
    if (!root_.Session().LoggedIn() || !root_.Session().isAdmin) {
        root_.Prompts().ShowError(QStringLiteral("Only an administrator can send e-mail."));
        return;
    }
    window_.OpenScreen(QStringLiteral("EmailSender"), QStringLiteral("Email Sender"), [this] {
        TfrmEmailSender::TContext c;
        c.co = &root_.Co();
        c.clock = &root_.Clock();
        c.prompts = &root_.Prompts();
        c.store = &root_.Settings();
        c.sender = &sender_;
        // The settings are read each time Send asks for them rather than copied here, so a
        // preference changed while the screen is open is used by the next send.
        c.settings = [this] {
            return MailSettingsOf(root_.Settings(), root_.Prefs(), root_.Program());
        };
        c.status = [this](const QString& text) { window_.ShowStatus(text); };
        return new TfrmEmailSender(std::move(c));
    });
}

void TMailModule::UploadDailySales(int zsiteId) {
    const TUploadSettings s = UploadSettingsOf(root_.Settings(), root_.Prefs(), root_.Program());
    if (s.host.isEmpty()) {
        root_.Prompts().ShowError(QStringLiteral(
            "The sales data was not uploaded: no upload server is set in the preferences."));
        return;
    }
    QString error;
    // When no name can be made, error holds the text that is shown, and no file is built or
    // uploaded.
    const auto name = DailySalesFileName(s.fileName, root_.Clock().Now(), &error);
    if (!name) {
        root_.Prompts().ShowError(error);
        return;
    }
    // The file is read before any network work, outside every transaction.
    const QByteArray file = BuildDailySalesCsv(root_.Co(), zsiteId, s.decimals, s.invQtyFormat);
    TfrmUploadReport dlg(root_.Prompts(), s, *name, file, &window_);
    window_.RunDialog(dlg);
}
