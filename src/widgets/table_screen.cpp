/*
 * Builds an administration screen over one table editor: a grid fed by a TTableEditorModel, a form
 * with one control per field spec, and the New, Edit, Save and Delete buttons. Selecting a grid
 * row moves the editor's current row and fills the form. Form edits write straight to the current
 * row, except while filling_ is set. Each button calls the editor and then Refresh, which resets
 * the model, selects the current row again and refills the form, enabling its controls only in
 * edit or insert. Showing the screen reads the choice lists and the rows again; hiding it closes
 * the editor.
 */
#include "widgets/table_screen.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QVBoxLayout>
#include <optional>

#include "core/prompts.h"
#include "settings/font_setting.h"
#include "settings/settings_store.h"
#include "widgets/grid.h"

namespace {
// A null value shows "(none)"; anything else is converted by ColorToRgb and shown as #rrggbb.
QString ColorText(const QVariant& v) {
    if (v.isNull()) return QStringLiteral("(none)");
    const TRgb rgb = ColorToRgb(v.toInt());
    return QColor(rgb.r, rgb.g, rgb.b).name();
}
}  // namespace

namespace {
// A typed number: the point, or the decimal separator of the system's language, and no grouping.
std::optional<double> ParseNumber(const QString& text) {
    const QString s = text.trimmed();
    bool ok = false;
    // The C locale is tried first, so "1.5" is accepted whatever the system language.
    double d = QLocale::c().toDouble(s, &ok);
    // A text holding the C locale's group separator, a comma, is not trusted as a C number, so
    // "1,50" falls through to the system locale, where it may read as 1.5.
    if (ok && !s.contains(QLocale::c().groupSeparator())) return d;
    QLocale system;
    // Grouping is refused, so a separator is only ever read as the decimal one.
    system.setNumberOptions(QLocale::RejectGroupSeparator);
    d = system.toDouble(s, &ok);
    if (ok) return d;
    return std::nullopt;
}
}  // namespace

