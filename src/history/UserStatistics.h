/*
 * Decodes one window's figures. Every scalar is required, and modelUsage must be an array that
 * decodeList turns into ModelStats; any failure yields nullopt, never partial figures.
 */
#pragma once

#include "history/ModelStats.h"

#include <QList>

namespace tindrel {

// The user's figures for one reporting window; every member is required.
struct UserStatistics {
    qint64 totalTranscriptions = 0;
    qint64 totalDuration = 0; // seconds
    qint64 totalFileSize = 0; // bytes
    // A double, while totalDuration is a whole number of seconds.
    double averageDuration = 0;
    qint64 thisWeekCount = 0;
    qint64 thisMonthCount = 0;
    QList<ModelStats> modelUsage;
    double successRate = 0; // percent

    static std::optional<UserStatistics> fromJson(const QJsonObject &object)
    {
        UserStatistics stats;
        QJsonArray usage;
        if (!json::requiredInteger(object, u"totalTranscriptions", stats.totalTranscriptions)
            || !json::requiredInteger(object, u"totalDuration", stats.totalDuration)
            || !json::requiredInteger(object, u"totalFileSize", stats.totalFileSize)
            || !json::requiredDouble(object, u"averageDuration", stats.averageDuration)
            || !json::requiredInteger(object, u"thisWeekCount", stats.thisWeekCount)
            || !json::requiredInteger(object, u"thisMonthCount", stats.thisMonthCount)
            || !json::requiredArray(object, u"modelUsage", usage)
            || !json::requiredDouble(object, u"successRate", stats.successRate))
            return std::nullopt;
        // A null result here rejects the whole figures, not just the one entry.
        auto models = json::decodeList<ModelStats>(usage, &ModelStats::fromJson);
        if (!models)
            return std::nullopt;
        stats.modelUsage = std::move(*models);
        return stats;
    }

    // Compares every member, including modelUsage entry by entry in order.
    friend bool operator==(const UserStatistics &, const UserStatistics &) = default;
};

} // namespace tindrel
