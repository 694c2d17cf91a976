/*
 * Builds the import dialog and the small dialogs and entry points around it. TfrmDataImport shows
 * one check box per offered column, a titles option and a separator choice. Import gathers the
 * checked names in their offered order, reads the chosen file and picks a separator, then runs
 * TDataImport::Check. When the check is not clean, TfrmImportProblems decides whether the good
 * rows go on to Insert, which adds them in one step and sets imported_. RunDataImport reports
 * whether anything was added, and RunItemExport writes the item export through WriteExportFile.
 */
#include "dataimport/ui/data_import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/prompts.h"
#include "dataimport/export_file.h"
#include "widgets/guarded_command.h"

TfrmDataImport::TfrmDataImport(TFbConnection& co, IPrompts& prompts, TImportTable table,
                               QList<TImportColumn> columns, TImportRules rules, QWidget* parent)
    : QDialog(parent),
      co_(co),
      prompts_(prompts),
      table_(table),
      columns_(std::move(columns)),
      rules_(rules) {
    setObjectName(QStringLiteral("frmDataImport"));
    setWindowTitle(QStringLiteral("Data Import"));
    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(QStringLiteral("Columns of the file, in their order"), this);
    auto* cols = new QVBoxLayout(group);
    // columnBoxes is filled in the order of columns_, so btnImportClick can pair box i with column
    // i.
    for (const TImportColumn& c : std::as_const(columns_)) {
        auto* box = new QCheckBox(c.Title(), group);
        box->setObjectName(QStringLiteral("cbx_") + c.Name());
        box->setChecked(c.checked);
        cols->addWidget(box);
        columnBoxes << box;
    }
    layout->addWidget(group);
    cbxTitles = new QCheckBox(QStringLiteral("The first line holds column titles"), this);
    cbxTitles->setObjectName(QStringLiteral("cbxTitles"));
    layout->addWidget(cbxTitles);
    auto* sepRow = new QHBoxLayout;
    sepRow->addWidget(new QLabel(QStringLiteral("Separator:"), this));
    cbxSeparator = new QComboBox(this);
    cbxSeparator->setObjectName(QStringLiteral("cbxSeparator"));
    cbxSeparator->addItems({QStringLiteral("As the file shows"), QStringLiteral("Comma"),
                            QStringLiteral("Semicolon"), QStringLiteral("Tab")});
    sepRow->addWidget(cbxSeparator, 1);
    layout->addLayout(sepRow);
    auto* buttons = new QDialogButtonBox(this);
    btnImport = buttons->addButton(QStringLiteral("Import"), QDialogButtonBox::AcceptRole);
    btnImport->setObjectName(QStringLiteral("btnImport"));
    btnImport->setDefault(true);
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnHelp = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    layout->addWidget(buttons);
    // Removes any link from the button box to the dialog, so an Import press reaches the dialog
    // only through btnImportClick, and Help never closes it.
    disconnect(buttons, nullptr, this, nullptr);
    connect(btnImport, &QPushButton::clicked, this,
            [this] { RunGuarded(prompts_, [this] { btnImportClick(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        prompts_.ShowMessage(QStringLiteral(
            "Check the columns the file holds, in the order they stand on each line, and press "
            "Import to choose the file. Every line is checked first: lines that cannot be "
            "imported are listed with their numbers, and nothing is added unless you import the "
            "rest."));
    });
}

void TfrmDataImport::btnImportClick() {
    QStringList chosen;
    // Keeps the offered order, which must be the order of the fields on each line of the file.
    for (qsizetype i = 0; i < columns_.size(); ++i)
        if (columnBoxes[i]->isChecked()) chosen << columns_[i].Name();
    if (chosen.isEmpty()) {
        prompts_.ShowError(QStringLiteral("Check at least one column."));
        return;
    }
    const auto path = prompts_.AskFileName(
        QStringLiteral("Data Import"),
        QStringLiteral("CSV (Comma delimited) (*.csv);;CSV (Semicolon delimited) (*.csv);;Text "
                       "(Tab delimited) (*.txt);;All files (*)"),
        false);
    // A cancelled file dialog or an empty name ends here with nothing read.
    if (!path || path->isEmpty()) return;
    QFile f(*path);
    if (!f.open(QIODevice::ReadOnly)) {
        prompts_.ShowError(QStringLiteral("%1 cannot be read: %2").arg(*path, f.errorString()));
        return;
    }
    const QByteArray data = f.readAll();
    // The guess stands only when the first choice is selected and the file does not end in .txt.
    // For example, "list.TXT" with that choice is read as tab-separated, and choices 1 to 3 always
    // override the guess.
    TSeparator separator = GuessSeparator(data);
    switch (cbxSeparator->currentIndex()) {
        case 1:
            separator = TSeparator::Comma;
            break;
        case 2:
            separator = TSeparator::Semicolon;
            break;
        case 3:
            separator = TSeparator::Tab;
            break;
        default:
            if (QFileInfo(*path).suffix().compare(u"txt", Qt::CaseInsensitive) == 0)
                separator = TSeparator::Tab;
            break;
    }
    TDataImport import(co_, table_, rules_);
    const TImportCheck check = import.Check(data, separator, chosen, cbxTitles->isChecked());
    // Cancelling the problems dialog leaves the store unchanged, since Check added nothing.
    if (!check.Clean()) {
        TfrmImportProblems problems(check, this);
        if (problems.exec() != QDialog::Accepted) return;
    }
    // Reached with no rows after a clean check of a file with no data lines, or when every line
    // was refused.
    if (check.rows.isEmpty()) {
        prompts_.ShowError(QStringLiteral("The file holds no line to import."));
        return;
    }
    try {
        // Insert adds all rows or none, so on EImportFailed its "Line n: ..." text is shown with
        // the note that nothing was imported.
        imported_ = import.Insert(check);
    } catch (const EImportFailed& e) {
        prompts_.ShowError(e.Text() + QStringLiteral("\nNothing was imported."));
        return;
    }
    // The text comes from LookupMessage with an English fallback, for example "Successfully
    // imported 3 records".
    prompts_.ShowMessage(LookupMessage(697, QStringLiteral("Successfully imported")) + u' ' +
                         QString::number(imported_) + u' ' +
                         LookupMessage(698, QStringLiteral("records")));
    // Accepting lets RunDataImport tell a finished import from a cancelled one.
    accept();
}

TfrmImportProblems::TfrmImportProblems(const TImportCheck& check, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmImportProblems"));
    setWindowTitle(QStringLiteral("Lines That Cannot Be Imported"));
    auto* layout = new QVBoxLayout(this);
    // For example, 2 problems and 5 good rows give "2 lines cannot be imported. 5 lines can:
    // nothing has been added yet."
    lblSummary = new QLabel(
        check.rows.isEmpty()
            ? QStringLiteral("None of the lines can be imported.")
            : QStringLiteral("%1 lines cannot be imported. %2 lines can: nothing has been "
                             "added yet.")
                  .arg(check.problems.size())
                  .arg(check.rows.size()),
        this);
    lblSummary->setWordWrap(true);
    layout->addWidget(lblSummary);
    grdProblems = new QTableWidget(int(check.problems.size()), 2, this);
    grdProblems->setObjectName(QStringLiteral("grdProblems"));
    grdProblems->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("Problem")});
    grdProblems->verticalHeader()->hide();
    grdProblems->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdProblems->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < check.problems.size(); ++i) {
        auto* line = new QTableWidgetItem(QString::number(check.problems[i].line));
        line->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grdProblems->setItem(i, 0, line);
        grdProblems->setItem(i, 1, new QTableWidgetItem(check.problems[i].message));
    }
    grdProblems->resizeColumnToContents(0);
    layout->addWidget(grdProblems);
    auto* buttons = new QDialogButtonBox(this);
    btnImportRest =
        buttons->addButton(QStringLiteral("Import the Rest"), QDialogButtonBox::AcceptRole);
    btnImportRest->setObjectName(QStringLiteral("btnImportRest"));
    // With no good rows only Cancel can be used.
    btnImportRest->setEnabled(!check.rows.isEmpty());
    btnCancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Cancel is the default, so pressing Enter does not import.
    btnCancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 360);
}

bool RunDataImport(TFbConnection& co, IPrompts& prompts, TImportTable table,
                   QList<TImportColumn> columns, TImportRules rules, QWidget* parent) {
    TfrmDataImport dlg(co, prompts, table, std::move(columns), rules, parent);
    // False when the dialog was cancelled or accepted with zero rows added.
    return dlg.exec() == QDialog::Accepted && dlg.Imported() > 0;
}

void RunItemExport(TFbConnection& co, IPrompts& prompts) {
    auto path = prompts.AskFileName(QStringLiteral("Export items"),
                                    QStringLiteral("Text (Tab delimited) (*.txt)"), true);
    if (!path || path->isEmpty()) return;
    // A name without a suffix gets ".txt", so "items" becomes "items.txt", while "items.csv" is
    // kept as given.
    if (QFileInfo(*path).suffix().isEmpty()) *path += QStringLiteral(".txt");
    // An empty result means the file was written; only errors are shown.
    if (const QString e = WriteExportFile(*path, BuildItemExport(co)); !e.isEmpty())
        prompts.ShowError(e);
}
