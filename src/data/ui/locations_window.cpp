/*
 * Builds one location screen: a grid over a table editor's rows, an optional combo box for one
 * detail column, and a row of action buttons whose visibility comes from the screen description.
 * Showing the widget opens the editor and fills the combo box; hiding it closes the editor and
 * reloads the model. Each button handler acts on the editor and then calls Refresh, which reloads
 * the model, reselects the editor's current row and lets RowChanged bring the combo box in line.
 * Grid selection changes are written back into the editor's current row.
 */
#include "data/ui/locations_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/prompts.h"
#include "settings/settings_store.h"
#include "widgets/grid.h"

TfrmLocations::TfrmLocations(TLocationScreen::Kind kind, TFbConnection& connection,
                             SettingsStore& settings, IPrompts& prompts,
                             std::function<void(int, int)> setCurrent, QWidget* parent)
    : QWidget(parent),
      screen_(TLocationScreen::Of(kind)),
      connection_(connection),
      settings_(settings),
      prompts_(prompts),
      setCurrent_(std::move(setCurrent)) {
    setObjectName(QStringLiteral("frm") + screen_.layoutSection);
    // The editor must exist before the model, which is built on it; screen_ and connection_ are
    // ready here because they are declared before editor_.
    editor_ = screen_.MakeEditor(connection_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);  // the main window's header shows the caption

    grdRows = new TGrid(this);
    grdRows->setObjectName(QStringLiteral("grdRows"));
    model_ = new TTableEditorModel(*editor_, this);
    grdRows->setModel(model_);
    // Connected only after setModel, because setting a model gives the grid a new selection model.
    connect(grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                editor_->SetCurrent(current.row());
                RowChanged();
            });
    // Same settings section as SaveLayout in the destructor, so a layout kept there is restored
    // here.
    grdRows->KeepLayout(settings_, screen_.layoutSection);
    layout->addWidget(grdRows, 1);

    // Without a detail caption cbxDetail stays null, and showEvent and RowChanged test for that.
    if (!screen_.detailCaption.isEmpty()) {
        auto* detail = new QFormLayout;
        cbxDetail = new QComboBox(this);
        cbxDetail->setObjectName(QStringLiteral("cbxDetail"));
        // Stays disabled until RowChanged sees the editor in Edit or Insert state.
        cbxDetail->setEnabled(false);
        detail->addRow(screen_.detailCaption, cbxDetail);
        layout->addLayout(detail);
        // activated fires only on a user's choice, so RowChanged's setCurrentIndex does not write
        // a value back into the editor.
        connect(cbxDetail, qOverload<int>(&QComboBox::activated), this,
                [this](int i) { editor_->SetValue(screen_.detailColumn, cbxDetail->itemData(i)); });
    }

    auto* buttons = new QHBoxLayout;
    // Hidden buttons are still created, so every button pointer is set and each connect below has
    // a sender.
    auto button = [&](const QString& text, const QString& name, bool shown) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setMinimumHeight(48);
        b->setVisible(shown);
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button(QStringLiteral("Add"), QStringLiteral("btnAdd"), screen_.canAdd);
    btnEdit = button(QStringLiteral("Edit"), QStringLiteral("btnEdit"), true);
    btnDelete = button(QStringLiteral("Delete"), QStringLiteral("btnDelete"), screen_.canDelete);
    btnSave = button(QStringLiteral("Save"), QStringLiteral("btnSave"), true);
    btnSetCurrent = button(QStringLiteral("Set Current"), QStringLiteral("btnSetCurrent"),
                           screen_.canSetCurrent);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(btnAdd, &QPushButton::clicked, this, [this] {
        editor_->Append();
        Refresh();
        // Refresh has just selected the appended row, so typing starts in its first cell.
        grdRows->edit(model_->index(editor_->Current(), 0));
    });
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        editor_->Edit();
        Refresh();
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        QString error;
        if (!editor_->DeleteCurrent(&error)) ShowError(error);
        Refresh();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        // A cell still being typed in goes to the row first.
        grdRows->setCurrentIndex(grdRows->currentIndex());
        QString error;
        if (!editor_->Post(&error)) ShowError(error);
        Refresh();
    });
    connect(btnSetCurrent, &QPushButton::clicked, this, [this] {
        const int row = editor_->Current();
        // Current() is -1 when no row is selected; without a callback the button does nothing.
        if (row < 0 || !setCurrent_) return;
        // Hands the caller the row's key and its stocklocid value.
        setCurrent_(editor_->Key(row), editor_->Value(row, QStringLiteral("stocklocid")).toInt());
    });
}

TfrmLocations::~TfrmLocations() {
    grdRows->SaveLayout(settings_, screen_.layoutSection);
    // The grid and its model are children, destroyed after the editor they read: let go of
    // them first (hiding the window on close still asks the model for its headers).
    grdRows->setModel(nullptr);
    delete model_;
    // Nulled so a hideEvent during the rest of the destruction skips Reload.
    model_ = nullptr;
}

void TfrmLocations::ShowError(const QString& text) {
    prompts_.ShowError(text);
}

void TfrmLocations::showEvent(QShowEvent* event) {
    // A database error from Open or DetailChoices is shown rather than passed on, and Refresh
    // below still runs.
    try {
        editor_->Open();
        if (cbxDetail) {
            cbxDetail->clear();
            // The blank first entry, with null data, stands for no detail value; RowChanged falls
            // back to it.
            cbxDetail->addItem(QString(), QVariant());
            for (const auto& [id, name] : screen_.DetailChoices(connection_))
                cbxDetail->addItem(name, id);
        }
    } catch (const EDatabaseError& e) {
        ShowError(e.Message());
    }
    Refresh();
    QWidget::showEvent(event);
}

void TfrmLocations::hideEvent(QHideEvent* event) {
    editor_->Close();
    if (model_) model_->Reload();
    QWidget::hideEvent(event);
}

void TfrmLocations::Refresh() {
    model_->Reload();
    // A negative current row means there is none, and no grid row is selected.
    if (editor_->Current() >= 0) grdRows->selectRow(editor_->Current());
    RowChanged();
}

void TfrmLocations::RowChanged() {
    if (!cbxDetail) return;
    const auto state = editor_->GetState();
    cbxDetail->setEnabled(state == TTableEditor::State::Edit ||
                          state == TTableEditor::State::Insert);
    const int row = editor_->Current();
    const QVariant id = row >= 0 ? editor_->Value(row, screen_.detailColumn) : QVariant();
    // findData gives -1 for an id not in the list, e.g. id 7 with only ids 1 to 5 offered, and
    // index 0 (the blank entry) is then shown.
    const int i = id.isNull() ? 0 : cbxDetail->findData(id.toInt());
    cbxDetail->setCurrentIndex(i < 0 ? 0 : i);
}
