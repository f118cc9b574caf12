/*
 * Converts the backend client's session into the application's own value type. It copies both
 * tokens, the expiry time and the user's id, and keeps the e-mail optional.
 */
#pragma once

#include "supabase/Session.h"

#include <QString>

#include <optional>

namespace tindrel {

// The backend client's session as the rest of the application sees it.
struct BackendSession {
    struct User {
        QString id;
        std::optional<QString> email;
        friend bool operator==(const User &, const User &) = default;
    };

    QString accessToken;
    QString refreshToken;
    double expiresAt = 0; // seconds since 1970
    User user;

    static BackendSession from(const supabase::Session &session)
    {
        BackendSession result;
        result.accessToken = session.accessToken;
        result.refreshToken = session.refreshToken;
        result.expiresAt = static_cast<double>(session.expiresAt);
        result.user.id = session.user.id;
        // An empty e-mail from the client becomes no e-mail at all, so equality compares an absent
        // address, not an empty string.
        if (!session.user.email.isEmpty())
            result.user.email = session.user.email;
        return result;
    }

    friend bool operator==(const BackendSession &, const BackendSession &) = default;
};

} // namespace tindrel
