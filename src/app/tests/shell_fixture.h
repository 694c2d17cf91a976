#pragma once

// The whole program on a store of its own: the shell with its settings folder, the data module
// reaching the store through a broker stand-in, and helpers that act on modal windows once they
// show (their exec() blocks the test until then).

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app/app_shell.h"
#include "app/terminating_prompts.h"
#include "app/ui/login_dialog.h"
#include "app/ui/till_program.h"
#include "modal_waiter.h"
#include "store_fixture.h"

inline const QString kLoginSettings =
    QStringLiteral("[Database]\nAlt_db=STORE-1\n[frmLogin]\nLastUserName=admin\nShowMore=1\n");

inline void WhenLoginShows(std::function<void(TfrmLogin&)> action) {
    WhenModalShows<TfrmLogin>(std::move(action));
}

inline void TypeAndPressOK(TfrmLogin& dlg, const QString& password) {
    QTest::keyClicks(dlg.edtPassword, password);
    QTest::mouseClick(dlg.btnOK, Qt::LeftButton);
}

struct ShellFixture : StoreFixture {
    QTemporaryDir dir;
    TScriptedPrompts shellScripted;
    TTerminatingPrompts shellPrompts{shellScripted};
    TfrmDM shellDm{shellPrompts};

    void SetUp() override {
        StoreFixture::SetUp();
        AnswerEveryCertificate(shellDm, db.Path() + QStringLiteral(";;;SYSDBA;"));
        QFile cfg(dir.path() + QStringLiteral("/default.cfg"));
        ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
        cfg.write(("[Main]\n[Welcome]\nDontShow=1\n" + kLoginSettings).toUtf8());
    }

    // The program as main builds it, on this fixture's settings folder, prompts and store.
    std::unique_ptr<TTillProgram> MakeProgram() {
        auto program =
            std::make_unique<TTillProgram>(shellScripted, clock, TTillPaths{dir.path() + u'/', {}});
        AnswerEveryCertificate(program->Root().DM(), db.Path() + QStringLiteral(";;;SYSDBA;"));
        return program;
    }
};
