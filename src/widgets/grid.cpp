/*
 * Presents a table editor's rows to a Qt view, and gives that view a fixed look and a header
 * layout that is kept in the settings store. The model maps view columns to editor columns through
 * visible_, which is built once from the columns that have a caption. Row counts, values and edits
 * go straight to the editor. Cells can be edited only on the editor's current row, and only while
 * the editor is in edit or insert state. Rows read in batches reach the view through fetchMore,
 * and Reload resets the whole model after the editor changes.
 */
#include "widgets/grid.h"

#include <QHeaderView>

#include "settings/settings_store.h"

TTableEditorModel::TTableEditorModel(TTableEditor& editor, QObject* parent)
    : QAbstractTableModel(parent), editor_(editor) {
    // visible_ is computed only here, so view column i always reads editor column visible_[i]. For
    // example, captions "", "Name", "Price" give visible_ = {1, 2}.
    for (int i = 0; i < editor_.Columns().size(); ++i)
        if (!editor_.Columns()[i].caption.isEmpty()) visible_ << i;
}

int TTableEditorModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : editor_.RowCount();
}

int TTableEditorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
}

QVariant TTableEditorModel::data(const QModelIndex& index, int role) const {
    // Only the display and edit roles carry a value; any other role gets an invalid QVariant, so
    // the view falls back to its defaults.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    return editor_.Value(index.row(), editor_.Columns()[visible_[index.column()]].name);
}

QVariant TTableEditorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Checking section against visible_ keeps a header section beyond the shown columns from
    // indexing past the list; vertical headers get nothing.
    if (orientation == Qt::Horizontal && section < visible_.size())
        return editor_.Columns()[visible_[section]].caption;
    return {};
}

Qt::ItemFlags TTableEditorModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const auto state = editor_.GetState();
    // Only the editor's current row can be edited, so a double click on another row opens no
    // editor until that row is current and the editor is in edit.
    const bool editing =
        (state == TTableEditor::State::Edit || state == TTableEditor::State::Insert) &&
        index.row() == editor_.Current();
    if (editing && !editor_.Columns()[visible_[index.column()]].readOnly) f |= Qt::ItemIsEditable;
    return f;
}

bool TTableEditorModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    // The value goes by column name to the editor's current row, not to index.row(); flags() keeps
    // the two the same. A refused value emits nothing and returns false.
    if (!editor_.SetValue(editor_.Columns()[visible_[index.column()]].name, value)) return false;
    Q_EMIT dataChanged(index, index);
    return true;
}

bool TTableEditorModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && editor_.CanFetchMore();
}

void TTableEditorModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid()) return;
    // FetchMore returns how many rows it read, but they only count in RowCount after TakeFetched,
    // so first is still the old count. With 100 rows and 50 fetched, rows 100..149 are announced.
    const int count = editor_.FetchMore();
    if (count == 0) return;
    const int first = editor_.RowCount();
    beginInsertRows({}, first, first + count - 1);
    editor_.TakeFetched();
    endInsertRows();
}

void TTableEditorModel::Reload() {
    // An empty reset makes the view drop its rows, selection and headers and ask the model again;
    // visible_ is not rebuilt.
    beginResetModel();
    endResetModel();
}

TGrid::TGrid(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAlternatingRowColors(true);
    verticalHeader()->setDefaultSectionSize(40);
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // Typing any key starts an editor, but flags() still decides which cells can open one.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
}

void TGrid::SaveLayout(SettingsStore& store, const QString& section) const {
    const QHeaderView* h = horizontalHeader();
    // Widths are stored per logical section under the keys "Col0Width", "Col1Width" and so on.
    for (int i = 0; i < h->count(); ++i)
        store.WriteInteger(section, QStringLiteral("Col%1Width").arg(i), h->sectionSize(i));
    store.WriteInteger(section, QStringLiteral("SortColumn"), h->sortIndicatorSection());
    store.WriteInteger(section, QStringLiteral("SortOrder"),
                       h->sortIndicatorOrder() == Qt::AscendingOrder ? 0 : 1);
}

void TGrid::RestoreLayout(const SettingsStore& store, const QString& section) {
    QHeaderView* h = horizontalHeader();
    for (int i = 0; i < h->count(); ++i) {
        const int width = store.ReadInteger(section, QStringLiteral("Col%1Width").arg(i), 0);
        // A missing key reads as 0, and 0 leaves the section at its current size.
        if (width > 0) h->resizeSection(i, width);
    }
    const int column = store.ReadInteger(section, QStringLiteral("SortColumn"), -1);
    // The default of -1 means no sort was stored; a stored column beyond the current count is
    // ignored.
    if (column >= 0 && column < h->count())
        h->setSortIndicator(column, store.ReadInteger(section, QStringLiteral("SortOrder"), 0) == 0
                                        ? Qt::AscendingOrder
                                        : Qt::DescendingOrder);
}

void TGrid::KeepLayout(SettingsStore& store, const QString& section) {
    // Restoring before connecting keeps the resizes made here from writing the layout straight
    // back.
    RestoreLayout(store, section);
    QHeaderView* h = horizontalHeader();
    // The store is captured by reference and must outlive the header's signals; the section is
    // copied.
    const auto save = [this, &store, section] { SaveLayout(store, section); };
    connect(h, &QHeaderView::sectionResized, this, save);
    connect(h, &QHeaderView::sectionMoved, this, save);
    connect(h, &QHeaderView::sortIndicatorChanged, this, save);
}
