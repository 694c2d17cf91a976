/*
 * Builds the preferences dialog: one scrolling form per entry of PrefsPages, one row per setting
 * key, each control made by MakeControl from the type of the key's field. The controls edit copies
 * of the settings held in values_, and each control adds to toValues_ a closure that writes its
 * state into that copy. OK runs every closure and then ApplyPreferences with the real settings;
 * Cancel only rejects, so the settings passed in stay as they were. TFontEdit is the control for
 * an optional font spec, where no value means the system font.
 */
#include "app/ui/preferences_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleValidator>
#include <QFontDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "widgets/screen_font.h"

namespace {
// A system colour has no RGB value here, so it maps to transparent; this is what the swatches show
// and what the colour dialogs start from.
QColor ToQColor(int stored) {
    if (IsSystemColor(stored)) return QColor(Qt::transparent);
    const TRgb rgb = ColorToRgb(stored);
    return QColor(rgb.r, rgb.g, rgb.b);
}

// For example, face "Sans", size 12, bold and not italic gives "Sans, 12 pt, bold"; no value gives
// "(system font)".
QString FontText(const std::optional<TFontSpec>& f) {
    if (!f) return QStringLiteral("(system font)");
    return QStringLiteral("%1, %2 pt%3%4")
        .arg(f->Name)
        .arg(f->Size)
        .arg(f->Bold ? QStringLiteral(", bold") : QString())
        .arg(f->Italic ? QStringLiteral(", italic") : QString());
}
}  // namespace

// Each button or list edits value_ through Editable and then calls Show, which rebuilds the text,
// swatch and charset list from value_; Default clears value_, which returns to the system font.
TFontEdit::TFontEdit(std::optional<TFontSpec> value, QWidget* parent)
    : QWidget(parent), value_(std::move(value)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    btnFont = new QPushButton(this);
    btnFont->setObjectName(QStringLiteral("btnFont"));
    btnColor = new QPushButton(this);
    btnColor->setObjectName(QStringLiteral("btnColor"));
    cbxCharset = new QComboBox(this);
    cbxCharset->setObjectName(QStringLiteral("cbxCharset"));
    btnDefault = new QPushButton(QStringLiteral("Default"), this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    row->addWidget(btnFont, 1);
    row->addWidget(btnColor);
    row->addWidget(cbxCharset);
    row->addWidget(btnDefault);
    connect(btnFont, &QPushButton::clicked, this, [this] {
        // The dialog starts from the stored spec laid over the application font, or from the
        // application font itself when nothing is stored.
        const QFont start =
            value_ ? WithFontSpec(QApplication::font(), *value_) : QApplication::font();
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, start, this);
        // A cancelled font dialog leaves the value as it was.
        if (!ok) return;
        TFontSpec& spec = Editable();
        spec.Name = f.family();
        // pointSize is -1 for a font sized in pixels; the previous size is then kept.
        if (f.pointSize() > 0) spec.Size = f.pointSize();
        spec.Bold = f.bold();
        spec.Italic = f.italic();
        spec.Underline = f.underline();
        spec.StrikeOut = f.strikeOut();
        Show();
    });
    connect(btnColor, &QPushButton::clicked, this, [this] {
        const QColor c = QColorDialog::getColor(
            value_ ? ToQColor(value_->Color) : palette().color(QPalette::WindowText), this);
        // An invalid colour means the colour dialog was cancelled.
        if (!c.isValid()) return;
        Editable().Color = RgbToColor(TRgb{c.red(), c.green(), c.blue()});
        Show();
    });
    // activated fires only on a user's choice, so the clear and setCurrentIndex in Show do not run
    // this handler again.
    connect(cbxCharset, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        Editable().Charset = cbxCharset->itemData(i).toInt();
        Show();
    });
    connect(btnDefault, &QPushButton::clicked, this, [this] {
        value_.reset();
        Show();
    });
    Show();
}

// Returns a reference into value_, which the handlers change in place; when the application font
// has no point size, Size keeps the default of TFontSpec.
TFontSpec& TFontEdit::Editable() {
    // Colour or character set picked for the system's font: the stored value must name a face
    // and size, so it starts from the font in use.
    if (!value_) {
        const QFont f = QApplication::font();
        TFontSpec spec;
        spec.Name = f.family();
        if (f.pointSize() > 0) spec.Size = f.pointSize();
        value_ = spec;
    }
    return *value_;
}

