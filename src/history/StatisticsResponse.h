#pragma once

#include "history/TrendData.h"
#include "history/UserStatistics.h"

namespace tindrel {

// The "statistics" reply: the figures, and one entry per day when trends were asked for
// (missing or null: none).
struct StatisticsResponse {
    UserStatistics statistics;
    std::optional<QList<TrendData>> trends;

    static std::optional<StatisticsResponse> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        QJsonObject statistics;
        if (!object || !json::requiredObject(*object, u"statistics", statistics))
            return std::nullopt;
        auto figures = UserStatistics::fromJson(statistics);
        if (!figures)
            return std::nullopt;
        StatisticsResponse reply{std::move(*figures), std::nullopt};
        const QJsonValue trends = object->value(QLatin1String("trends"));
        if (trends.isUndefined() || trends.isNull())
            return reply;
        if (!trends.isArray())
            return std::nullopt;
        reply.trends = json::decodeList<TrendData>(trends.toArray(), &TrendData::fromJson);
        if (!reply.trends)
            return std::nullopt;
        return reply;
    }
};

} // namespace tindrel
