/*
 * Builds the list of every preference entry once, on first call, by copying the inline table
 * constants into a function-local static.
 */
#include "core/Preference.h"

namespace tindrel::preference {

const QList<Preference> &all()
{
    // Entries after showDeletedRecords are not user settings: the launch language mirror, the
    // consent answer, the legacy key and the migration counters.
    static const QList<Preference> table{historyPageSize,
                                         historyFontSize,
                                         processingMode,
                                         appLanguage,
                                         transcriptionFontSize,
                                         alwaysOnTop,
                                         showDeletedRecords,
                                         appleLanguages,
                                         microphoneConsent,
                                         legacyProcessingMode,
                                         processingModeMigrationCount,
                                         processingModeUnknownMigrationCount};
    return table;
}

} // namespace tindrel::preference
