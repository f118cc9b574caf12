#pragma once

#include "backend/JsonMembers.h"

#include <optional>

namespace tindrel {

// An inclusive range of retention days.
struct MacRetentionLimitDTO {
    qint64 min = 0;
    qint64 max = 0;

    friend bool operator==(const MacRetentionLimitDTO &, const MacRetentionLimitDTO &) = default;

    static std::optional<MacRetentionLimitDTO> fromJson(const QJsonObject &object)
    {
        MacRetentionLimitDTO limit;
        if (!json::requiredInteger(object, u"min", limit.min) || !json::requiredInteger(object, u"max", limit.max))
            return std::nullopt;
        return limit;
    }

    // `days` raised to `min`, then lowered to `max`.
    qint64 clamp(qint64 days) const
    {
        if (days < min)
            days = min;
        if (days > max)
            days = max;
        return days;
    }
};

} // namespace tindrel