TfrmTableScreen::TfrmTableScreen(std::unique_ptr<TTableEditor> editor, QList<TFieldSpec> fields,
                                 Options options, SettingsStore& settings, IPrompts& prompts,
                                 QWidget* parent)
    : QWidget(parent),
      editor_(std::move(editor)),
      fields_(std::move(fields)),
      options_(std::move(options)),
      settings_(settings),
      prompts_(prompts) {
    // The object name is "frm" plus the layout section: the section "Products" gives
    // "frmProducts".
    setObjectName(QStringLiteral("frm") + options_.layoutSection);
    // The screen's caption is shown by the main window's header. Grid on the left, the form of
    // the current row on the right (scrolling when it is long), buttons below.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    aboveGrid_ = new QVBoxLayout;
    layout->addLayout(aboveGrid_);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    grdRows = new TGrid(splitter);
    grdRows->setObjectName(QStringLiteral("grdRows"));
    model_ = new TTableEditorModel(*editor_, this);
    grdRows->setModel(model_);
    // This must follow setModel, because setModel gives the view a new selection model.
    connect(grdRows->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                editor_->SetCurrent(current.row());
                FillForm();
            });
    // No stored width for the first column means no layout was ever saved; Refresh then fits the
    // columns to their contents once.
    sizeColumns_ = !settings_.ValueExists(options_.layoutSection, QStringLiteral("Col0Width"));
    grdRows->KeepLayout(settings_, options_.layoutSection);
    auto* scroll = new QScrollArea(splitter);
    scroll->setWidgetResizable(true);
    auto* formHost = new QWidget(scroll);
    scroll->setWidget(formHost);
    splitter->addWidget(grdRows);
    splitter->addWidget(scroll);
    // The grid takes about three fifths of any extra width and the form two fifths.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    auto* form = new QFormLayout(formHost);
    for (const TFieldSpec& f : fields_) {
        QWidget* control = nullptr;
        // The column is copied so that each lambda holds its own name.
        const QString column = f.column;
        switch (f.kind) {
            case TFieldSpec::Kind::Text:
            case TFieldSpec::Kind::Number: {
                auto* edit = new QLineEdit(this);
                if (f.maxLength > 0) edit->setMaxLength(f.maxLength);
                if (f.kind == TFieldSpec::Kind::Number)
                    edit->setValidator(new QDoubleValidator(edit));
                connect(edit, &QLineEdit::textEdited, this, [this, column, f](const QString& t) {
                    // Changes are ignored while FillForm is putting a row's values into the form.
                    if (filling_) return;
                    if (f.kind == TFieldSpec::Kind::Number) {
                        // A text that is no number is kept aside and refused at Save: storing
                        // it as 0 or NULL would lose what was meant ("1,50" for 1.50).
                        const std::optional<double> d = ParseNumber(t);
                        // Empty text stores NULL and a number stores the double. Anything else
                        // goes to badNumbers_ and the editor keeps its old value: "abc" typed into
                        // Price gives badNumbers_["Price"] = "abc".
                        if (t.trimmed().isEmpty() || d) {
                            badNumbers_.remove(column);
                            editor_->SetValue(column, d ? QVariant(*d) : QVariant());
                        } else {
                            badNumbers_.insert(column, t);
                        }
                    } else {
                        editor_->SetValue(column, t);
                    }
                });
                control = edit;
                break;
            }
            case TFieldSpec::Kind::Memo: {
                auto* memo = new QPlainTextEdit(this);
                memo->setMaximumHeight(90);
                connect(memo, &QPlainTextEdit::textChanged, this, [this, column, memo] {
                    if (!filling_) editor_->SetValue(column, memo->toPlainText());
                });
                control = memo;
                break;
            }
            case TFieldSpec::Kind::Flag: {
                auto* box = new QCheckBox(f.caption, this);
                connect(box, &QCheckBox::toggled, this, [this, column](bool on) {
                    if (!filling_)
                        editor_->SetValue(column, on ? QStringLiteral("1") : QStringLiteral("0"));
                });
                control = box;
                break;
            }
            case TFieldSpec::Kind::Choice: {
                auto* list = new QComboBox(this);
                for (const auto& [value, text] : f.choices) list->addItem(text, value);
                // activated fires only on a user's choice, so FillForm's setCurrentIndex never
                // writes back.
                connect(list, qOverload<int>(&QComboBox::activated), this,
                        [this, column, list](int i) {
                            if (!filling_) editor_->SetValue(column, list->itemData(i));
                        });
                control = list;
                break;
            }
            case TFieldSpec::Kind::Color: {
                auto* button = new QPushButton(this);
                connect(button, &QPushButton::clicked, this, [this, column, button] {
                    const int row = editor_->Current();
                    const TRgb old = ColorToRgb(editor_->Value(row, column).toInt());
                    const QColor c = QColorDialog::getColor(QColor(old.r, old.g, old.b), this);
                    // A cancelled dialog gives an invalid colour, and nothing is stored.
                    if (!c.isValid()) return;
                    const int stored = RgbToColor(TRgb{c.red(), c.green(), c.blue()});
                    // The button shows the new colour only when the editor accepts the value.
                    if (editor_->SetValue(column, stored)) button->setText(ColorText(stored));
                });
                control = button;
                break;
            }
        }
        control->setObjectName(QStringLiteral("fld_") + column);
        // A flag's caption is on its check box, so its row has no label.
        if (f.kind == TFieldSpec::Kind::Flag)
            form->addRow(control);
        else
            form->addRow(f.caption, control);
        // controls_ keeps the fields in spec order; FillForm, SetEditable, ReadChoices and
        // FieldControl all walk it.
        controls_.append({f, control});
    }

    buttons_ = new QHBoxLayout;
    auto button = [&](const QString& text, const QString& name, bool shown) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        // Buttons that options turn off are still created but hidden, so btnNew and btnDelete are
        // never null.
        b->setVisible(shown);
        buttons_->addWidget(b);
        return b;
    };
    btnNew = button(QStringLiteral("New"), QStringLiteral("btnNew"), options_.canAdd);
    btnEdit = button(QStringLiteral("Edit"), QStringLiteral("btnEdit"), true);
    btnSave = button(QStringLiteral("Save"), QStringLiteral("btnSave"), true);
    btnDelete = button(QStringLiteral("Delete"), QStringLiteral("btnDelete"), options_.canDelete);
    buttons_->addStretch();
    layout->addLayout(buttons_);

    connect(btnNew, &QPushButton::clicked, this, [this] {
        editor_->Append();
        Refresh();
    });
    connect(btnEdit, &QPushButton::clicked, this, [this] {
        editor_->Edit();
        Refresh();
    });
    connect(btnSave, &QPushButton::clicked, this, [this] {
        // Save is refused while any number field holds text that is no number. The first entry in
        // hash order is reported, and the row stays in edit.
        if (!badNumbers_.isEmpty()) {
            prompts_.ShowError(QStringLiteral("\"%1\" is not a valid number.")
                                   .arg(badNumbers_.constBegin().value()));
            return;  // the row stays in edit, as typed
        }
        QString error;
        // Even after a failed Post, the choices are read again and the screen refreshed. Reading
        // them after a save lets the lists offer a row just saved on this screen.
        if (!editor_->Post(&error)) prompts_.ShowError(error);
        ReadChoices();
        Refresh();
    });
    connect(btnDelete, &QPushButton::clicked, this, [this] {
        const int row = editor_->Current();
        // With no current row there is nothing to delete.
        if (row < 0) return;
        if (options_.deleteQuestion) {
            const QString question = options_.deleteQuestion(*editor_, row);
            // An empty question deletes without asking; any answer but Yes stops the delete.
            if (!question.isEmpty() &&
                prompts_.ShowMessageDialog(question, TMsgDlgType::Warning, TMsgDlgButtons::YesNo) !=
                    TModalResult::Yes)
                return;
        }
        QString error;
        if (!editor_->DeleteCurrent(&error)) prompts_.ShowError(error);
        Refresh();
    });
}