void TFontEdit::Show() {
    btnFont->setText(FontText(value_));
    const int color = value_ ? value_->Color : 0;
    btnColor->setText(value_ ? ToQColor(color).name() : QStringLiteral("Colour"));
    QPixmap swatch(18, 18);
    swatch.fill(value_ ? ToQColor(color) : QColor(Qt::transparent));
    btnColor->setIcon(QIcon(swatch));
    cbxCharset->clear();
    // With no stored font, the list shows the default character set of TFontSpec.
    const int charset = value_ ? value_->Charset : TFontSpec{}.Charset;
    bool listed = false;
    for (const auto& [number, caption] : FontCharsets()) {
        cbxCharset->addItem(caption, number);
        listed = listed || number == charset;
    }
    // A stored character set that FontCharsets does not list is added as an extra item, so
    // findData finds it and the value survives; for example, an unlisted set 77 shows as
    // "Character set 77".
    if (!listed) cbxCharset->addItem(QStringLiteral("Character set %1").arg(charset), charset);
    cbxCharset->setCurrentIndex(cbxCharset->findData(charset));
    // Default is enabled only when a custom font is stored.
    btnDefault->setEnabled(value_.has_value());
}

// std::visit opens key.Field, a pointer to a member of S, and picks the control from the member's
// type: bool gives a check box; int gives a colour button, a choice list or a spin box; double
// gives a line edit; QString gives a choice list or a line edit; anything else gives a font
// editor. The closures keep a reference to the member inside values, which is written only when OK
// runs them.
template <class S>
QWidget* TfrmPreferences::MakeControl(const TSettingKey<S>& key, S& values) {
    const QString name = key.KeyName();
    const QStringList choices = PrefsKeyChoices(name);
    QWidget* control = nullptr;
    std::visit(
        [&](auto member) {
            using M = std::remove_reference_t<decltype(values.*member)>;
            M& value = values.*member;
            if constexpr (std::is_same_v<M, bool>) {
                auto* box = new QCheckBox(PrefsKeyCaption(name));
                box->setChecked(value);
                toValues_.append([box, &value] { value = box->isChecked(); });
                control = box;
            } else if constexpr (std::is_same_v<M, int>) {
                if (key.Type == TSettingType::Color) {
                    auto* button = new QPushButton;
                    // The picked colour is kept in a shared int so that paint, the click handler
                    // and the write-back closure all see the same value.
                    auto current = std::make_shared<int>(value);
                    auto paint = [button, current] {
                        const QColor c = ToQColor(*current);
                        button->setText(IsSystemColor(*current) ? QStringLiteral("System colour")
                                                                : c.name());
                        // A swatch as the button's icon (a style sheet per button would
                        // be applied to every child window painted afterwards).
                        QPixmap swatch(18, 18);
                        swatch.fill(IsSystemColor(*current) ? QColor(Qt::transparent) : c);
                        button->setIcon(QIcon(swatch));
                    };
                    paint();
                    connect(button, &QPushButton::clicked, this, [this, current, paint] {
                        const QColor c = QColorDialog::getColor(ToQColor(*current), this);
                        if (!c.isValid()) return;
                        *current = RgbToColor(TRgb{c.red(), c.green(), c.blue()});
                        paint();
                    });
                    toValues_.append([current, &value] { value = *current; });
                    control = button;
                } else if (!choices.isEmpty()) {
                    auto* list = new QComboBox;
                    list->addItems(choices);
                    // An int with choices stores the index of the choice; an index out of range is
                    // clamped, so 7 with three choices shows the third and -1 shows the first.
                    list->setCurrentIndex(std::clamp(value, 0, int(choices.size()) - 1));
                    toValues_.append([list, &value] { value = list->currentIndex(); });
                    control = list;
                } else {
                    auto* spin = new QSpinBox;
                    spin->setRange(-1000000000, 1000000000);
                    spin->setValue(value);
                    toValues_.append([spin, &value] { value = spin->value(); });
                    control = spin;
                }
            } else if constexpr (std::is_same_v<M, double>) {
                auto* edit = new QLineEdit(QString::number(value, 'g', 15));
                edit->setValidator(new QDoubleValidator(edit));
                toValues_.append([edit, &value] {
                    bool ok = false;
                    // Text that does not parse in the current locale leaves the stored value
                    // unchanged.
                    const double d = QLocale().toDouble(edit->text(), &ok);
                    if (ok) value = d;
                });
                control = edit;
            } else if constexpr (std::is_same_v<M, QString>) {
                if (!choices.isEmpty()) {
                    auto* list = new QComboBox;
                    list->addItems(choices);
                    // A string with choices stores the text of the choice; stored text that is not
                    // a choice shows the first one, and OK then writes that choice.
                    list->setCurrentIndex(std::max(0, int(choices.indexOf(value))));
                    toValues_.append([list, &value] { value = list->currentText(); });
                    control = list;
                } else {
                    auto* edit = new QLineEdit(value);
                    // Keys marked secret are shown masked.
                    if (PrefsKeyIsSecret(name)) edit->setEchoMode(QLineEdit::Password);
                    toValues_.append([edit, &value] { value = edit->text(); });
                    control = edit;
                }
            } else {  // a font
                auto* edit = new TFontEdit(value);
                toValues_.append([edit, &value] { value = edit->Value(); });
                control = edit;
            }
        },
        key.Field);
    // The control is named after its key, and controls_ finds it by that name.
    control->setObjectName(name);
    controls_.insert(name, control);
    return control;
}

