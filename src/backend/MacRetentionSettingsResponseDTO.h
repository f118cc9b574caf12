/*
 * Decodes the retention-settings reply: a JSON object with a required "settings" object and an
 * optional "limits" object. Any malformed part makes the whole decode return nullopt.
 */
#pragma once

#include "backend/MacRetentionLimitsDTO.h"
#include "backend/MacRetentionSettingsDTO.h"

#include <QByteArray>

#include <optional>

namespace tindrel {

// The reply of "retention-settings": the values and, when the backend sends them, the limits.
struct MacRetentionSettingsResponseDTO {
    MacRetentionSettingsDTO settings;
    std::optional<MacRetentionLimitsDTO> limits;

    friend bool operator==(const MacRetentionSettingsResponseDTO &, const MacRetentionSettingsResponseDTO &) = default;

    static std::optional<MacRetentionSettingsResponseDTO> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        QJsonObject settingsObject;
        if (!object || !json::requiredObject(*object, u"settings", settingsObject))
            return std::nullopt;
        const auto settings = MacRetentionSettingsDTO::fromJson(settingsObject);
        if (!settings)
            return std::nullopt;
        MacRetentionSettingsResponseDTO response{*settings, std::nullopt};
        const QJsonValue limits = object->value(QStringLiteral("limits"));
        // An absent or null "limits" leaves `limits` empty rather than filled with the default
        // ranges of MacRetentionLimitsDTO.
        if (limits.isUndefined() || limits.isNull())
            return response;
        // A "limits" member that is present but not an object, or that lacks an integer bound,
        // rejects the whole reply instead of being ignored.
        if (!limits.isObject())
            return std::nullopt;
        response.limits = MacRetentionLimitsDTO::fromJson(limits.toObject());
        if (!response.limits)
            return std::nullopt;
        return response;
    }
};

} // namespace tindrel
