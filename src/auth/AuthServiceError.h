/*
 * Declares the error type of the authentication service, an AppError that can be created only
 * through the four named factories because its constructor is private. Each value holds a code, a
 * provider and a message. Equality compares the provider only for the two OAuth cases, and the
 * message only for oauthFailed.
 */
#pragma once

#include "core/AppError.h"

#include "auth/OAuthProviderKind.h"

#include <QByteArray>
#include <QString>

#include <exception>

namespace tindrel {

// The failures of the authentication service. Plain values, equal by case and payload;
// users see description().
class AuthServiceError : public AppError {
public:
    enum class Code { oauthCancelled, oauthFailed, notAuthenticated, sessionExpired };

    static AuthServiceError notAuthenticated();
    static AuthServiceError sessionExpired();
    static AuthServiceError oauthCancelled(OAuthProviderKind provider);
    static AuthServiceError oauthFailed(OAuthProviderKind provider, QString message);

    Code code() const { return m_code; }
    OAuthProviderKind provider() const { return m_provider; }
    const QString &message() const { return m_message; }

    // Localised text, for one line on screen.
    ErrorKind errorKind() const override;
    QString description() const override;

    // For example, two sessionExpired values are always equal, while oauthFailed(google, "a") and
    // oauthFailed(google, "b") are not.
    friend bool operator==(const AuthServiceError &a, const AuthServiceError &b)
    {
        if (a.m_code != b.m_code)
            return false;
        switch (a.m_code) {
        case Code::oauthCancelled:
            return a.m_provider == b.m_provider;
        case Code::oauthFailed:
            return a.m_provider == b.m_provider && a.m_message == b.m_message;
        default:
            return true;
        }
    }

private:
    AuthServiceError(Code code, OAuthProviderKind provider, QString message);

    Code m_code;
    OAuthProviderKind m_provider;
    QString m_message;
};

} // namespace tindrel
