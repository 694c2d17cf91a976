// Every command of the main window's table does something in the till as main assembles it: a
// command that no module binds stays a greyed entry that nobody can use.
#include <gtest/gtest.h>

#include <QSet>
#include <QTemporaryDir>

#include "app/commands.h"
#include "app/ui/main_window.h"
#include "app/ui/till_program.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"

namespace {
// Commands of parts of the program that do not exist yet: each gets its handler with its part,
// which takes it off this list.
const QSet<QString> kNotYet = {
    // inventory counts and units
    QString(Cmd::actPhysicalInventory),
    QString(Cmd::actInvCats),
    QString(Cmd::actInvUnits),
    // purchasing
    QString(Cmd::actPOrders),
    QString(Cmd::actRecVouchers),
    QString(Cmd::actRetVouchers),
    QString(Cmd::actVendors),
    // clients, mail
    QString(Cmd::actClients),
    QString(Cmd::actClientTypes),
    QString(Cmd::actEmailSender),
    // store sync
    QString(Cmd::mniStoreSync),
    // tasks and notes
    QString(Cmd::actNotes),
    QString(Cmd::actTasks),
    // tables
    QString(Cmd::actShowTables),
    QString(Cmd::actTablesPlan),
};
}  // namespace

TEST(AssembledTill, EveryCommandOfTheTableHasAHandler) {
    QTemporaryDir dir;
    TScriptedPrompts prompts;
    TFakeClock clock;
    TTillProgram program(prompts, clock, TTillPaths{dir.path() + u'/', {}});
    QStringList missing;
    for (const TCommandDef& d : CommandTable()) {
        const QString name = QString::fromLatin1(d.name);
        const bool bound = program.Window().HasHandler(name);
        if (!bound && !kNotYet.contains(name)) missing << name;
    }
    EXPECT_TRUE(missing.isEmpty())
        << "commands without a handler: " << missing.join(u", ").toStdString();
}
