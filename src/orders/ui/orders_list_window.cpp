/*
 * Lists orders in a grid with status check boxes, a period and a search field above it, command
 * buttons and a daily totals line below. Any filter control goes through FilterChanged, which
 * writes the controls into the list's TOrdersFilter, saves it and reloads. Reload has TOrdersList
 * read its rows again, and ShowRows then resets TOrdersListModel and selects the row the list
 * names. The model reads TOrdersList directly and fetches further batches as the grid scrolls,
 * while TOrdersListDelegate colours rows by status and selection from the preferences. The
 * filling_ flag is set whenever code itself changes controls or the selection, so their signals do
 * not refilter or record a selection midway.
 */
#include "orders/ui/orders_list_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include "data/row_rules.h"
#include "settings/font_setting.h"
#include "widgets/grid.h"
#include "widgets/screen_font.h"
#include "widgets/touch.h"

namespace {

// Minimum height of every button, check box, combo box, search field and date field here, so each
// can be hit by a finger.
constexpr int kTouchHeight = touch::kButton;
// Pixels the text is kept in from each side of a cell; the fill still covers the whole cell.
constexpr int kCellPadding = 6;
// One settings section for the grid's layout, used both by RestoreLayout in the constructor and by
// SaveLayout.
const QString kLayoutSection = QStringLiteral("frmOrdersList");

// A stored colour as the screen shows it: the system colours of lists and buttons come from the
// palette.
QColor StoredColor(int stored, const QPalette& palette) {
    // Only system colours 5, 8, 13, 14 and 15 are taken from palette roles; any other system
    // colour falls through to ColorToRgb like a plain stored colour.
    if (IsSystemColor(stored)) {
        switch (SystemColorIndex(stored)) {
            case 5:  // window
                return palette.color(QPalette::Base);
            case 8:  // window text
                return palette.color(QPalette::Text);
            case 13:  // highlight
                return palette.color(QPalette::Highlight);
            case 14:  // highlighted text
                return palette.color(QPalette::HighlightedText);
            case 15:  // button face
                return palette.color(QPalette::Button);
            default:
                break;
        }
    }
    const TRgb rgb = ColorToRgb(stored);
    return QColor(rgb.r, rgb.g, rgb.b);
}

// Lightness runs 0–255, so below 128 counts as dark: a fill of lightness 40 gets white text, one
// of 220 gets black.
QColor ContrastingText(const QColor& fill) {
    return fill.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
}

// Paints open orders (status 0) with the open fill and font of the preferences, the others
// with the closed ones; selected rows with the "Sel" ones. A row without a font of its own
// gets a text colour that reads on its fill.
class TOrdersListDelegate : public QStyledItemDelegate {
public:
    TOrdersListDelegate(const TPrefs& prefs, QObject* parent)
        : QStyledItemDelegate(parent), prefs_(prefs) {}

