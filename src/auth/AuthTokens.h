#pragma once

#include <QJsonObject>
#include <QString>

namespace tindrel {

// The token pair a sign-in yields, handed with the e-mail address to the application state.
struct AuthTokens {
    QString accessToken;
    QString refreshToken;

    QJsonObject toJson() const
    {
        return QJsonObject{{QStringLiteral("accessToken"), accessToken},
                           {QStringLiteral("refreshToken"), refreshToken}};
    }

    friend bool operator==(const AuthTokens &, const AuthTokens &) = default;
};

} // namespace tindrel
