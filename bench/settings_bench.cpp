// Load and save of a protected settings file of about 300 keys; prints iterations per second.
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QTemporaryDir>

#include "settings/config_file.h"
#include "settings/prefs.h"
#include "settings/program_settings.h"

namespace {
// f runs iterations times back to back on the steady clock; only the total is taken, so the rate
// is an average with no per-call spread.
template <class F>
void Measure(const char* name, int iterations, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) f();
    // duration<double> counts seconds, so 500 iterations in 0.25 s print 2000 per second.
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%-34s %8.0f per second  (%d in %.3f s)\n", name, iterations / took.count(),
                iterations, took.count());
}

// Every program key with its default, plus window geometry of a few dialogs: a settings file
// as a workstation that has run for a while would hold.
SettingsStore TypicalStore() {
    // Only default-constructed settings are saved, so every value is its default.
    SettingsStore store;
    TProgramSettings settings;
    TPrefs prefs;
    SaveStartupSettings(store, settings.Startup);
    SavePropertySettings(store, settings.Property, TPropertyAddress(), settings.Taxes,
                         settings.Currency);
    SaveKeys(store, settings.Display, TCustomerDisplaySettings::Keys());
    SaveSettings(store, settings, prefs);
    // Seven forms with five keys each add 35 integer keys, all written as 480.
    for (const char* form : {"frmLogin", "frmOrders", "frmPreferences", "frmPropSettings",
                             "frmTakePayment", "frmBillConfig", "frmReports"}) {
        for (const char* key : {"Left", "Top", "Width", "Height", "WindState"})
            store.WriteInteger(form, key, 480);
    }
    return store;
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath("default.cfg");
    const SettingsStore store = TypicalStore();
    int keys = 0;
    // The key count is summed section by section over every section of the store.
    for (const QString& s : store.ReadSections()) keys += store.ReadSection(s).size();
    std::printf("settings file: %d keys, %lld characters of text\n", keys,
                static_cast<long long>(store.Text().size()));

    Measure("SaveConfigFile (protected)", 500, [&] { SaveConfigFile(path, store); });
    Measure("LoadConfigFile (protected)", 500, [&] {
        SettingsStore s;
        LoadConfigFile(path, s);
    });
    // The pass phrase and the sealed text are produced once, outside the measurements, so the
    // protect and unprotect timings leave out that setup.
    const QByteArray key = *ConfigPassPhrase();
    const QString text = store.Text();
    const QString sealed = QString::fromLatin1(ProtectConfigText(text, key));
    Measure("protect text (no file)", 2000, [&] { ProtectConfigText(text, key); });
    Measure("unprotect text (no file)", 2000, [&] { UnprotectConfigText(sealed, key); });
    // Each iteration builds a store from the text and writes it back out, a parse and serialise
    // round trip.
    Measure("SetText + Text", 2000, [&] { SettingsStore(text).Text(); });
    Measure("LoadSettings (all keys)", 2000, [&] {
        TProgramSettings settings;
        TPrefs prefs;
        LoadSettings(store, settings, prefs);
    });
    return 0;
}
