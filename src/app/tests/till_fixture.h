#pragma once

// A workstation as the program builds it (data module, shell, main window), logged in through
// the real login dialog, for tests that sell through the windows. Modal windows are acted on
// from a timer (WhenModalShows), as a person at the counter would once they appear.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/app_session.h"
#include "app/till_root.h"
#include "app/ui/login_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/till_program.h"
#include "core/password_hash.h"
#include "data/data_module.h"
#include "modal_waiter.h"
#include "orders/ui/order_window.h"
#include "payments/ui/take_payment_window.h"
#include "store_fixture.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"

// Chooses the method, types the amount into the paid field and presses OK.
inline void PayWith(TfrmTakePayment& frm, const QString& method, const QString& amount) {
    QAbstractButton* b = frm.MethodButton(method);
    ASSERT_NE(b, nullptr) << method.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
    frm.edtPaid->clear();
    QTest::keyClicks(frm.edtPaid, amount);
    QTest::mouseClick(frm.btnOK, Qt::LeftButton);
}

// Prompts that run a hook before the next number is asked (a person who pauses at that
// question while another workstation goes ahead), then answer from the script.
class THookedPrompts : public IPrompts {
public:
    TScriptedPrompts script;
    std::function<void()> beforeNextNumber;

    TModalResult ShowMessageDialog(const QString& t, TMsgDlgType k, TMsgDlgButtons b) override {
        return script.ShowMessageDialog(t, k, b);
    }
    std::optional<QString> AskText(const QString& c, const QString& p, const QString& i,
                                   bool pw) override {
        return script.AskText(c, p, i, pw);
    }
    std::optional<double> AskNumber(const QString& c, const QString& p, double i) override {
        if (auto hook = std::exchange(beforeNextNumber, {})) hook();
        return script.AskNumber(c, p, i);
    }
    std::optional<int> AskChoice(const QString& c, const QString& p, const QStringList& items,
                                 int cur) override {
        return script.AskChoice(c, p, items, cur);
    }
    std::optional<QString> AskFileName(const QString& c, const QString& f, bool s) override {
        return script.AskFileName(c, f, s);
    }
    void OpenUrl(const QString& url) override { script.OpenUrl(url); }
};

// The connection string the broker hands out for a database.
inline QString ConnectionStringOf(const TDbParams& p) {
    return QStringLiteral("%1;%2;%3;%4;%5")
        .arg(p.database, p.host, p.port ? QString::number(p.port) : QString(), p.user, p.password);
}

// Writes the device registry of a workstation's data folder (folder ends with "/"), readable
// and writable by its owner only, as the program requires.
inline void WriteDeviceRegistry(const QString& folder, const QByteArray& text) {
    QFile f(folder + QStringLiteral("devices.conf"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
}

// Sets the password of "admin" (stored hashed).
inline void SetAdminPassword(TFbConnection& co, const QString& password) {
    TQuery q(co, "update Worker set pwd=:pwd where login='admin'");
    q.SetParam("pwd", HashWorkerPassword(password));
    q.ExecSQL();
}

// One workstation program, built as main builds it. Its settings file keeps the close of an
// order to the payment window (no bill questions) unless the test passes other [Main] lines.
struct TTill {
    static constexpr const char* kPassword = "s3cret!";

    QTemporaryDir dir;
    THookedPrompts hooked;
    TScriptedPrompts& scripted = hooked.script;
    TFakeClock& clock;
    std::unique_ptr<TTillProgram> program;
    TfrmMain* window = nullptr;

    // Who logs in (with kPassword).
    QString user = QStringLiteral("admin");
    // Runs while the start's login dialog shows, before the password is typed.
    std::function<void()> atLoginDialog;
    // The store's card key the broker hands out with the connection (none when empty).
    QByteArray cardKey;

    explicit TTill(TFakeClock& c) : clock(c) {}

    TTillRoot& Root() { return program->Root(); }
    TAppSession& Session() { return program->Root().Session(); }
    // The order window's workflow once the order screen has been shown.
    TOrderEntry* Entry() {
        TSelling* s = Root().SellingIfMade();
        return s ? &s->entry : nullptr;
    }

    // Starts the program on the database and logs "admin" in through the login dialog. False
    // (with the reason added as a test failure) when no worker got logged in.
    bool Start(const QString& connectionString, const QString& mainLines = {}) {
        QFile cfg(dir.path() + QStringLiteral("/default.cfg"));
        if (!cfg.open(QIODevice::WriteOnly)) return false;
        cfg.write(("[Main]\nAskForPrintBillAfterCloseOrder=0\nShowOrderTypeButton=0\n" + mainLines +
                   "\n[Welcome]\nDontShow=1\n[Database]\nAlt_db=STORE-1\n"
                   "[frmLogin]\nLastUserName=" +
                   user + "\n")
                      .toUtf8());
        cfg.close();
        program = std::make_unique<TTillProgram>(hooked, clock, TTillPaths{dir.path() + u'/', {}});
        window = &program->Window();
        AnswerEveryCertificate(Root().DM(), connectionString, cardKey);
        const auto waiting = WhenModalShows<TfrmLogin>([this](TfrmLogin& dlg) {
            if (atLoginDialog) atLoginDialog();
            QTest::keyClicks(dlg.edtPassword, QString::fromLatin1(kPassword));
            QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
        });
        const bool started = program->Start();
        StopWaiting(waiting);
        EXPECT_TRUE(started) << scripted.Messages().join(u'|').toStdString();
        if (!started) return false;
        window->show();
        return true;
    }

    // The order window, when it is the screen shown.
    TfrmOrder* Order() const { return qobject_cast<TfrmOrder*>(window->CurrentScreen()); }

    // A barcode typed into the code field (taken without Enter at its full length).
    void TypeBarcode(const QString& barcode) { QTest::keyClicks(Order()->edtCode, barcode); }
    // A code typed into the code field and Enter.
    void EnterCode(const QString& code) {
        QTest::keyClicks(Order()->edtCode, code);
        QTest::keyClick(Order()->edtCode, Qt::Key_Return);
    }

    // "Close Order", with payWindow run on the payment window when it shows.
    void CloseOrder(std::function<void(TfrmTakePayment&)> payWindow) {
        const auto waiting = WhenModalShows<TfrmTakePayment>(std::move(payWindow));
        window->Execute(QStringLiteral("actCloseOrder"));
        StopWaiting(waiting);
    }
};

// Rows of the store, read on a connection of the test's own.
struct TStoreRows {
    TFbConnection& co;

    int Int(const QString& sql, int id) {
        TQuery q(co, sql);
        q.SetParam("id", id);
        q.Open();
        return q.IsEmpty() ? -1 : q.Field(0).AsInteger();
    }
    double Number(const QString& sql, int id) {
        TQuery q(co, sql);
        q.SetParam("id", id);
        q.Open();
        return q.IsEmpty() ? -1 : q.Field(0).AsFloat();
    }
    int NewestOrder() {
        TQuery q(co, "select max(orderid) from SOrder");
        q.Open();
        return q.Field(0).AsInteger();
    }
    // A plain item (not tracked in stock).
    int AddItem(const QString& name, const QString& code, const QString& barcode, double price) {
        TQuery q(co,
                 "insert into Item (name, code, barcode, price, isstockitem) values (:name, :code, "
                 ":barcode, :price, '0') returning itemid");
        q.SetParam("name", name);
        q.SetParam("code", code);
        q.SetParam("barcode", barcode.isEmpty() ? QVariant() : QVariant(barcode));
        q.SetParam("price", price);
        q.ExecSQL();
        return q.Field(0).AsInteger();
    }
};
