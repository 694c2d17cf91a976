/*
 * Drives the login dialog, the workers and shifts windows and the program's start through their
 * widgets, with QTest clicks and typing in place of a user. UiLogin tests build each window
 * directly over the StoreFixture's flow, session and prompts, plus a SettingsStore made from
 * kLoginSettings, then check widget state, the session and the recorded messages. UiShell tests
 * make the whole program instead, register a handler with WhenLoginShows before Start or a log
 * off, and check whether the shell asks to terminate. Handlers are registered before the action
 * that shows the dialog, since the dialog is run while the action is still in progress.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/sec_roles_flow.h"
#include "app/shifts_flow.h"
#include "app/ui/login_dialog.h"
#include "app/ui/main_window.h"
#include "app/ui/shifts_window.h"
#include "app/ui/workers_window.h"
#include "app/workers_flow.h"
#include "settings/settings_store.h"
#include "shell_fixture.h"
#include "widgets/touch_keyboard.h"

namespace {
// The tests below rely on this settings text remembering "admin" as the user name and "STORE-1"
// under Database/Alt_db.
const QString& kSettings = kLoginSettings;
}  // namespace

// Each test gets its own SettingsStore built from kSettings, so a certificate stored by one test
// is not seen by another.
struct UiLogin : StoreFixture {
    SettingsStore settings{kSettings};
};

TEST_F(UiLogin, NameAndPasswordLogIn) {
    // Start mode keeps the remembered name, which is why the name field already reads "admin" and
    // only the password is typed.
    TfrmLogin dlg(flow, settings, {}, TLoginMode::Start);
    dlg.show();
    EXPECT_EQ(dlg.edtUserName->text(), "admin");
    EXPECT_TRUE(dlg.MoreCollapsed());
    EXPECT_EQ(dlg.btnMore->text(), "More >>");
    EXPECT_EQ(dlg.edtPassword->echoMode(), QLineEdit::Password);
    // Acceptance is judged three ways: the dialog result, the session's workerLogin, and no prompt
    // having been shown.
    TypeAndPressOK(dlg, "s3cret!");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(session.workerLogin, "admin");
    EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join('|').toStdString();
}

TEST_F(UiLogin, WrongPasswordKeepsTheDialogOpenAndClearsThePassword) {
    TfrmLogin dlg(flow, settings, {}, TLoginMode::Start);
    dlg.show();
    // A refused password keeps the same dialog usable, so the second attempt below succeeds
    // without reopening it.
    TypeAndPressOK(dlg, "nope");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.edtPassword->text().isEmpty());
    EXPECT_TRUE(prompts.WasAsked("Password is incorrect!"));
    EXPECT_FALSE(session.LoggedIn());

    TypeAndPressOK(dlg, "s3cret!");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(UiLogin, PasswordOnlyHidesTheUserNameAndMoreFollowsTheName) {
    TLoginDialogOptions options;
    options.passwordOnly = true;
    // passwordOnly hides the name field and its label; the second dialog, with default options in
    // LogOff mode, keeps them but starts with the name empty.
    TfrmLogin dlg(flow, settings, options, TLoginMode::LogOff);
    dlg.show();
    EXPECT_TRUE(dlg.edtUserName->isHidden());
    EXPECT_TRUE(dlg.lblUserName->isHidden());

    TfrmLogin named(flow, settings, {}, TLoginMode::LogOff);
    named.show();
    // Log-off mode clears the user name; "More >>" is only for "admin" here.
    EXPECT_TRUE(named.edtUserName->text().isEmpty());
    EXPECT_TRUE(named.btnMore->isHidden());
    // "More >>" appears only once the typed name is "admin"; clicking it expands pnlMore and flips
    // its text to "More <<".
    QTest::keyClicks(named.edtUserName, "admin");
    EXPECT_FALSE(named.btnMore->isHidden());
    QTest::mouseClick(named.btnMore, Qt::LeftButton);
    EXPECT_FALSE(named.MoreCollapsed());
    EXPECT_EQ(named.btnMore->text(), "More <<");
    EXPECT_TRUE(named.pnlMore->isVisibleTo(&named));
}

// The certificate buys the database password at the broker: the "More" area takes a new one
// but never shows, nor lets anyone copy, the one stored; the typed password leaves no copy in
// the field.
TEST_F(UiLogin, StoredCertificateCanBeReplacedButNeverReadBack) {
    TfrmLogin dlg(flow, settings, {}, TLoginMode::Start);
    dlg.show();
    // The expanded More area shows the certificate field empty, and its displayed text holds no
    // "STORE", so the stored value is never placed in the field.
    QTest::mouseClick(dlg.btnMore, Qt::LeftButton);
    ASSERT_FALSE(dlg.MoreCollapsed());
    EXPECT_TRUE(dlg.edtCertificate->text().isEmpty());
    EXPECT_FALSE(dlg.edtCertificate->displayText().contains("STORE"));
    EXPECT_EQ(dlg.edtCertificate->echoMode(), QLineEdit::Password);  // no copying out either
    // An empty certificate field means the stored one is used; after acceptance the password field
    // is emptied and the setting still reads "STORE-1".
    TypeAndPressOK(dlg, "s3cret!");  // the stored certificate is used
    ASSERT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(dlg.edtPassword->text().isEmpty());
    EXPECT_EQ(settings.ReadString("Database", "Alt_db", {}), "STORE-1");

    // A wrong new one is refused by the broker and not stored; the right one replaces it.
    TfrmLogin again(flow, settings, {}, TLoginMode::Start);
    again.show();
    QTest::mouseClick(again.btnMore, Qt::LeftButton);
    // "STORE-2" is refused: the dialog is not accepted and the stored value is left as it was.
    QTest::keyClicks(again.edtCertificate, "STORE-2");
    TypeAndPressOK(again, "s3cret!");
    EXPECT_NE(again.result(), QDialog::Accepted);
    EXPECT_EQ(settings.ReadString("Database", "Alt_db", {}), "STORE-1");
    again.edtCertificate->clear();
    again.edtPassword->clear();  // a failed connect leaves the password for the next try
    // The blanks around " STORE-1 " do not cause a refusal, and after success the certificate
    // field is cleared as well.
    QTest::keyClicks(again.edtCertificate, " STORE-1 ");
    TypeAndPressOK(again, "s3cret!");
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_TRUE(again.edtCertificate->text().isEmpty());
}

// The whole program's start: a cancelled login ends it, and so does one after a log off.
using UiShell = ShellFixture;

TEST_F(UiShell, CancelledLoginEndsTheProgram) {
    // MakeProgram builds the complete program; the login handler is registered before Start
    // because Start is what shows the dialog.
    auto program = MakeProgram();
    TAppShell& shell = program->Root().Shell();
    bool shown = false;
    WhenLoginShows([&shown](TfrmLogin& dlg) {
        shown = true;
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    // Cancelling makes Start return false with no message: login not succeeded, terminate
    // requested and nobody logged in.
    EXPECT_FALSE(program->Start());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(shellScripted.Messages().isEmpty());
    EXPECT_FALSE(shell.LoginSucceeded());
    EXPECT_TRUE(shell.TerminateRequested());
    EXPECT_FALSE(program->Root().Session().LoggedIn());
}

TEST_F(UiShell, CancelledLoginAfterLogOffEndsTheProgram) {
    auto program = MakeProgram();
    TAppShell& shell = program->Root().Shell();
    TfrmMain& window = program->Window();
    const TAppSession& session = program->Root().Session();
    // Logging in as admin shows the workers, roles and Configuration commands, while mniSQLConsole
    // stays hidden even for admin.
    WhenLoginShows([](TfrmLogin& dlg) { TypeAndPressOK(dlg, "s3cret!"); });
    ASSERT_TRUE(program->Start()) << shellScripted.Messages().join(u'|').toStdString();
    EXPECT_FALSE(shell.TerminateRequested());
    EXPECT_TRUE(session.isAdmin);
    EXPECT_TRUE(window.Action("actShowWorkers")->isVisible());
    EXPECT_TRUE(window.Action("actSecRoles")->isVisible());
    EXPECT_TRUE(window.Menu(TMenu::Configuration)->menuAction()->isVisible());
    EXPECT_FALSE(window.Action("mniSQLConsole")->isVisible());  // a key, never an entry

    // This handler answers the login that actLogOff shows; cancelling it requests terminate and
    // hides the admin commands again.
    WhenLoginShows([](TfrmLogin& dlg) {
        EXPECT_TRUE(dlg.edtUserName->text().isEmpty());  // log-off mode clears the name
        QTest::mouseClick(dlg.btnCancel, Qt::LeftButton);
    });
    window.Action("actLogOff")->trigger();
    EXPECT_TRUE(shell.TerminateRequested());
    EXPECT_FALSE(session.LoggedIn());
    EXPECT_FALSE(window.Action("actShowWorkers")->isVisible());
    EXPECT_FALSE(window.Menu(TMenu::Configuration)->menuAction()->isVisible());
}

TEST_F(UiLogin, WorkersWindowFiltersLoginKeysAndHidesAdminFields) {
    // A clerk session without permissions: the administrator box is hidden, and the grid lists two
    // workers, the clerk and the one already in the store.
    const int clerk = AddWorker("clerk", {});
    TAppSession plain;
    plain.workerId = clerk;
    TWorkersFlow flowOfClerk(co(), prompts, plain);
    TSecRolesFlow roles(co(), prompts);
    TfrmWorkers dlg(flowOfClerk, roles, {});
    dlg.show();
    EXPECT_TRUE(dlg.chkIsAdmin->isHidden());
    EXPECT_EQ(dlg.grdWorkers->rowCount(), 2);

    QTest::mouseClick(dlg.btnAdd, Qt::LeftButton);
    QTest::keyClicks(dlg.edtFName, "Nina");
    // The login field drops characters as they are typed: the space, '@' and '/' go while letters,
    // digits, '_', '.' and '-' stay, so "ni na@x_1.-/" becomes "ninax_1.-"; Backspace then removes
    // the last kept character.
    QTest::keyClicks(dlg.edtLogin, "ni na@x_1.-/");
    EXPECT_EQ(dlg.edtLogin->text(), "ninax_1.-");
    QTest::keyClick(dlg.edtLogin, Qt::Key_Backspace);
    EXPECT_EQ(dlg.edtLogin->text(), "ninax_1.");
    QTest::keyClicks(dlg.edtPassword, "n1na-pw");
    // Saving adds a third row and leaves the new worker's row current.
    QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
    EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join('|').toStdString();
    EXPECT_EQ(dlg.grdWorkers->rowCount(), 3);
    EXPECT_EQ(dlg.grdWorkers->item(dlg.grdWorkers->currentRow(), 0)->text(), "ninax_1.");
}

// A non-administrator who may give roles sees the administrator box but cannot tick it, and
// cannot type an administrator's login or password.
TEST_F(UiLogin, WorkersWindowKeepsAdministratorsToAdministrators) {
    const int clerk = AddWorker("clerk", {});
    TAppSession manager;
    manager.workerId = clerk;
    // With both permissions but no admin flag, the box is visible yet disabled on every row, and
    // login and password are disabled only on the "admin" row; each row is saved unchanged, so no
    // message is expected.
    manager.permissions[permCreateWorkers] = true;
    manager.permissions[permSetAdmin] = true;
    TWorkersFlow flow(co(), prompts, manager);
    TSecRolesFlow roles(co(), prompts);
    TfrmWorkers dlg(flow, roles, {});
    dlg.show();
    EXPECT_FALSE(dlg.chkIsAdmin->isHidden());
    for (int row = 0; row < dlg.grdWorkers->rowCount(); ++row) {
        const bool isAdmin = dlg.grdWorkers->item(row, 0)->text() == "admin";
        SCOPED_TRACE(dlg.grdWorkers->item(row, 0)->text().toStdString());
        dlg.grdWorkers->selectRow(row);
        QTest::mouseClick(dlg.btnEdit, Qt::LeftButton);
        EXPECT_TRUE(dlg.edtFName->isEnabled());
        EXPECT_FALSE(dlg.chkIsAdmin->isEnabled());
        EXPECT_EQ(dlg.edtPassword->isEnabled(), !isAdmin);
        EXPECT_EQ(dlg.edtLogin->isEnabled(), !isAdmin);
        QTest::mouseClick(dlg.btnSave, Qt::LeftButton);
    }
    EXPECT_TRUE(prompts.Messages().isEmpty()) << prompts.Messages().join('|').toStdString();
}

TEST_F(UiLogin, ShiftsWindowRefusesASecondClockIn) {
    session.workerId = AddWorker("clerk", {});
    session.workerLogin = "clerk";
    TShiftsFlow shifts(co(), prompts, session, clock, true);
    TfrmShifts dlg(shifts, settings);
    dlg.show();
    // Clocking in twice adds only one row and shows the refusal; clocking out fills column 2 of
    // that row.
    EXPECT_TRUE(dlg.grdWorkers->isHidden());  // only the own shifts
    QTest::mouseClick(dlg.btnClockIn, Qt::LeftButton);
    EXPECT_EQ(dlg.grdShifts->rowCount(), 1);
    EXPECT_TRUE(prompts.Messages().isEmpty());
    QTest::mouseClick(dlg.btnClockIn, Qt::LeftButton);
    EXPECT_EQ(dlg.grdShifts->rowCount(), 1);
    EXPECT_TRUE(
        prompts.WasAsked("Cannot Clock In because the worker already has started a shift."));
    QTest::mouseClick(dlg.btnClockOut, Qt::LeftButton);
    EXPECT_FALSE(dlg.grdShifts->item(0, 2)->text().isEmpty());
}

// With a touch screen, touching a field opens the on-screen keyboard for it; its keys type into
// that field and its Enter logs in as the OK button does. Without one, no keyboard is made.
TEST_F(UiLogin, TouchScreenOpensTheKeyboardForTheTouchedField) {
    TfrmLogin plain(flow, settings, {}, TLoginMode::Start);
    // Without useTouchScreen no keyboard object is made at all.
    EXPECT_EQ(plain.keyboard, nullptr);

    TLoginDialogOptions options;
    options.useTouchScreen = true;
    TfrmLogin dlg(flow, settings, options, TLoginMode::LogOff);
    dlg.show();
    ASSERT_NE(dlg.keyboard, nullptr);
    EXPECT_FALSE(dlg.keyboard->isVisible());

    // Clicking a field shows the keyboard and makes that field its target, so its keys type there.
    QTest::mouseClick(dlg.edtUserName, Qt::LeftButton);
    ASSERT_TRUE(dlg.keyboard->isVisible());
    EXPECT_EQ(dlg.keyboard->Target(), dlg.edtUserName);
    for (const char* key : {"a", "d", "m", "i", "n"})
        QTest::mouseClick(dlg.keyboard->Key(QString::fromLatin1(key)), Qt::LeftButton);
    EXPECT_EQ(dlg.edtUserName->text(), "admin");

    QTest::mouseClick(dlg.edtPassword, Qt::LeftButton);
    EXPECT_EQ(dlg.keyboard->Target(), dlg.edtPassword);
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("s")), Qt::LeftButton);
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("3")), Qt::LeftButton);
    for (const char* key : {"c", "r", "e", "t"})
        QTest::mouseClick(dlg.keyboard->Key(QString::fromLatin1(key)), Qt::LeftButton);
    // Shift and then "x" add one character that Bksp removes, leaving "s3cret"; "!" is typed with
    // real keys, and the keyboard's Enter accepts the dialog and hides the keyboard.
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("Shift")), Qt::LeftButton);
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("x")), Qt::LeftButton);
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("Bksp")), Qt::LeftButton);
    EXPECT_EQ(dlg.edtPassword->text(), "s3cret");
    QTest::keyClicks(dlg.edtPassword, "!");
    QTest::mouseClick(dlg.keyboard->Key(QStringLiteral("Enter")), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(session.workerLogin, "admin");
    EXPECT_FALSE(dlg.keyboard->isVisible());
}

// On a first start no name is remembered: the cursor waits in the user name, not the password.
TEST_F(UiLogin, AnEmptyUserNameTakesTheCursor) {
    // These settings hold only the certificate, so no name is remembered; the dialog is made the
    // active window before the focus is checked.
    SettingsStore fresh{QStringLiteral("[Database]\nAlt_db=STORE-1\n")};
    TfrmLogin dlg(flow, fresh, {}, TLoginMode::Start);
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    EXPECT_TRUE(dlg.edtUserName->text().isEmpty());
    EXPECT_EQ(dlg.focusWidget(), dlg.edtUserName);
}
