#pragma once

#include "backend/JsonMembers.h"

namespace tindrel {

// One calendar day of the trends. The stored bytes come under two member names, decoded side
// by side; the daily chart and the current-day line choose between them differently.
struct TrendData {
    QString date; // "yyyy-MM-dd"
    std::optional<qint64> count;
    std::optional<qint64> duration; // seconds
    std::optional<qint64> file_size;
    std::optional<qint64> fileSize;

    // The storage chart's figure: `fileSize`, else `file_size`, else 0.
    qint64 chartFileSize() const { return fileSize.value_or(file_size.value_or(0)); }
    // The current-day line's figure: `file_size`, else `fileSize`, else 0.
    qint64 currentDayFileSize() const { return file_size.value_or(fileSize.value_or(0)); }

    static std::optional<TrendData> fromJson(const QJsonObject &object)
    {
        TrendData day;
        if (!json::requiredString(object, u"date", day.date) || !json::optionalInteger(object, u"count", day.count)
            || !json::optionalInteger(object, u"duration", day.duration)
            || !json::optionalInteger(object, u"file_size", day.file_size)
            || !json::optionalInteger(object, u"fileSize", day.fileSize))
            return std::nullopt;
        return day;
    }

    friend bool operator==(const TrendData &, const TrendData &) = default;
};

} // namespace tindrel