    // The whole cell in its fill, the text a few pixels in from the grid lines.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The copy is filled by initStyleOption so the fill below uses the preference colour
        // chosen for this row and state.
        QStyleOptionViewItem opt(option);
        initStyleOption(&opt, index);
        painter->fillRect(option.rect, (opt.state & QStyle::State_Selected)
                                           ? opt.palette.brush(QPalette::Highlight)
                                           : opt.backgroundBrush);
        QStyleOptionViewItem inset(option);
        inset.rect.adjust(kCellPadding, 0, -kCellPadding, 0);
        // The base paint runs initStyleOption again on the inset copy, so the font and text colour
        // still apply; its own selected background matches the fill because Highlight was set to
        // that fill.
        QStyledItemDelegate::paint(painter, inset, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The model gives the status under UserRole + 1; only 0 counts as open, and every other
        // status takes the closed colours.
        const bool open = index.data(Qt::UserRole + 1).toInt() == 0;
        const bool selected = option->state & QStyle::State_Selected;
        const int fillValue =
            open
                ? (selected ? prefs_.OrdersOpenSelFillColor : prefs_.OrdersOpenNormalFillColor)
                : (selected ? prefs_.OrdersClosedSelFillColor : prefs_.OrdersClosedNormalFillColor);
        const std::optional<TFontSpec>& font =
            open ? (selected ? prefs_.OrdersOpenSelFont : prefs_.OrdersOpenNormalFont)
                 : (selected ? prefs_.OrdersClosedSelFont : prefs_.OrdersClosedNormalFont);
        const QColor fill = StoredColor(fillValue, option->palette);
        // A configured font replaces both the typeface and the contrasting text colour with its
        // own Color.
        QColor text = ContrastingText(fill);
        if (font) {
            option->font = WithFontSpec(option->font, *font);
            text = StoredColor(font->Color, option->palette);
        }
        // The style draws selected rows from Highlight and HighlightedText, so the chosen colours
        // go into those roles; unselected rows use backgroundBrush and Text.
        if (selected) {
            option->palette.setColor(QPalette::Highlight, fill);
            option->palette.setColor(QPalette::HighlightedText, text);
        } else {
            option->backgroundBrush = fill;
            option->palette.setColor(QPalette::Text, text);
        }
        // Without this the style would draw a focus frame around the current cell over the fill.
        option->state &= ~QStyle::State_HasFocus;
    }

private:
    const TPrefs& prefs_;
};

// Upper-cases the first character only; an empty string comes back unchanged.
QString Capitalized(QString s) {
    if (!s.isEmpty()) s[0] = s[0].toUpper();
    return s;
}

QPushButton* BigButton(const QString& caption, const char* name, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumHeight(kTouchHeight);
    b->setMinimumWidth(150);
    return b;
}

// The caption is the capitalised StatusName of the given status number; the check indicator is
// enlarged to 24 pixels for touch.
QCheckBox* StatusBox(int status, const char* name, QWidget* parent) {
    auto* c = new QCheckBox(Capitalized(StatusName(status)), parent);
    c->setObjectName(QLatin1String(name));
    c->setMinimumHeight(kTouchHeight);
    c->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 24px; height: 24px; }"));
    return c;
}

}  // namespace

// ---- model ----

TOrdersListModel::TOrdersListModel(TOrdersList& list, const TCurrencySettings& currency,
                                   QObject* parent)
    : QAbstractTableModel(parent), list_(list), currency_(currency) {}

// Only the top level has rows; the view asks for more as it nears the end, for as long as the list
// says more can be read.
bool TOrdersListModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && list_.CanFetchMore();
}

void TOrdersListModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    const QList<TOrdersListRow> rows = list_.ReadMore();
    // An empty batch returns here, so beginInsertRows is never called with a last row before the
    // first.
    if (rows.isEmpty()) return;
    // First is taken before AddRows so the inserted range is right: with 200 rows shown and 50
    // read, rows 200 to 249 are announced.
    const int first = static_cast<int>(list_.Rows().size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    list_.AddRows(rows);
    endInsertRows();
}

int TOrdersListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(list_.Rows().size());
}

int TOrdersListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ocColumnCount;
}

QVariant TOrdersListModel::data(const QModelIndex& index, int role) const {
    // Rows past the list's end give an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= list_.Rows().size()) return {};
    const TOrdersListRow& r = list_.Rows()[index.row()];
    switch (role) {
        // The order id, read by SelectedOrderId; it is the same for every column of a row.
        case Qt::UserRole:
            return r.orderId;
        case Qt::UserRole + 1:
            return r.status;
        case Qt::TextAlignmentRole:
            // Order number and total are right-aligned, every other column left-aligned.
            if (index.column() == ocOrderNo || index.column() == ocTotal)
                return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::DisplayRole:
            switch (index.column()) {
                case ocOrderNo:
                    return r.orderNo;
                case ocStartDate:
                    return r.sdate.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
                case ocStatus:
                    return r.statusName;
                case ocTotal:
                    return FormatMoney(r.total, currency_);
                case ocClient:
                    return r.client;
                case ocCashier:
                    return r.cashier;
                case ocWorkstation:
                    return r.workstation;
                case ocTag:
                    return r.tag;
                default:
                    return {};
            }
        default:
            return {};
    }
}

