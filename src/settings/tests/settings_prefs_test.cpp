/*
 * Checks the key tables that map each settings group to the store. It covers the defaults a new
 * workstation gets, tax rates that load only when their tax is switched on, TPrefs saving in table
 * order and round-tripping, and SaveSettings writing main keys then prefs while leaving property
 * keys alone. It also checks that every key of every table is unique and survives a changed value,
 * and covers font strings and colors. Values are compared as text by saving one key into a fresh
 * store and reading it back, so each type's stored form is checked directly.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "settings/font_setting.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

namespace {
// The value of a key as its table loads it, as text, for tables of keys of any group.
template <class S>
QString LoadedText(const S& s, std::span<const TSettingKey<S>> keys, const char* key) {
    for (const auto& k : keys) {
        if (qstrcmp(k.Key, key) != 0) continue;
        SettingsStore out;
        SaveKey(out, s, k);
        return out.ReadString(k.SectionName(), k.KeyName(), "<none>");
    }
    return "<no such key>";
}

TEST(SettingsPrefsTest, ANewWorkstationGetsTheDefaults) {
    const SettingsStore empty;
    TProgramSettings settings;
    TPrefs prefs;
    // Loading from an empty store must leave every key at its default.
    LoadSettings(empty, settings, prefs);

    struct Case {
        const char* key;
        const char* expected;
    };
    // Empty text is a default too, as for blank account names and a font that is not set; colors
    // are stored as signed numbers.
    const Case prefCases[] = {
        {"UseTables", "1"},
        {"GroupSameItems", "1"},
        {"DefaultCAccountLimit", "0"},
        {"AccountTax", ""},
        {"AccountAP", ""},
        {"Tax4VendorName", ""},
        {"CallerIDComSpeed", "9600"},
        {"CurrToPointsRate", "10"},
        {"OrdersOpenNormalFillColor", "-16777211"},
        {"OrderFlaggedItemsColor", "-16777201"},
        {"OrdersOpenSelFont", ""},
        {"InvQtyFormat", "0.000"},
        {"EmailFromName", "<propertyname>"},
        {"CallerIDInitCmd", "AT#CID=1"},
        {"BarcodeDigitsAfterDecimal", "4"},
        {"ShowClientTypeButton", "0"},
        {"CCMarketType", "2"},
        {"CCSecureDevice", "PDC2"},
        {"CCPOSTtoURL", kCCPOSTtoURLDefault},
        {"TotalRoundAmount", "0"},
    };
    for (const auto& c : prefCases)
        EXPECT_EQ(LoadedText(prefs, TPrefs::Keys(), c.key), c.expected) << c.key;

    const Case mainCases[] = {
        {"AskForCloseOrder", "1"},
        {"Takepayment", "1"},
        {"ShowPropertyLogo", "1"},
        {"FTPPort", "21"},
        {"FTPFileName", "<yyy><mm><dd>.csv"},
        {"OrderItemCatsViewsType", "2"},
        {"ItemIconWidth", "65"},
        {"Language", "English"},
        {"ThemeName", "Zorvik"},
        {"FullScreen", "0"},
        {"ToolbarStatus", "1"},
    };
    for (const auto& c : mainCases)
        EXPECT_EQ(LoadedText(settings.Main, TMainSettings::Keys(), c.key), c.expected) << c.key;

    // Groups not looked up through a table here are checked by their fields.
    EXPECT_EQ(settings.Taxes.TaxName3, "PST");
    EXPECT_EQ(settings.Taxes.TipsName, "Service charge");
    EXPECT_TRUE(settings.Taxes.TipsAreDiscountable);
    EXPECT_EQ(settings.Taxes.TaxRate, 0);  // tax 1 is off by default
    EXPECT_EQ(settings.Currency.CountryId, -1);
    EXPECT_EQ(settings.Currency.CurrencyFormat, "0.00");
    EXPECT_EQ(settings.Display.PoleCommandGroup, "CD5220");
    EXPECT_TRUE(settings.Startup.ShowMore);
    EXPECT_FALSE(settings.Startup.DontShow);
    // The constructors give what a load from an empty store gives.
    EXPECT_EQ(LoadedText(TPrefs(), TPrefs::Keys(), "CallerIDComSpeed"), "9600");
    EXPECT_EQ(TMainSettings().ItemIconHeight, 65);
}

TEST(SettingsPrefsTest, RatesAndLimitsOfADisabledTaxReadAsZero) {
    // CalcTax2 is off, so TaxRate2 and ExemLimit2 read as zero despite their stored values;
    // CalcTips off likewise zeroes TipsRate.
    const SettingsStore store(
        "[PropSettings]\nCalcTax=1\nTaxRate=8.25\nCalcTax2=0\nTaxRate2=7.5\nExemLimit2=4\n"
        "CalcTax3=1\nExemLimit3=0.21\nCalcTips=0\nTipsRate=18\nTipsExemLimit=3\n");
    TTaxSettings t;
    LoadKeys(store, t, TTaxSettings::Keys());
    EXPECT_EQ(t.TaxRate, 8.25);
    EXPECT_EQ(t.TaxRate2, 0);
    EXPECT_EQ(t.ExemLimit2, 0);
    EXPECT_EQ(t.TaxRate3, 6.5);  // enabled, key absent: the default
    EXPECT_EQ(t.ExemLimit3, 0.21);
    EXPECT_EQ(t.TipsRate, 0);
    EXPECT_EQ(t.TipsExemLimit, 3);  // not tied to CalcTips
}

TEST(SettingsPrefsTest, PrefsRoundTripThroughTheStoreInTableOrder) {
    TPrefs p;
    // The changes cover booleans, integers, a float, a color, a font, text holding separators and
    // a trailing space, and non-ASCII text.
    p.ShowItemCodeField = false;
    p.WindowAfterCloseOrder = 2;
    p.TotalRoundAmount = 0.05;
    p.OrdersOpenSelFillColor = 0x00FF8000;
    p.OrderGrandTotalFont = TFontSpec{0, 255, "DejaVu Sans", TFontPitch::Variable, 18, true};
    p.EmailPassword = "s3cret; with = signs ";
    p.ItemCField9Name = "Größe";
    p.UseTables = false;

    SettingsStore store;
    // Save writes the Main section in the exact order of TPrefs::Keys.
    p.Save(store);
    QStringList expectedOrder;
    for (const auto& k : TPrefs::Keys()) expectedOrder << k.KeyName();
    EXPECT_EQ(store.ReadSection("Main"), expectedOrder);

    TPrefs back;
    // Loading from the saved text and saving again must give identical text, so no key is lost or
    // reformatted.
    back.Load(SettingsStore(store.Text()));
    SettingsStore again;
    back.Save(again);
    EXPECT_EQ(again.Text(), store.Text());
    EXPECT_FALSE(back.ShowItemCodeField);
    EXPECT_EQ(back.TotalRoundAmount, 0.05);
    EXPECT_EQ(back.OrderGrandTotalFont, p.OrderGrandTotalFont);
    // A font that was never set loads back as no value.
    EXPECT_FALSE(back.OrderTotalSummaryFont.has_value());
    EXPECT_EQ(back.EmailPassword, p.EmailPassword);
}

TEST(SettingsPrefsTest, SaveSettingsWritesMainKeysThenPrefsAndLeavesPropertyKeys) {
    // The store starts with property keys only, and LoadSettings fills the rest from defaults.
    SettingsStore store("[PropSettings]\nTaxRate=8.25\nCalcTax=1\n");
    TProgramSettings settings;
    TPrefs prefs;
    LoadSettings(store, settings, prefs);
    settings.Main.Takepayment = false;
    settings.Main.Language = "Deutsch";
    settings.Taxes.TaxRate = 99;  // changed only through the property settings window
    SaveSettings(store, settings, prefs);

    // SaveSettings keeps the stored TaxRate, writes Takepayment under PropSettings and Language
    // under Main, and creates neither the Welcome nor the frmBillConfig section.
    EXPECT_EQ(store.ReadString("PropSettings", "TaxRate", ""), "8.25");
    EXPECT_EQ(store.ReadString("PropSettings", "Takepayment", ""), "0");
    EXPECT_EQ(store.ReadString("Main", "Language", ""), "Deutsch");
    EXPECT_FALSE(store.SectionExists("Welcome"));
    EXPECT_FALSE(store.SectionExists("frmBillConfig"));
    const QStringList mainKeys = store.ReadSection("Main");
    // The Main section starts with the first main key, and main keys such as FullScreen come
    // before prefs such as OrdersOpenSelFillColor.
    EXPECT_EQ(mainKeys.first(), "AskForCloseOrder");
    EXPECT_LT(mainKeys.indexOf("FullScreen"), mainKeys.indexOf("OrdersOpenSelFillColor"));
}

// Every key of every table: a unique name in its section, and a value changed from its
// default survives a save and a load.
template <class S>
void CheckTable(std::span<const TSettingKey<S>> keys, QSet<QString>& seen) {
    for (const auto& k : keys) {
        // The id is section and name in lower case, because the store matches names without regard
        // to case; seen is shared by all tables, so a clash between tables fails too.
        const QString id = (k.SectionName() + "/" + k.KeyName()).toLower();
        EXPECT_FALSE(seen.contains(id)) << id.toStdString();
        seen.insert(id);
        S changed;
        for (const auto& e : keys) {  // switch on every tax so rates load
            // Only booleans not gated by another key are switched on, since keys tied to them
            // through EnabledBy would otherwise load as zero.
            if (e.Type == TSettingType::Bool && e.EnabledBy == nullptr) {
                SettingsStore on;
                on.WriteBool(e.SectionName(), e.KeyName(), true);
                LoadKey(on, changed, e);
            }
        }
        SettingsStore in;
        QString value;
        // Each type gets a value that differs from its default: booleans take the opposite,
        // numbers a negative or fractional value, text a word, and fonts a full spec.
        switch (k.Type) {
            case TSettingType::Bool:
                value = k.DefBool ? "0" : "1";
                break;
            case TSettingType::Integer:
            case TSettingType::Color:
                value = "-123";
                break;
            case TSettingType::Float:
                value = "123.5";
                break;
            case TSettingType::Text:
                value = "changed";
                break;
            case TSettingType::Font:
                // The spec is already in the form FormatFontSpec writes, so the saved text can be
                // compared as it is.
                value = "1;0;Mono;2;9;u";
                break;
        }
        in.WriteString(k.SectionName(), k.KeyName(), value);
        LoadKey(in, changed, k);
        SettingsStore out;
        SaveKey(out, changed, k);
        // Loading and then saving must give back exactly the text written in.
        EXPECT_EQ(out.ReadString(k.SectionName(), k.KeyName(), "<none>"), value) << k.Key;
    }
}

TEST(SettingsPrefsTest, EveryTableKeyIsUniqueAndRoundTrips) {
    QSet<QString> seen;
    CheckTable(TPrefs::Keys(), seen);
    CheckTable(TStartupSettings::Keys(), seen);
    CheckTable(TPropertyIdentity::Keys(), seen);
    CheckTable(TPropertyAddress::Keys(), seen);
    CheckTable(TTaxSettings::Keys(), seen);
    CheckTable(TCurrencySettings::Keys(), seen);
    CheckTable(TMainSettings::Keys(), seen);
    CheckTable(TCustomerDisplaySettings::Keys(), seen);
    // The count pins the size of the prefs table, so adding or removing a key means updating this
    // number.
    EXPECT_EQ(TPrefs::Keys().size(), 164u);
}

TEST(SettingsPrefsTest, DerivedValues) {
    TPrefs p;
    // Default prefs give a 13-digit barcode with a 6-digit value, and the 18-digit option raises
    // these to 18 and 11.
    EXPECT_TRUE(p.ClientAccountsInUse());
    EXPECT_EQ(p.BarcodeLength(), 13);
    EXPECT_EQ(p.BarcodeValueLength(), 6);
    p.Is18DigitsBarcode = true;
    EXPECT_EQ(p.BarcodeLength(), 18);
    EXPECT_EQ(p.BarcodeValueLength(), 11);
}

TEST(SettingsFontTest, ParseAndFormat) {
    // Semicolons separate charset, color, name, pitch, size and style letters, and color 255 reads
    // as pure red.
    const auto f = ParseFontSpec("0;255;Arial;0;12;bi");
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->Name, "Arial");
    EXPECT_EQ(f->Size, 12);
    EXPECT_TRUE(f->Bold);
    EXPECT_TRUE(f->Italic);
    EXPECT_FALSE(f->Underline);
    EXPECT_FALSE(f->StrikeOut);
    EXPECT_EQ(f->Charset, 0);
    EXPECT_EQ(f->Pitch, TFontPitch::Default);
    EXPECT_EQ(ColorToRgb(f->Color), (TRgb{255, 0, 0}));  // red
    EXPECT_EQ(FormatFontSpec(*f), "0;255;Arial;0;12;bi");

    // Style letters are read without regard to case and written lowercase in the order b, i, u, s.
    const auto all = ParseFontSpec("1;-16777208;Courier New;2;9;SUBI");
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(FormatFontSpec(*all), "1;-16777208;Courier New;2;9;bius");
    EXPECT_EQ(FormatFontSpec(TFontSpec{1, 0, "100%;odd", TFontPitch::Fixed, 8}),
              "1;0;100%;odd;2;8;");  // written as it is; such a name cannot be read back

    // Rejected inputs: blank text, five or seven fields, a non-numeric charset, an empty name,
    // pitch 3, size zero and a fractional size.
    for (const char* bad :
         {"", "  ", "0;255;Arial;0;12", "0;255;Arial;0;12;b;x", "x;255;Arial;0;12;b",
          "0;255;;0;12;b", "0;255;Arial;3;12;b", "0;255;Arial;0;0;b", "0;255;Arial;0;1.5;b"})
        EXPECT_FALSE(ParseFontSpec(bad).has_value()) << bad;
}

TEST(SettingsFontTest, Colors) {
    // A system color maps to its index and to an RGB value, while a plain color keeps red in the
    // low byte, so 0x00336699 is red 0x99, green 0x66 and blue 0x33.
    EXPECT_TRUE(IsSystemColor(kColorWindow));
    EXPECT_EQ(SystemColorIndex(kColorWindow), 5);
    EXPECT_EQ(SystemColorIndex(kColorBtnFace), 15);
    EXPECT_EQ(ColorToRgb(kColorWindow), (TRgb{255, 255, 255}));
    EXPECT_EQ(ColorToRgb(0x00336699), (TRgb{0x99, 0x66, 0x33}));
    EXPECT_EQ(RgbToColor({0x99, 0x66, 0x33}), 0x00336699);
    EXPECT_FALSE(IsSystemColor(0));
}
}  // namespace
