#pragma once

#include <QPointer>

#include "app/till_root.h"
#include "mail/mail_sender.h"

class TfrmMain;
class TCashSessions;
class TfrmEmailSender;

// Mail and the daily sales upload in the till: "Email Sender..." opens the sender as a screen
// (administrators only), and "End of Day" with "Upload sales data on remote server" checked
// stores the day's sales file on the upload server.
class TMailModule : public ITillModule {
public:
    TMailModule(TTillRoot& root, TfrmMain& window, TCashSessions& cash);

    // The upload of a day just closed (the end of day calls it).
    void UploadDailySales(int zsiteId);

private:
    void actEmailSenderExecute();

    TTillRoot& root_;
    TfrmMain& window_;
    TMailSender sender_;
};
