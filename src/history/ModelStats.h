#pragma once

#include "backend/JsonMembers.h"

namespace tindrel {

// Usage of one processing mode. The average duration comes under two member names, decoded
// side by side; averageDurationSeconds() is the figure screens show.
struct ModelStats {
    QString model;
    qint64 count = 0;
    double percentage = 0;
    std::optional<double> avgDuration;
    std::optional<double> avg_duration;

    // `avgDuration`, else `avg_duration`, else 0.
    double averageDurationSeconds() const { return avgDuration.value_or(avg_duration.value_or(0)); }

    static std::optional<ModelStats> fromJson(const QJsonObject &object)
    {
        ModelStats stats;
        if (!json::requiredString(object, u"model", stats.model)
            || !json::requiredInteger(object, u"count", stats.count)
            || !json::requiredDouble(object, u"percentage", stats.percentage)
            || !json::optionalDouble(object, u"avgDuration", stats.avgDuration)
            || !json::optionalDouble(object, u"avg_duration", stats.avg_duration))
            return std::nullopt;
        return stats;
    }

    friend bool operator==(const ModelStats &, const ModelStats &) = default;
};

} // namespace tindrel