TfrmTableScreen::~TfrmTableScreen() {
    // The layout is saved once more here. The model is detached and deleted before editor_, a
    // member, is destroyed; the QWidget base only deletes its children later.
    grdRows->SaveLayout(settings_, options_.layoutSection);
    // The grid and its model are children, destroyed after the editor they read: let go of
    // them first (hiding the window on close still asks the model for its headers).
    grdRows->setModel(nullptr);
    delete model_;
    model_ = nullptr;
}

void TfrmTableScreen::AddAboveGrid(QWidget* widget) {
    aboveGrid_->addWidget(widget);
}

QHBoxLayout* TfrmTableScreen::ExtraButtonRow() {
    if (!extraButtons_) {
        extraButtons_ = new QHBoxLayout;
        extraButtons_->addStretch();
        // layout() is the QVBoxLayout built in the constructor, so the extra row goes under the
        // button row. The stretch comes first, so buttons added later sit at the right.
        static_cast<QVBoxLayout*>(layout())->addLayout(extraButtons_);
    }
    return extraButtons_;
}

QWidget* TfrmTableScreen::FieldControl(const QString& column) const {
    // Returns the first control for the column, or null when no field uses it.
    for (const auto& [spec, control] : controls_)
        if (spec.column == column) return control;
    return nullptr;
}

void TfrmTableScreen::Reopen() {
    try {
        // Only database errors are caught here. Refresh runs either way, so a failed open shows
        // whatever the editor still holds.
        editor_->Open();
    } catch (const EDatabaseError& e) {
        prompts_.ShowError(e.Message());
    }
    Refresh();
}

void TfrmTableScreen::ReadChoices() {
    for (const auto& [spec, control] : controls_) {
        auto* list = qobject_cast<QComboBox*>(control);
        // Lists without readChoices keep the fixed choices they got from their spec.
        if (!list || !spec.readChoices) continue;
        try {
            const auto choices = spec.readChoices();
            // The list is emptied and filled again; only a later FillForm selects the stored
            // value.
            list->clear();
            for (const auto& [value, text] : choices) list->addItem(text, value);
        } catch (const EDatabaseError& e) {
            prompts_.ShowError(e.Message());
            // Reading stops at the first failure, and the remaining lists keep their old entries.
            return;
        }
    }
}

void TfrmTableScreen::showEvent(QShowEvent* event) {
    // Choices are read before the rows, so the FillForm run by Reopen's Refresh finds the stored
    // values in the lists.
    ReadChoices();
    Reopen();
    QWidget::showEvent(event);
}

void TfrmTableScreen::hideEvent(QHideEvent* event) {
    editor_->Close();
    // model_ is checked because the destructor has already deleted it when a hide comes during
    // destruction.
    if (model_) model_->Reload();
    QWidget::hideEvent(event);
}

void TfrmTableScreen::Refresh() {
    model_->Reload();
    // Columns are fitted once, and only when there are rows, since an empty grid would fit them to
    // their headers alone.
    if (sizeColumns_ && editor_->RowCount() > 0) {
        grdRows->resizeColumnsToContents();
        sizeColumns_ = false;
    }
    // selectRow moves the view's current index; a change of row fires currentRowChanged, which
    // calls SetCurrent and FillForm before the FillForm below.
    if (editor_->Current() >= 0) grdRows->selectRow(editor_->Current());
    FillForm();
}

void TfrmTableScreen::SetEditable(bool on) {
    for (const auto& [spec, control] : controls_) control->setEnabled(on);
}

void TfrmTableScreen::FillForm() {
    // filling_ keeps the controls' change signals from writing back. badNumbers_ is cleared
    // because the form now shows stored values.
    filling_ = true;
    badNumbers_.clear();
    const int row = editor_->Current();
    for (const auto& [spec, control] : controls_) {
        const QVariant v = row >= 0 ? editor_->Value(row, spec.column) : QVariant();
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            edit->setText(v.isNull() ? QString() : v.toString());
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(control))
            memo->setPlainText(v.toString());
        else if (auto* box = qobject_cast<QCheckBox*>(control))
            box->setChecked(v.toString() == u"1");
        else if (auto* list = qobject_cast<QComboBox*>(control)) {
            // The last item whose data matches the stored value as text is chosen; a null value or
            // no match selects the first item. A stored 3 with items "", 1, 3 gives index 2.
            int i = 0;
            for (int k = 0; k < list->count(); ++k)
                if (!v.isNull() && list->itemData(k).toString() == v.toString()) i = k;
            list->setCurrentIndex(i);
        } else if (auto* button = qobject_cast<QPushButton*>(control))
            button->setText(ColorText(v));
    }
    const auto state = editor_->GetState();
    // Controls are enabled only while the editor is in edit or insert.
    SetEditable(state == TTableEditor::State::Edit || state == TTableEditor::State::Insert);
    filling_ = false;
}
