#pragma once

#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include <QString>

#include "settings/font_setting.h"
#include "settings/settings_store.h"

// Key tables: one row per settings key (section, name, type, default) bound to a member of a
// plain settings struct. The tables drive loading, saving and the defaults, so the read and
// write code exists once.

enum class TSettingType { Bool, Integer, Float, Text, Color, Font };

template <class S>
struct TSettingKey {
    using Member =
        std::variant<bool S::*, int S::*, double S::*, QString S::*, std::optional<TFontSpec> S::*>;

    const char* Section;
    const char* Key;
    TSettingType Type;
    Member Field;
    bool DefBool = false;
    int DefInt = 0;
    double DefFloat = 0;
    const char* DefText = "";
    // A text default that depends on values loaded before this key (null: DefText).
    QString (*DefTextOf)(const S&) = nullptr;
    // When set and false at load time, the value loads as 0 whatever the file holds.
    bool S::*EnabledBy = nullptr;

    QString SectionName() const { return QString::fromLatin1(Section); }
    QString KeyName() const { return QString::fromLatin1(Key); }
    // The default as the store would hold it ("1", "6.5", "Sales tax"); empty for a font.
    QString DefaultText(const S& loadedSoFar) const;
};

template <class S>
TSettingKey<S> BoolKey(const char* section, const char* key, bool S::*field, bool def) {
    TSettingKey<S> k{section, key, TSettingType::Bool, field};
    k.DefBool = def;
    return k;
}
template <class S>
TSettingKey<S> IntKey(const char* section, const char* key, int S::*field, int def) {
    TSettingKey<S> k{section, key, TSettingType::Integer, field};
    k.DefInt = def;
    return k;
}
template <class S>
TSettingKey<S> ColorKey(const char* section, const char* key, int S::*field, int def) {
    TSettingKey<S> k{section, key, TSettingType::Color, field};
    k.DefInt = def;
    return k;
}
template <class S>
TSettingKey<S> FloatKey(const char* section, const char* key, double S::*field, double def,
                        bool S::*enabledBy = nullptr) {
    TSettingKey<S> k{section, key, TSettingType::Float, field};
    k.DefFloat = def;
    k.EnabledBy = enabledBy;
    return k;
}
template <class S>
TSettingKey<S> TextKey(const char* section, const char* key, QString S::*field,
                       const char* def = "") {
    TSettingKey<S> k{section, key, TSettingType::Text, field};
    k.DefText = def;
    return k;
}
template <class S>
TSettingKey<S> TextKeyBy(const char* section, const char* key, QString S::*field,
                         QString (*def)(const S&)) {
    TSettingKey<S> k{section, key, TSettingType::Text, field};
    k.DefTextOf = def;
    return k;
}
template <class S>
TSettingKey<S> FontKey(const char* section, const char* key, std::optional<TFontSpec> S::*field) {
    return TSettingKey<S>{section, key, TSettingType::Font, field};
}

template <class S>
QString TSettingKey<S>::DefaultText(const S& loadedSoFar) const {
    switch (Type) {
        case TSettingType::Bool:
            return DefBool ? QStringLiteral("1") : QStringLiteral("0");
        case TSettingType::Integer:
        case TSettingType::Color:
            return QString::number(DefInt);
        case TSettingType::Float:
            return SettingsStore::FloatToText(DefFloat);
        case TSettingType::Text:
            return DefTextOf ? DefTextOf(loadedSoFar) : QString::fromUtf8(DefText);
        case TSettingType::Font:
            return QString();
    }
    return QString();
}

template <class S>
void LoadKey(const SettingsStore& store, S& s, const TSettingKey<S>& k) {
    const QString section = k.SectionName();
    const QString key = k.KeyName();
    const bool disabled = k.EnabledBy && !(s.*k.EnabledBy);
    std::visit(
        [&](auto field) {
            using T = std::remove_reference_t<decltype(s.*field)>;
            if constexpr (std::is_same_v<T, bool>) {
                s.*field = disabled ? false : store.ReadBool(section, key, k.DefBool);
            } else if constexpr (std::is_same_v<T, int>) {
                s.*field = disabled ? 0 : store.ReadInteger(section, key, k.DefInt);
            } else if constexpr (std::is_same_v<T, double>) {
                s.*field = disabled ? 0.0 : store.ReadFloat(section, key, k.DefFloat);
            } else if constexpr (std::is_same_v<T, QString>) {
                s.*field = store.ReadString(section, key, k.DefaultText(s));
            } else {
                s.*field = ParseFontSpec(store.ReadString(section, key, QString()));
            }
        },
        k.Field);
}

template <class S>
void SaveKey(SettingsStore& store, const S& s, const TSettingKey<S>& k) {
    const QString section = k.SectionName();
    const QString key = k.KeyName();
    std::visit(
        [&](auto field) {
            using T = std::remove_cvref_t<decltype(s.*field)>;
            if constexpr (std::is_same_v<T, bool>) {
                store.WriteBool(section, key, s.*field);
            } else if constexpr (std::is_same_v<T, int>) {
                store.WriteInteger(section, key, s.*field);
            } else if constexpr (std::is_same_v<T, double>) {
                store.WriteFloat(section, key, s.*field);
            } else if constexpr (std::is_same_v<T, QString>) {
                store.WriteString(section, key, s.*field);
            } else {
                store.WriteString(section, key, FormatFontSpec(s.*field));
            }
        },
        k.Field);
}

// Reads every key of the table, in table order.
template <class S>
void LoadKeys(const SettingsStore& store, S& s, std::span<const TSettingKey<S>> keys) {
    for (const auto& k : keys) LoadKey(store, s, k);
}

// Writes every key of the table, in table order.
template <class S>
void SaveKeys(SettingsStore& store, const S& s, std::span<const TSettingKey<S>> keys) {
    for (const auto& k : keys) SaveKey(store, s, k);
}

// The values a load from an empty store gives: the only defaults that matter.
template <class S>
void ApplyDefaults(S& s, std::span<const TSettingKey<S>> keys) {
    LoadKeys(SettingsStore(), s, keys);
}
