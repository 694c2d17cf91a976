/*
 * Runs the Reports window: a tree of the catalogue's visible reports, a period panel whose rows
 * change with the chosen report, and buttons to preview the report or save it as CSV. FillTree
 * fills the tree, and SelectionChanged shapes the panel and buttons from the chosen report's
 * definition. Period and Options read the panel back into the values BuildReport takes. Preview
 * either hands a Z-out report to the context or builds the whole result and opens
 * TfrmReportPreview on it. Save as CSV streams rows into a QSaveFile through callbacks given to
 * BuildReport, asking for the file name only once the shape arrives.
 */
#include "reports/ui/reports_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSpinBox>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "data/fb_database.h"
#include "reports/report_catalogue.h"
#include "reports/ui/report_document.h"
#include "reports/ui/report_preview.h"
#include "settings/settings_store.h"
#include "widgets/form_geometry.h"
#include "widgets/touch.h"

namespace {
// Items store the report id under this role, and group items store -1.
constexpr int kIdRole = Qt::UserRole;

// Lays the widgets out left to right with no margins, and the trailing stretch keeps them at their
// natural widths on the left.
QWidget* Row(std::initializer_list<QWidget*> widgets) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    for (QWidget* x : widgets) l->addWidget(x);
    l->addStretch(1);
    return w;
}

// The order must match TPeriodUnit, since Period casts each combo's index straight to it.
QStringList Units(bool plural) {
    return plural
               ? QStringList{QStringLiteral("Days"), QStringLiteral("Weeks"),
                             QStringLiteral("Months"), QStringLiteral("Quarters"),
                             QStringLiteral("Years")}
               : QStringList{QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month"),
                             QStringLiteral("Quarter"), QStringLiteral("Year")};
}
}  // namespace