QVariant TOrdersListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Vertical headers get no caption; horizontal ones take OrdersColumnCaption for the column.
    if (orientation != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return OrdersColumnCaption(section);
    return {};
}

// Tells the views that every row changed; TOrdersList must already hold its new rows, since
// nothing is changed between the two calls.
void TOrdersListModel::Reset() {
    beginResetModel();
    endResetModel();
}

// ---- window ----

TfrmOrdersList::TfrmOrdersList(TOrdersList& list, SettingsStore& settings, TMainSettings& main,
                               const TPrefs& prefs, const TCurrencySettings& currency,
                               QWidget* parent)
    : QWidget(parent), list_(list), settings_(settings), main_(main), prefs_(prefs) {
    setObjectName(QStringLiteral("frmOrdersList"));
    auto* root = new QVBoxLayout(this);

    // Filter row: statuses (orders only), period, search.
    auto* filterRow = new QHBoxLayout;
    cbxOpen = StatusBox(0, "cbxOpen", this);
    cbxClosed = StatusBox(1, "cbxClosed", this);
    cbxReconciled = StatusBox(2, "cbxReconciled", this);
    cbxZClosed = StatusBox(3, "cbxZClosed", this);
    // Each toggle refilters at once; toggles made by ShowFilter are ignored by FilterChanged while
    // filling_ is set.
    for (QCheckBox* c : {cbxOpen, cbxClosed, cbxReconciled, cbxZClosed}) {
        filterRow->addWidget(c);
        connect(c, &QCheckBox::toggled, this, [this] { FilterChanged(); });
    }
    cbxPeriod = new QComboBox(this);
    cbxPeriod->setObjectName(QStringLiteral("cbxPeriod"));
    cbxPeriod->setMinimumHeight(kTouchHeight);
    // Periods are added in enum order, so a combo index equals its TOrdersPeriod value, which
    // ShowFilter and FilterChanged rely on.
    for (int p = 0; p < kOrdersPeriodCount; ++p)
        cbxPeriod->addItem(OrdersPeriodName(static_cast<TOrdersPeriod>(p)));
    connect(cbxPeriod, &QComboBox::currentIndexChanged, this, [this] { FilterChanged(); });
    filterRow->addWidget(cbxPeriod);
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setMinimumHeight(kTouchHeight);
    edtSearch->setMinimumWidth(180);
    edtSearch->setClearButtonEnabled(true);
    edtSearch->setPlaceholderText(
        QStringLiteral("Search: order number, table, client, worker or tag"));
    filterRow->addWidget(edtSearch, 1);
    root->addLayout(filterRow);

    // The search runs a moment after typing stops, or at once on Enter.
    tmrSearch = new QTimer(this);
    // Single-shot and restarted on each keystroke, so the search runs 400 ms after the last one.
    tmrSearch->setSingleShot(true);
    tmrSearch->setInterval(400);
    connect(tmrSearch, &QTimer::timeout, this, [this] { FilterChanged(); });
    connect(edtSearch, &QLineEdit::textChanged, this, [this] {
        // Text put in by ShowFilter does not start the timer.
        if (!filling_) tmrSearch->start();
    });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] {
        // Stopping the pending timer keeps the same search from running a second time 400 ms
        // later.
        tmrSearch->stop();
        FilterChanged();
    });

    lblFilter = new QLabel(this);
    lblFilter->setObjectName(QStringLiteral("lblFilter"));
    QFont bold = lblFilter->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    lblFilter->setFont(bold);
    root->addWidget(lblFilter);

    // The grid.
    grdOrders = new TGrid(this);
    grdOrders->setObjectName(QStringLiteral("grdOrders"));
    grdOrders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdOrders->setAlternatingRowColors(false);  // the fills tell open from closed
    grdOrders->setWordWrap(false);
    model_ = new TOrdersListModel(list_, currency, this);
    // The count label follows each batch fetchMore appends as the grid scrolls.
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { ShowCount(); });
    grdOrders->setModel(model_);
    grdOrders->setItemDelegate(new TOrdersListDelegate(prefs_, grdOrders));
    QHeaderView* header = grdOrders->horizontalHeader();
    header->setSectionsClickable(true);
    header->setMinimumHeight(40);
    // Every column fits a 1024-pixel screen; the tag takes what is left.
    const int widths[ocColumnCount] = {125, 135, 95, 100, 150, 135, 125, 100};
    // The eight widths add up to 965 pixels.
    for (int c = 0; c < ocColumnCount; ++c) header->resizeSection(c, widths[c]);
    // Newest first until the worker sorts otherwise.
    header->setSortIndicator(ocOrderNo, Qt::DescendingOrder);
    grdOrders->RestoreLayout(settings_, kLayoutSection);
    list_.SetSort(header->sortIndicatorSection(),
                  header->sortIndicatorOrder() == Qt::DescendingOrder);
    // A click on a column header sorts by having the list read its rows again in the new order.
    connect(header, &QHeaderView::sortIndicatorChanged, this,
            [this](int column, Qt::SortOrder order) {
                list_.SetSort(column, order == Qt::DescendingOrder);
                Reload();
            });
    connect(grdOrders, &QAbstractItemView::doubleClicked, this, [this] { btnShowClick(); });
    connect(grdOrders->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (filling_) return;
        // Records the selected order in the list; 0, meaning nothing selected, is not recorded.
        if (const int id = SelectedOrderId()) list_.SetLastSelected(id);
        UpdateCommands();
    });
    // The commands follow the selection too: a row selected without moving the current one.
    connect(grdOrders->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!filling_) UpdateCommands();
    });
    // Lets eventFilter turn Enter in the grid into Show Order.
    grdOrders->installEventFilter(this);
    root->addWidget(grdOrders, 1);

    // Commands.
    auto* commands = new QHBoxLayout;
    // Show and Delete take their captions from the list, and SetMode changes them with the kind.
    btnShow = BigButton(list_.ShowCaption(), "btnShow", this);
    btnDelete = BigButton(list_.DeleteCaption(), "btnDelete", this);
    btnRefund = BigButton(QStringLiteral("Refund Order"), "btnRefund", this);
    btnTransfer = BigButton(QStringLiteral("Transfer to Worker"), "btnTransfer", this);
    btnDeletePeriod = BigButton(QStringLiteral("Delete Orders..."), "btnDeletePeriod", this);
    btnRefresh = BigButton(QStringLiteral("Refresh"), "btnRefresh", this);
    connect(btnRefund, &QPushButton::clicked, this, [this] { btnRefundClick(); });
    connect(btnTransfer, &QPushButton::clicked, this, [this] { btnTransferClick(); });
    connect(btnDeletePeriod, &QPushButton::clicked, this, [this] { btnDeletePeriodClick(); });
    connect(btnShow, &QPushButton::clicked, this, [this] { btnShowClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnRefresh, &QPushButton::clicked, this, [this] { Reload(); });
    commands->addWidget(btnShow);
    commands->addSpacing(24);  // apart from "Show Order", which is touched far more often
    commands->addWidget(btnDelete);
    commands->addWidget(btnRefund);
    commands->addWidget(btnTransfer);
    commands->addWidget(btnDeletePeriod);
    commands->addStretch(1);
    commands->addWidget(btnRefresh);
    root->addLayout(commands);

    lblDailyTotals = new QLabel(this);
    lblDailyTotals->setObjectName(QStringLiteral("lblDailyTotals"));
    lblDailyTotals->setFrameShape(QFrame::StyledPanel);
    lblDailyTotals->setMinimumHeight(28);
    root->addWidget(lblDailyTotals);

    // Only the saved filter is loaded here; rows are first read by Reload in showEvent.
    list_.SetFilter(LoadOrdersFilter(settings_, main_));
    ShowFilter();
    UpdateCommands();
}