TfrmPreferences::TfrmPreferences(TPrefs& prefs, TMainSettings& main, const TAutostart& autostart,
                                 const QString& executablePath, QWidget* parent)
    : QDialog(parent),
      prefs_(prefs),
      main_(main),
      autostart_(autostart),
      executablePath_(executablePath) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    // The dialog edits these copies; prefs and main change only in btnOKClick.
    values_.prefs = prefs;
    values_.main = main;
    values_.autostart = autostart.IsEnabled();

    // Keys are found by name, first among TPrefs and then among TMainSettings; a page key found in
    // neither gets no row.
    QHash<QString, const TSettingKey<TPrefs>*> prefKeys;
    for (const auto& k : TPrefs::Keys()) prefKeys.insert(k.KeyName(), &k);
    QHash<QString, const TSettingKey<TMainSettings>*> mainKeys;
    for (const auto& k : TMainSettings::Keys()) mainKeys.insert(k.KeyName(), &k);

    auto* layout = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    lstPages = new QListWidget(this);
    lstPages->setObjectName(QStringLiteral("lstPages"));
    lstPages->setFixedWidth(200);
    pnlPages = new QStackedWidget(this);
    body->addWidget(lstPages);
    body->addWidget(pnlPages, 1);
    layout->addLayout(body, 1);

    for (const TPrefsPage& page : PrefsPages()) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto* inner = new QWidget;
        auto* form = new QFormLayout(inner);
        for (const QString& key : page.keys) {
            QWidget* control = nullptr;
            if (const auto* k = prefKeys.value(key))
                control = MakeControl(*k, values_.prefs);
            else if (const auto* m = mainKeys.value(key))
                control = MakeControl(*m, values_.main);
            if (!control) continue;
            // A check box carries its own caption, so its row has no label.
            if (qobject_cast<QCheckBox*>(control))
                form->addRow(control);
            else
                form->addRow(PrefsKeyCaption(key) + u':', control);
        }
        // Autostart is not a settings key; its check box is added only to the page titled
        // Advanced, and without that page no closure for it is added.
        if (page.title == u"Advanced") {
            chkAutostart = new QCheckBox(QStringLiteral("Autostart program at logon"));
            chkAutostart->setObjectName(QStringLiteral("chkAutostart"));
            chkAutostart->setChecked(values_.autostart);
            toValues_.append([this] { values_.autostart = chkAutostart->isChecked(); });
            form->addRow(chkAutostart);
        }
        scroll->setWidget(inner);
        pnlPages->addWidget(scroll);
        lstPages->addItem(page.title);
    }
    // Rows and pages are added in the same order, so a row's index is its page's index.
    connect(lstPages, &QListWidget::currentRowChanged, pnlPages, &QStackedWidget::setCurrentIndex);
    lstPages->setCurrentRow(0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfrmPreferences::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumSize(820, 600);
}

// The closures run first so that values_ holds what the controls show; ApplyPreferences then
// receives those values together with the settings to change, and only after that does the dialog
// close.
void TfrmPreferences::btnOKClick() {
    for (const auto& f : toValues_) f();
    ApplyPreferences(values_, autostart_, executablePath_, prefs_, main_);
    accept();
}
