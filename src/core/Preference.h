#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <limits>

namespace tindrel {

// How a preference is stored, and so which typed read of Preferences applies.
enum class PreferenceType { integer, real, boolean, text, textList };

// One entry of the preferences table: the stored name (fixed: files written by earlier
// versions use it), its type, its default and, for numbers, the range a stored value must be
// in to be used. A value outside it reads as absent, so the default stands in.
struct Preference {
    const char *key;
    PreferenceType type;
    QVariant defaultValue;                                   // invalid: no default (counters, mirrors of another value)
    double above = -std::numeric_limits<double>::infinity(); // exclusive lower bound
    double atMost = std::numeric_limits<double>::infinity();

    QString name() const { return QString::fromLatin1(key); }
    bool inRange(double value) const { return value > above && value <= atMost; }
};

// The table. Every preference the app keeps is here; readers and writers name these
// entries instead of spelling keys.
namespace preference {

inline const Preference historyPageSize{"historyPageSize", PreferenceType::integer, qint64(10), 0};
inline const Preference historyFontSize{"historyFontSize", PreferenceType::real, 13.0, 0};
inline const Preference processingMode{"processingMode", PreferenceType::text, QStringLiteral("fast")};
// The raw value of an AppLanguage; absent means "system".
inline const Preference appLanguage{"appLanguage", PreferenceType::text, QStringLiteral("system")};
inline const Preference transcriptionFontSize{"transcriptionFontSize", PreferenceType::real, 16.0, 0};
inline const Preference alwaysOnTop{"alwaysOnTop", PreferenceType::boolean, false};
inline const Preference showDeletedRecords{"showDeletedRecords", PreferenceType::boolean, true};

// The language list the platform reads at launch; mirrors appLanguage.
inline const Preference appleLanguages{"AppleLanguages", PreferenceType::textList, {}};
// "authorized", "denied" or "restricted"; absent until the user answers the consent dialog.
inline const Preference microphoneConsent{"microphoneConsent", PreferenceType::text, {}};
// Where processingMode was kept before it had its name; read once, then removed.
inline const Preference legacyProcessingMode{"transcriptionModel", PreferenceType::text, {}};
// How many launches migrated the legacy key, and how many of those found an unknown mode.
inline const Preference processingModeMigrationCount{"processingModeMigrationCount", PreferenceType::integer,
                                                     qint64(0)};
inline const Preference processingModeUnknownMigrationCount{"processingModeUnknownMigrationCount",
                                                            PreferenceType::integer, qint64(0)};

// The whole table, the user's settings first in the order "Restore Default Settings" writes them.
const QList<Preference> &all();

} // namespace preference

} // namespace tindrel
