#pragma once

#include "supabase/User.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace supabase {

// A signed-in session: the token response of the auth server with its absolute expiry.
struct Session {
    QString accessToken;
    QString refreshToken;
    QString tokenType = QStringLiteral("bearer");
    qint64 expiresIn = 0;
    qint64 expiresAt = 0; // seconds since 1970
    QString providerToken;
    QString providerRefreshToken;
    User user;

    // Expiry times and lifetimes the server sends are refused outside 0 … this (the last
    // second of the year 9999): beyond it no time means anything, and within it no sum or
    // difference with a clock's reading overflows.
    static constexpr qint64 latestExpirySeconds = 253'402'300'799;
    // Whole seconds of a JSON number in that range; nothing otherwise (also for NaN).
    static std::optional<qint64> saneSeconds(double value);
    // `nowSeconds` + `lifetimeSeconds` when the lifetime is sane and the sum is too.
    static std::optional<qint64> expiryAfter(qint64 nowSeconds, qint64 lifetimeSeconds);

    // Reads a token response or a stored session. `nowSeconds` fills a missing `expires_at`.
    // Nothing when the object lacks a token or its lifetime, or either time is not sane.
    static std::optional<Session> fromJson(const QJsonObject &object, qint64 nowSeconds);
    QJsonObject toJson() const;

    // True when fewer than `marginSeconds` remain before the access token expires. Exact for
    // every reading of the clock: the difference is never formed where it would overflow.
    bool expiresWithin(qint64 nowSeconds, qint64 marginSeconds) const;
};

// The payload of a JSON Web Token, decoded without checking its signature (the server checks
// it); nothing when the text is not a three-part base64url token with a JSON object inside.
std::optional<QJsonObject> jwtPayload(const QString &token);

// The "exp" claim of a token payload as a sane expiry time; nothing when it is missing or
// not sane (the token is then treated as expired, and the server asked for a new one).
std::optional<qint64> jwtExpiry(const QJsonObject &payload);

} // namespace supabase
