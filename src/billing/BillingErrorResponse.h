#pragma once

#include "backend/JsonMembers.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tindrel {

// The error body of the billing functions: {"error": code}.
struct BillingErrorResponse {
    QString error;

    static std::optional<BillingErrorResponse> decode(const QByteArray &bytes)
    {
        const auto object = json::decodeObject(bytes);
        BillingErrorResponse response;
        if (!object || !json::requiredString(*object, u"error", response.error))
            return std::nullopt;
        return response;
    }
};

} // namespace tindrel