TfrmOrdersList::~TfrmOrdersList() {
    // The layout is saved on hide as well as here.
    SaveLayout();
}

void TfrmOrdersList::SaveLayout() {
    grdOrders->SaveLayout(settings_, kLayoutSection);
}

// Switching kind changes the list's captions and which commands UpdateCommands shows, then reads
// the rows again.
void TfrmOrdersList::SetMode(int kind) {
    list_.SetKind(kind);
    btnShow->setText(list_.ShowCaption());
    btnDelete->setText(list_.DeleteCaption());
    Reload();
}

void TfrmOrdersList::Reload() {
    // A search typed a moment ago counts at once.
    if (tmrSearch->isActive()) {
        tmrSearch->stop();
        list_.Filter().search = edtSearch->text();
    }
    list_.Reload();
    ShowRows();
}

int TfrmOrdersList::SelectedOrderId() const {
    const QModelIndex current = grdOrders->currentIndex();
    // Returns 0 when there is no current cell or its row is not selected, e.g. after the current
    // row was deselected with Ctrl; the commands then go disabled.
    if (!current.isValid() || !grdOrders->selectionModel()->isRowSelected(current.row())) return 0;
    return model_->data(model_->index(current.row(), 0), Qt::UserRole).toInt();
}

void TfrmOrdersList::ShowRows() {
    // The reset and selectRow emit selection signals; with filling_ set they neither record a
    // selection nor update the commands, which is done once at the end.
    filling_ = true;
    model_->Reset();
    const int row = list_.RowToSelect();
    // A negative row from the list leaves nothing selected.
    if (row >= 0) {
        grdOrders->selectRow(row);
        grdOrders->setCurrentIndex(model_->index(row, 0));
        grdOrders->scrollTo(model_->index(row, 0));
    }
    filling_ = false;
    ShowFilter();
    lblDailyTotals->setVisible(prefs_.ShowDailyTotals);
    lblDailyTotals->setText(list_.DailyTotalsText());
    UpdateCommands();
}

