#pragma once

#include "history/TrendData.h"
#include "history/UserStatistics.h"

namespace tindrel {

// The "statistics" reply: the figures, and one entry per day when trends were asked for
// (missing or null: none).
struct StatisticsResponse {
    UserStatistics statistics;
    std::optional<QList<TrendData>> trends;

    // The mode usage lists a few modes: the catalogue's two, and any a server still reports
    // from retired ones. A list far longer only holds the window while it is laid out.
    static constexpr qsizetype maximumModes = 16;

    // Refused, before any entry is read, with more days of trends than `maximumDays` (the
    // window asked for) or more modes than `maximumModes`.
    static std::optional<StatisticsResponse> decode(const QByteArray &bytes, qsizetype maximumDays)
    {
        const auto object = json::decodeObject(bytes);
        QJsonObject statistics;
        if (!object || !json::requiredObject(*object, u"statistics", statistics))
            return std::nullopt;
        if (statistics.value(QLatin1String("modelUsage")).toArray().size() > maximumModes)
            return std::nullopt;
        auto figures = UserStatistics::fromJson(statistics);
        if (!figures)
            return std::nullopt;
        StatisticsResponse reply{std::move(*figures), std::nullopt};
        const QJsonValue trends = object->value(QLatin1String("trends"));
        if (trends.isUndefined() || trends.isNull())
            return reply;
        if (!trends.isArray() || trends.toArray().size() > maximumDays)
            return std::nullopt;
        reply.trends = json::decodeList<TrendData>(trends.toArray(), &TrendData::fromJson);
        if (!reply.trends)
            return std::nullopt;
        return reply;
    }
};

} // namespace tindrel
