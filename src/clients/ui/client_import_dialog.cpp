/*
 * A dialog reads a delimited client file held in memory and lets the user pick the separator,
 * whether the first line holds titles, and which client field each file column fills. Changing the
 * separator or the titles box rebuilds the column grid in FillColumns, and changing any column's
 * field reruns Check. Check rereads the whole file into read_ and refreshes the error list and the
 * summary. Import reruns Check, asks before leaving bad rows out, adds the readable rows and keeps
 * the count in imported_.
 */
#include "clients/ui/client_import_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "widgets/dialog_buttons.h"
#include "widgets/guarded_command.h"

TfrmClientImport::TfrmClientImport(TFbConnection& co, IPrompts& prompts, TClientRights rights,
                                   double defaultLimit, QByteArray data, QWidget* parent)
    : QDialog(parent),
      co_(co),
      prompts_(prompts),
      rights_(rights),
      defaultLimit_(defaultLimit),
      data_(std::move(data)) {
    setObjectName(QStringLiteral("frmClientImport"));
    setWindowTitle(QStringLiteral("Import Clients"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    cmbSeparator = new QComboBox(this);
    cmbSeparator->setObjectName(QStringLiteral("cmbSeparator"));
    cmbSeparator->addItems(
        {QStringLiteral("Comma"), QStringLiteral("Semicolon"), QStringLiteral("Tab")});
    // The entries follow TSeparator's order, so an index converts directly to the enum here and in
    // Separator.
    cmbSeparator->setCurrentIndex(int(GuessSeparator(data_)));
    form->addRow(QStringLiteral("Separator"), cmbSeparator);
    chkTitles = new QCheckBox(QStringLiteral("The first line holds column titles"), this);
    chkTitles->setObjectName(QStringLiteral("chkTitles"));
    form->addRow(QString(), chkTitles);
    layout->addLayout(form);
    grdColumns = new QTableWidget(0, 2, this);
    grdColumns->setObjectName(QStringLiteral("grdColumns"));
    grdColumns->setHorizontalHeaderLabels(
        {QStringLiteral("File column"), QStringLiteral("Client field")});
    grdColumns->horizontalHeader()->setStretchLastSection(true);
    grdColumns->verticalHeader()->setVisible(false);
    grdColumns->setColumnWidth(0, 260);
    layout->addWidget(grdColumns, 2);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(lblSummary);
    lstErrors = new QListWidget(this);
    lstErrors->setObjectName(QStringLiteral("lstErrors"));
    layout->addWidget(lstErrors, 1);
    const TDialogButtons b = AddOkCancel(this, layout);
    btnImport = b.btnOK;
    btnImport->setText(QStringLiteral("Import"));
    // The OK button would otherwise close the dialog at once. Disconnected, it closes only when
    // Import reaches accept, and Import runs through RunGuarded with prompts_.
    disconnect(btnImport, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnImport, &QPushButton::clicked, this,
            [this] { RunGuarded(prompts_, [this] { Import(); }); });
    connect(cmbSeparator, &QComboBox::currentIndexChanged, this, [this] { FillColumns(); });
    connect(chkTitles, &QCheckBox::toggled, this, [this] { FillColumns(); });

    // Titles that name client fields mark the first line as titles.
    const TDelimitedText probe = ReadDelimitedText(data_, Separator());
    if (!probe.rows.isEmpty()) {
        int named = 0;
        for (const QString& f : probe.rows.first().fields)
            if (!ClientColumnForTitle(f).isEmpty()) ++named;
        chkTitles->setChecked(named >= 2);
    }
    // Called even if the toggle above already filled the grid, because an unticked box emits
    // nothing and the grid would stay empty.
    FillColumns();
    resize(720, 620);
}

TSeparator TfrmClientImport::Separator() const {
    return static_cast<TSeparator>(cmbSeparator->currentIndex());
}

// Each cell of the first line gets a grid row whose combo offers "(leave out)" with empty data,
// then every transfer column. With titles, a row takes the field its title names. Without titles,
// rows take the preselected columns in order, so with three preselected and five file columns the
// last two start left out.
void TfrmClientImport::FillColumns() {
    const TDelimitedText text = ReadDelimitedText(data_, Separator());
    const QStringList first = text.rows.isEmpty() ? QStringList() : text.rows.first().fields;
    grdColumns->setRowCount(int(first.size()));
    int preselect = 0;
    QList<TClientImportColumn> preselected;
    for (const TClientImportColumn& c : ClientTransferColumns())
        if (c.preselected) preselected << c;
    for (int i = 0; i < first.size(); ++i) {
        grdColumns->setItem(i, 0, new QTableWidgetItem(first[i].left(60)));
        auto* combo = new QComboBox(grdColumns);
        combo->addItem(QStringLiteral("(leave out)"), QString());
        for (const TClientImportColumn& c : ClientTransferColumns())
            combo->addItem(c.caption, c.column);
        QString column;
        if (chkTitles->isChecked())
            column = ClientColumnForTitle(first[i]);
        else if (preselect < preselected.size())
            column = preselected[preselect++].column;
        // findData gives -1 for an empty or unknown column, and qMax turns that into index 0,
        // "(leave out)".
        combo->setCurrentIndex(qMax(0, combo->findData(column)));
        connect(combo, &QComboBox::currentIndexChanged, this, [this] { Check(); });
        grdColumns->setCellWidget(i, 1, combo);
    }
    // The connect comes after setCurrentIndex, so Check runs once here rather than once per row.
    Check();
}

// Returns one entry per grid row in file-column order, empty for a left-out column or a row
// without a combo.
QStringList TfrmClientImport::Columns() const {
    QStringList columns;
    for (int i = 0; i < grdColumns->rowCount(); ++i) {
        auto* combo = qobject_cast<QComboBox*>(grdColumns->cellWidget(i, 1));
        columns << (combo ? combo->currentData().toString() : QString());
    }
    return columns;
}

// An unknown client column selects "(leave out)". A row without a combo is ignored. An index
// change fires Check.
void TfrmClientImport::SetColumn(int fileColumn, const QString& clientColumn) {
    if (auto* combo = qobject_cast<QComboBox*>(grdColumns->cellWidget(fileColumn, 1)))
        combo->setCurrentIndex(qMax(0, combo->findData(clientColumn)));
}

void TfrmClientImport::Check() {
    // read_ holds exactly the rows and errors that Import will add or list.
    read_ = ReadClientImport(data_, Separator(), Columns(), chkTitles->isChecked());
    lstErrors->clear();
    for (const TImportRowError& e : read_.errors)
        lstErrors->addItem(QStringLiteral("Line %1: %2").arg(e.line).arg(e.message));
    lblSummary->setText(QStringLiteral("%1 clients can be added, %2 rows cannot.")
                            .arg(read_.rows.size())
                            .arg(read_.errors.size()));
}

void TfrmClientImport::Import() {
    Check();
    // With no readable row nothing is added and the dialog stays open.
    if (read_.rows.isEmpty()) {
        prompts_.ShowMessage(QStringLiteral("There is no client to add."));
        return;
    }
    // Bad rows are skipped only after a Yes. No leaves the dialog open.
    if (!read_.errors.isEmpty() &&
        !prompts_.AskYesNo(QStringLiteral("%1 rows cannot be added (they are listed). Add the "
                                          "other %2 clients?")
                               .arg(read_.errors.size())
                               .arg(read_.rows.size())))
        return;
    // Rights and the default limit pass straight to ImportClients, which refuses without rights;
    // imported_ keeps the count it returns.
    imported_ = ImportClients(co_, rights_, read_, defaultLimit_);
    accept();
}
