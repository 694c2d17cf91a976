/*
 * Builds the first-start dialog in code: a wrapped message, a "Don't show this message again."
 * checkbox, and "OK" and "Help" buttons. Each toggle of the checkbox is passed at once to the
 * callback the owner supplies, so the choice is stored even when the dialog is cancelled. OK
 * accepts the dialog, and Help opens the help topic through the prompts interface.
 */
#include "app/ui/welcome_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/web_addresses.h"
#include "core/prompts.h"

TfrmWelcome::TfrmWelcome(IPrompts& prompts, std::function<void(bool)> dontShowChanged,
                         QWidget* parent)
    : QDialog(parent), prompts_(prompts) {
    // Fixed object names let code look these widgets up with findChild.
    setObjectName(QStringLiteral("frmWelcome"));
    setWindowTitle(QStringLiteral("Welcome to Tillora"));
    auto* layout = new QVBoxLayout(this);
    auto* text =
        new QLabel(QStringLiteral("Welcome!\n\nTo log in for the first time use the user name "
                                  "\"admin\" and the password you were given when the store's "
                                  "database was created.\n\nThe administrator must change this "
                                  "password before the shop starts selling."),
                   this);
    text->setWordWrap(true);
    // A minimum width keeps the wrapped text from collapsing into a narrow column.
    text->setMinimumWidth(440);
    layout->addWidget(text);

    chkDontShow = new QCheckBox(QStringLiteral("Don't show this message again."), this);
    layout->addWidget(chkDontShow);
    // The callback is moved into the lambda, and an empty std::function is skipped, so a caller
    // may pass none.
    connect(chkDontShow, &QCheckBox::toggled, this, [cb = std::move(dontShowChanged)](bool on) {
        if (cb) cb(on);
    });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    // As the default button, OK is pressed by Enter.
    btnOK->setDefault(true);
    btnHelp = new QPushButton(QStringLiteral("Help"), this);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    buttons->addWidget(btnOK);
    buttons->addWidget(btnHelp);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnHelp, &QPushButton::clicked, this, &TfrmWelcome::btnHelpClick);
}

void TfrmWelcome::btnHelpClick() {
    // HelpTopic appends the topic and ".html" to the help base address; the address is opened
    // through IPrompts rather than directly.
    prompts_.OpenUrl(web_addresses::HelpTopic(QStringLiteral("msgfirststart")));
}