void TfrmOrdersList::ShowFilter() {
    // Writing the controls under filling_ keeps setChecked, setCurrentIndex and setText from
    // calling FilterChanged or starting the search timer.
    filling_ = true;
    const TOrdersFilter& f = list_.Filter();
    const bool statuses = list_.StatusesOffered();
    const QList<QPair<QCheckBox*, bool>> ticks = {{cbxOpen, f.open},
                                                  {cbxClosed, f.closed},
                                                  {cbxReconciled, f.reconciled},
                                                  {cbxZClosed, f.zClosed}};
    for (const auto& [box, ticked] : ticks) {
        box->setChecked(ticked);
        // The status boxes are hidden when the list's current kind offers no statuses.
        box->setVisible(statuses);
    }
    cbxPeriod->setCurrentIndex(static_cast<int>(f.period));
    // setText moves the cursor to the end, so an unchanged search is left alone.
    if (edtSearch->text() != f.search) edtSearch->setText(f.search);
    filling_ = false;
    ShowCount();
}

void TfrmOrdersList::ShowCount() {
    // Only the orders read so far are counted: "200+" while more follow below.
    const int count = static_cast<int>(list_.Rows().size());
    lblFilter->setText(Capitalized(list_.Caption()) + QStringLiteral(": ") +
                       (count == 0 ? QStringLiteral("none found")
                                   : QString::number(count) +
                                         (list_.CanFetchMore() ? QStringLiteral("+") : QString())));
}

void TfrmOrdersList::FilterChanged() {
    if (filling_) return;
    TOrdersFilter& f = list_.Filter();
    f.open = cbxOpen->isChecked();
    f.closed = cbxClosed->isChecked();
    f.reconciled = cbxReconciled->isChecked();
    f.zClosed = cbxZClosed->isChecked();
    // An empty combo gives index -1, which is taken as period 0.
    f.period = static_cast<TOrdersPeriod>(qMax(0, cbxPeriod->currentIndex()));
    f.search = edtSearch->text();
    // The filter is saved before reloading, so the next time it is loaded it comes back as set
    // here.
    SaveOrdersFilter(settings_, main_, f);
    Reload();
}