TfrmReports::TfrmReports(TFbConnection& co, IPrompts& prompts, SettingsStore& settings,
                         TReportsContext context, QWidget* parent)
    : QDialog(parent),
      co_(co),
      prompts_(prompts),
      settings_(settings),
      context_(std::move(context)) {
    setObjectName(QStringLiteral("frmReports"));
    setWindowTitle(QStringLiteral("Reports"));
    auto* main = new QHBoxLayout(this);

    tvReports = new QTreeWidget(this);
    tvReports->setObjectName(QStringLiteral("tvReports"));
    tvReports->setHeaderHidden(true);
    tvReports->setMinimumWidth(340);
    // Rows a finger can pick on the counter's touch screen.
    tvReports->setUniformRowHeights(true);
    // Uniform row heights size every row from one, so this min-height applies to all items alike.
    tvReports->setStyleSheet(
        QStringLiteral("QTreeView::item { min-height: %1px; }").arg(touch::kMinimum - 8));
    main->addWidget(tvReports, 3);

    auto* right = new QVBoxLayout;
    main->addLayout(right, 2);
    pnlPeriod = new QGroupBox(QStringLiteral("Period"), this);
    auto* pl = new QVBoxLayout(pnlPeriod);
    rbAllDates = new QRadioButton(QStringLiteral("All Dates"));
    rbBetween = new QRadioButton(QStringLiteral("Between"));
    rbForLast = new QRadioButton(QStringLiteral("For Last"));
    rbThis = new QRadioButton(QStringLiteral("This"));
    rbForDate = new QRadioButton(QStringLiteral("For Date"));
    // An empty options callback falls back to the system clock. The defaults below follow
    // whichever clock is used.
    const QDateTime now = context_.options ? context_.options().now : QDateTime::currentDateTime();
    // With now on day D, From starts at D−30 00:00:00 and To ends at D 23:59:59.
    edtFrom = new QDateTimeEdit(QDateTime(now.date().addDays(-30), QTime(0, 0)));
    edtTo = new QDateTimeEdit(QDateTime(now.date(), QTime(23, 59, 59)));
    for (QDateTimeEdit* e : {edtFrom, edtTo}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    edtLastN = new QSpinBox;
    edtLastN->setRange(1, 999);
    cbxLastUnit = new QComboBox;
    cbxLastUnit->addItems(Units(true));
    cbxThisUnit = new QComboBox;
    cbxThisUnit->addItems(Units(false));
    edtForDate = new QDateEdit(now.date());
    edtForDate->setCalendarPopup(true);
    edtForDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    pl->addWidget(rbAllDates);
    pl->addWidget(rbBetween);
    pl->addWidget(Row({new QLabel(QStringLiteral("From")), edtFrom}));
    pl->addWidget(Row({new QLabel(QStringLiteral("To")), edtTo}));
    rowForLast_ = Row({rbForLast, edtLastN, cbxLastUnit});
    pl->addWidget(rowForLast_);
    pl->addWidget(Row({rbThis, cbxThisUnit}));
    rowForDate_ = Row({rbForDate, edtForDate});
    pl->addWidget(rowForDate_);
    // Between is the starting choice, and it is also where SelectionChanged falls back when a
    // hidden row's button was checked.
    rbBetween->setChecked(true);
    right->addWidget(pnlPeriod);

    cbxDatePeriod = new QComboBox;
    // The order must match TDateGrouping, because Options casts the index to it.
    cbxDatePeriod->addItems({QStringLiteral("Day"), QStringLiteral("Week"), QStringLiteral("Month"),
                             QStringLiteral("Quarter"), QStringLiteral("Year"),
                             QStringLiteral("Hour"), QStringLiteral("Day of Week")});
    rowDatePeriod_ = Row({new QLabel(QStringLiteral("Date period")), cbxDatePeriod});
    right->addWidget(rowDatePeriod_);
    cbxSort = new QComboBox;
    // The order must match TItemSort, cast in Options. In cbxSortOrder, index 1 means ascending.
    cbxSort->addItems({QStringLiteral("Total"), QStringLiteral("Name"), QStringLiteral("Code"),
                       QStringLiteral("Orders"), QStringLiteral("Items")});
    cbxSortOrder = new QComboBox;
    cbxSortOrder->addItems({QStringLiteral("Desc"), QStringLiteral("Asc")});
    rowSort_ = Row({new QLabel(QStringLiteral("Sort by")), cbxSort, cbxSortOrder});
    right->addWidget(rowSort_);
    chkNegative = new QCheckBox(QStringLiteral("Show items with negative on hand quantities"));
    right->addWidget(chkNegative);
    right->addStretch(1);

    btnPreview = new QPushButton(QStringLiteral("Preview"), this);
    btnSaveCsv = new QPushButton(QStringLiteral("Save as CSV..."), this);
    btnClose = new QPushButton(QStringLiteral("Close"), this);
    // 48 px tall, so each button is big enough for a finger.
    for (QPushButton* b : {btnPreview, btnSaveCsv, btnClose}) b->setMinimumHeight(48);
    btnPreview->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnPreview);
    buttons->addWidget(btnSaveCsv);
    buttons->addWidget(btnClose);
    right->addLayout(buttons);

    connect(btnPreview, &QPushButton::clicked, this, [this] { btnPreviewClick(); });
    connect(btnSaveCsv, &QPushButton::clicked, this, [this] { btnSaveCsvClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(tvReports, &QTreeWidget::currentItemChanged, this, [this] { SelectionChanged(); });
    // Double-clicking a group gives -1 and does nothing, rather than previewing.
    connect(tvReports, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (SelectedReport() >= 0) btnPreviewClick();
    });

    resize(900, 620);
    // The default size is set first, so any geometry saved by reject overrides it.
    RestoreFormGeometry(settings_, *this);
    // FillTree runs last because SelectionChanged touches the buttons and rows built above.
    FillTree();
}

TfrmReports::~TfrmReports() = default;

void TfrmReports::FillTree() {
    tvReports->clear();
    bool first = true;
    for (const TReportGroup& g : VisibleReportGroups(context_.useInventoryModule)) {
        auto* group = new QTreeWidgetItem(tvReports, {g.Name()});
        group->setData(0, kIdRole, -1);
        QFont f = group->font(0);
        f.setBold(true);
        group->setFont(0, f);
        for (int id : g.reports) {
            // d is used unchecked, so every id in a visible group must be in the catalogue.
            const TReportDef* d = FindReport(id);
            auto* item = new QTreeWidgetItem(group, {d->Name()});
            item->setData(0, kIdRole, id);
        }
        // Only the first group starts expanded.
        group->setExpanded(first);
        first = false;
    }
    // The current item starts on a group, so no report is selected and Preview stays disabled. The
    // explicit call still shapes the panel when the tree is empty and no signal fires.
    if (tvReports->topLevelItemCount() > 0) tvReports->setCurrentItem(tvReports->topLevelItem(0));
    SelectionChanged();
}

int TfrmReports::SelectedReport() const {
    const QTreeWidgetItem* item = tvReports->currentItem();
    return item ? item->data(0, kIdRole).toInt() : -1;
}

// Only report items are searched. An unknown id leaves the current item as it was.
void TfrmReports::SelectReport(int reportId) {
    for (int i = 0; i < tvReports->topLevelItemCount(); ++i) {
        QTreeWidgetItem* g = tvReports->topLevelItem(i);
        for (int j = 0; j < g->childCount(); ++j)
            if (g->child(j)->data(0, kIdRole).toInt() == reportId) {
                g->setExpanded(true);
                tvReports->setCurrentItem(g->child(j));
                return;
            }
    }
}

void TfrmReports::SelectionChanged() {
    const int id = SelectedReport();
    const TReportDef* d = id >= 0 ? FindReport(id) : nullptr;
    btnPreview->setEnabled(d != nullptr);
    // Z-out reports cannot be saved as CSV; Preview remains their only path.
    btnSaveCsv->setEnabled(d != nullptr && !d->zOut);
    // With no report chosen, the Standard panel is shown and both buttons are disabled.
    const TPeriodPanel panel = d ? d->panel : TPeriodPanel::Standard;
    pnlPeriod->setVisible(panel != TPeriodPanel::None);
    rowForLast_->setVisible(panel != TPeriodPanel::NoForLast);
    rowForDate_->setVisible(panel == TPeriodPanel::WithForDate);
    rbForDate->setText(panel == TPeriodPanel::WithForDate ? QStringLiteral("For Date") : QString());
    if (panel == TPeriodPanel::WithForDate)
        rbBetween->setText(QStringLiteral("For Period:"));
    else
        rbBetween->setText(QStringLiteral("Between"));
    // A checked button whose row is now hidden would give a period the panel no longer shows. For
    // example, For Date chosen on a WithForDate report switches to Between when a Standard report
    // is picked.
    if ((rbForDate->isChecked() && panel != TPeriodPanel::WithForDate) ||
        (rbForLast->isChecked() && panel == TPeriodPanel::NoForLast))
        rbBetween->setChecked(true);
    // The rows are shown only for reports whose definition asks for them.
    rowDatePeriod_->setVisible(d && d->datePeriod);
    rowSort_->setVisible(d && d->sortChoice);
    chkNegative->setVisible(d && d->negativeBox);
}

// When All Dates is checked, no branch matches and p is returned as default-constructed.
TReportPeriod TfrmReports::Period() const {
    TReportPeriod p;
    if (rbBetween->isChecked()) {
        p.choice = TPeriodChoice::Between;
        p.from = edtFrom->dateTime();
        p.to = edtTo->dateTime();
    } else if (rbForLast->isChecked()) {
        p.choice = TPeriodChoice::ForLast;
        p.lastN = edtLastN->value();
        p.unit = static_cast<TPeriodUnit>(cbxLastUnit->currentIndex());
    } else if (rbThis->isChecked()) {
        p.choice = TPeriodChoice::This;
        p.unit = static_cast<TPeriodUnit>(cbxThisUnit->currentIndex());
    } else if (rbForDate->isChecked()) {
        p.choice = TPeriodChoice::ForDate;
        p.forDate = edtForDate->date();
    }
    return p;
}

TReportOptions TfrmReports::Options() const {
    // The context supplies values such as now; the panel's choices are laid over them even when
    // their rows are hidden.
    TReportOptions o = context_.options ? context_.options() : TReportOptions{};
    // An invalid now from the context is replaced with the system clock.
    if (!o.now.isValid()) o.now = QDateTime::currentDateTime();
    o.grouping = static_cast<TDateGrouping>(cbxDatePeriod->currentIndex());
    o.sort = static_cast<TItemSort>(cbxSort->currentIndex());
    o.ascending = cbxSortOrder->currentIndex() == 1;
    o.showNegative = chkNegative->isChecked();
    return o;
}

std::optional<TReportResult> TfrmReports::BuildSelected() {
    const int id = SelectedReport();
    if (id < 0) return std::nullopt;
    // Returns only once BuildReport has the whole result, since every row is held in r.
    TReportResult r = BuildReport(co_, id, Period(), Options());
    if (!r.Ok()) {
        ShowOutcome(r);
        return std::nullopt;
    }
    return r;
}

void TfrmReports::ShowOutcome(const TReportResult& r) {
    prompts_.ShowMessageDialog(
        r.message,
        r.outcome == TReportOutcome::NotAvailable ? TMsgDlgType::Information : TMsgDlgType::Warning,
        TMsgDlgButtons::OK);
}

std::unique_ptr<QTextDocument> TfrmReports::MakeDocument(const TReportResult& r) const {
    return MakeReportDocument(r, context_.formats, context_.header, context_.showChart);
}

void TfrmReports::btnPreviewClick() {
    // A Z-out report is handed to context_.zOut and nothing is built here. Without that handler,
    // the report is built and previewed like any other.
    if (const TReportDef* d = FindReport(SelectedReport()); d && d->zOut && context_.zOut) {
        context_.zOut(d->id);
        return;
    }
    const auto r = BuildSelected();
    if (!r) return;
    // At 680 px wide, the chart matches the preview page's printable width of about 680.6.
    const QImage chart =
        context_.showChart ? RenderReportChart(*r, context_.formats, QSize(680, 300)) : QImage();
    // The preview holds a reference to *r, which lives until exec returns.
    TfrmReportPreview preview(*r, context_.formats, context_.header, chart, prompts_, this);
    preview.resize(size().width() + 100, size().height() + 100);
    preview.exec();
}

void TfrmReports::btnSaveCsvClick() {
    const int id = SelectedReport();
    if (id < 0) return;
    // The rows go to the file as they are read, never all held. The file name is asked once the
    // report is known to run; the file takes the place of an old one only when it is whole.
    struct TCancelled {};
    // Both start empty because the file name is only known once the shape callback runs.
    std::optional<QSaveFile> file;
    std::optional<TReportCsvWriter> csv;
    TReportResult r;
    try {
        // The row callback dereferences csv, so BuildReport must deliver the shape before any row.
        r = BuildReport(
            co_, id, Period(), Options(), [&](const TReportRow& row) { csv->Row(row); },
            [&](const TReportResult& shape) {
                const auto name = prompts_.AskFileName(QStringLiteral("Save as CSV"),
                                                       QStringLiteral("CSV files (*.csv)"), true);
                if (!name) throw TCancelled{};
                file.emplace(*name);
                // If opening fails, the error is shown and the build is stopped like a cancel.
                if (!file->open(QIODevice::WriteOnly)) {
                    prompts_.ShowError(QStringLiteral("%1: %2").arg(*name, file->errorString()));
                    throw TCancelled{};
                }
                csv.emplace(*file, context_.formats);
                csv->Begin(shape);
            });
    } catch (const TCancelled&) {
        // The unsaved QSaveFile is destroyed without commit, so any existing file keeps its old
        // contents.
        return;
    }
    // A failed build also returns without commit, which discards whatever was written.
    if (!r.Ok()) {
        ShowOutcome(r);
        return;
    }
    // file and csv are dereferenced unchecked, so an Ok result must have passed through the shape
    // callback.
    csv->End(r);
    // The target file is replaced only now. If commit fails, the old one stays.
    if (!file->commit())
        prompts_.ShowError(QStringLiteral("%1: %2").arg(file->fileName(), file->errorString()));
}

// The geometry is saved when the dialog is rejected (Escape or the window's close). The Close
// button goes through accept instead.
void TfrmReports::reject() {
    SaveFormGeometry(settings_, *this);
    QDialog::reject();
}
