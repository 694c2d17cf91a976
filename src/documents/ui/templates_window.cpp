/*
 * Builds the template editor: a type combo box above a table screen over Template rows filtered by
 * templatetype. Changing the combo rebinds the query parameter and reopens the table, so the grid
 * holds only templates of the chosen type. New rows take the current index as their type. Invoice
 * and quote templates start with the default invoice body.
 */
#include "documents/ui/templates_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/messages.h"
#include "documents/bill_printing.h"
#include "widgets/table_screen.h"

TfrmTemplates::TfrmTemplates(TFbConnection& connection, SettingsStore& settings, IPrompts& prompts,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("frmTemplates"));
    auto* layout = new QVBoxLayout(this);
    auto* typeRow = new QHBoxLayout;
    typeRow->addWidget(new QLabel(QStringLiteral("Templates of type:")));
    cbxType = new QComboBox(this);
    cbxType->setObjectName(QStringLiteral("cbxType"));
    // The combo index is stored directly as templatetype, so the order of TemplateTypeNames must
    // match those numbers.
    cbxType->addItems(TemplateTypeNames());
    cbxType->setMinimumHeight(44);
    typeRow->addWidget(cbxType, 1);
    layout->addLayout(typeRow);

    auto editor = std::make_unique<TTableEditor>(
        connection, QStringLiteral("Template"), QStringLiteral("templateid"),
        QStringLiteral(
            "select * from Template where templatetype=:templatetype order by templateid"),
        QList<TTableEditor::Column>{{QStringLiteral("templateid"), QStringLiteral("Number"), true},
                                    {QStringLiteral("name"), QStringLiteral("Name")},
                                    {QStringLiteral("body"), QString()},
                                    {QStringLiteral("templatetype"), QString(), true}});
    // Opens on type 0, matching the combo's first item, which is selected after the items are
    // added.
    editor->SetOpenParam(QStringLiteral("templatetype"), 0);
    editor->newRowDefaults = [this](QVariantMap& row) {
        // The type comes from the combo at the moment the row is created, not from the open
        // parameter.
        row.insert(QStringLiteral("templatetype"), cbxType->currentIndex());
        if (cbxType->currentIndex() == kTemplateInvoice ||
            cbxType->currentIndex() == kTemplateQuote)
            row.insert(QStringLiteral("body"), DefaultInvoiceTemplate());
    };
    TfrmTableScreen::Options options;
    options.title = QStringLiteral("Templates");
    options.layoutSection = QStringLiteral("Templates");
    options.deleteQuestion = [](const TTableEditor&, int) {
        return QStringLiteral("Are you sure you want to delete this template?");
    };
    TFieldSpec name{
        QStringLiteral("name"), QStringLiteral("Name:"), TFieldSpec::Kind::Text, {}, 255, {}};
    TFieldSpec body{
        QStringLiteral("body"), QStringLiteral("Template:"), TFieldSpec::Kind::Memo, {}, 0, {}};
    scrTemplates =
        new TfrmTableScreen(std::move(editor), {name, body}, options, settings, prompts, this);
    layout->addWidget(scrTemplates, 1);
    // currentIndexChanged passes the new index, which becomes the filter value before the table is
    // reopened.
    connect(cbxType, &QComboBox::currentIndexChanged, this, [this](int type) {
        scrTemplates->Editor().SetOpenParam(QStringLiteral("templatetype"), type);
        scrTemplates->Reopen();
    });
}