void TfrmOrdersList::UpdateCommands() {
    // Show, Delete and Refund need a selected order; Transfer and Delete Orders do not, and are
    // only shown or hidden by the list.
    const bool any = SelectedOrderId() != 0;
    btnShow->setEnabled(any);
    btnDelete->setVisible(list_.DeleteShown());
    btnDelete->setEnabled(any);
    btnRefund->setVisible(list_.RefundShown());
    btnRefund->setEnabled(any);
    btnTransfer->setVisible(list_.TransferShown());
    btnDeletePeriod->setVisible(list_.DeletePeriodShown());
}

void TfrmOrdersList::btnRefundClick() {
    const int id = SelectedOrderId();
    if (id == 0) return;
    const int refund = list_.RefundOrder(id);
    // RefundOrder gives 0 when no refund was made; otherwise its id, which is selected and opened
    // as a sales order if onShowOrder is set.
    if (refund == 0) return;
    list_.SetLastSelected(refund);
    ShowRows();
    if (onShowOrder) onShowOrder(refund, otSalesOrder);
}

void TfrmOrdersList::btnTransferClick() {
    // The rows are shown again only when the list reports a transfer.
    if (list_.TransferOrdersToWorker()) ShowRows();
}

namespace {

// Both dates start at today; Cancel or closing the dialog gives no period.
std::optional<std::pair<QDate, QDate>> AskPeriodDialog(QWidget* parent, const QDate& today) {
    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Delete Orders"));
    auto* form = new QFormLayout(&dlg);
    auto* from = new QDateEdit(today, &dlg);
    auto* to = new QDateEdit(today, &dlg);
    from->setObjectName(QStringLiteral("edtFrom"));
    to->setObjectName(QStringLiteral("edtTo"));
    for (QDateEdit* e : {from, to}) {
        e->setCalendarPopup(true);
        e->setMinimumHeight(kTouchHeight);
    }
    form->addRow(QStringLiteral("From"), from);
    form->addRow(QStringLiteral("To"), to);
    auto* note =
        new QLabel(QStringLiteral("Only z-closed orders closed on these days are deleted."), &dlg);
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    form->addRow(buttons);
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return std::make_pair(from->date(), to->date());
}

}  // namespace

void TfrmOrdersList::btnDeletePeriodClick() {
    if (!list_.DeletePeriodShown()) return;
    // When the askPeriod hook is set it supplies the period in place of the dialog.
    const auto period = askPeriod ? askPeriod() : AskPeriodDialog(this, QDate::currentDate());
    if (!period) return;
    // The rows are shown again only for a result of zero or more.
    if (list_.DeleteOrdersOfPeriod(period->first, period->second) >= 0) ShowRows();
}

void TfrmOrdersList::btnShowClick() {
    const int id = SelectedOrderId();
    if (id == 0) return;
    list_.SetLastSelected(id);
    // Opening is left to onShowOrder, with the id and the list's current kind.
    if (onShowOrder) onShowOrder(id, list_.Kind());
}

void TfrmOrdersList::btnDeleteClick() {
    const int id = SelectedOrderId();
    if (id == 0) return;
    // Afterwards the row that took the deleted one's place is selected.
    const int row = grdOrders->currentIndex().row();
    if (!list_.DeleteOrder(id)) return;
    // With no rows left nothing is recorded for selection.
    if (!list_.Rows().isEmpty())
        list_.SetLastSelected(list_.Rows()[qMin(row, list_.Rows().size() - 1)].orderId);
    ShowRows();
}

void TfrmOrdersList::SettingsChanged() {
    // Only the closed flag follows the main settings; when it already matches nothing is done.
    if (list_.Filter().closed == main_.ShowClosedOrders) return;
    list_.Filter().closed = main_.ShowClosedOrders;
    ShowFilter();
    // A hidden window is not reloaded, since showEvent reloads anyway.
    if (isVisible()) Reload();
}

void TfrmOrdersList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Every show reads the rows again, so the list reflects changes made while it was hidden.
    Reload();
}

void TfrmOrdersList::hideEvent(QHideEvent* event) {
    // Saved on every hide too, so the layout is kept even while the window lives on.
    SaveLayout();
    QWidget::hideEvent(event);
}

bool TfrmOrdersList::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grdOrders && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter open the selected order and are consumed, so the grid does not act on
        // them as well.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btnShowClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
