/*
 * Reads, writes and checks the expiry of auth sessions, and reads the payload and exp claim of a
 * JSON Web Token. Every time value from the server passes through saneSeconds or expiryAfter,
 * which keep it in 0 to latestExpirySeconds, so later sums and differences with a clock reading
 * stay within qint64. fromJson needs both tokens and an expiry. That expiry comes from expires_at
 * when present, otherwise from expires_in added to the caller's clock.
 */
#include "supabase/Session.h"

#include <QJsonDocument>
#include <QtNumeric>

namespace supabase {

std::optional<qint64> Session::saneSeconds(double value)
{
    // Written as a negated range test because every comparison with NaN is false. Example: 3.7
    // gives 3, and -1 gives nothing.
    if (!(value >= 0 && value <= static_cast<double>(latestExpirySeconds)))
        return std::nullopt;
    return static_cast<qint64>(value);
}

std::optional<qint64> Session::expiryAfter(qint64 nowSeconds, qint64 lifetimeSeconds)
{
    qint64 sum = 0;
    // The lifetime is bounded before the sum, and qAddOverflow catches a clock near the top of
    // qint64. Example: now 1,700,000,000 and lifetime 3600 give 1,700,003,600.
    if (lifetimeSeconds < 0 || lifetimeSeconds > latestExpirySeconds || qAddOverflow(nowSeconds, lifetimeSeconds, &sum)
        || sum < 0 || sum > latestExpirySeconds)
        return std::nullopt;
    return sum;
}

bool Session::expiresWithin(qint64 nowSeconds, qint64 marginSeconds) const
{
    qint64 remaining = 0;
    // Only a clock near the ends of its range gets here: the expiry is then far on one side.
    if (qSubOverflow(expiresAt, nowSeconds, &remaining))
        return expiresAt < nowSeconds;
    // Example: expiresAt 100, now 40 and margin 60 give 60 remaining, which is not under 60, so
    // false.
    return remaining < marginSeconds;
}

std::optional<Session> Session::fromJson(const QJsonObject &object, qint64 nowSeconds)
{
    Session session;
    session.accessToken = object.value(QLatin1String("access_token")).toString();
    session.refreshToken = object.value(QLatin1String("refresh_token")).toString();
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return std::nullopt;
    // A lifetime that is no whole number reads as none, as before; one out of range is refused.
    const QJsonValue expiresIn = object.value(QLatin1String("expires_in"));
    // A numeric expires_in out of range rejects the whole object; one that is missing or a string
    // reads as 0 below.
    if (expiresIn.isDouble() && !saneSeconds(expiresIn.toDouble()))
        return std::nullopt;
    session.expiresIn = expiresIn.toInteger();
    const QJsonValue expiresAt = object.value(QLatin1String("expires_at"));
    if (expiresAt.isDouble()) {
        const auto at = saneSeconds(expiresAt.toDouble());
        if (!at)
            return std::nullopt;
        session.expiresAt = *at;
    } else if (session.expiresIn > 0) {
        const auto at = expiryAfter(nowSeconds, session.expiresIn);
        if (!at)
            return std::nullopt;
        session.expiresAt = *at;
    } else {
        return std::nullopt;
    }
    // tokenType keeps its "bearer" default unless a string is given.
    if (object.value(QLatin1String("token_type")).isString())
        session.tokenType = object.value(QLatin1String("token_type")).toString();
    session.providerToken = object.value(QLatin1String("provider_token")).toString();
    session.providerRefreshToken = object.value(QLatin1String("provider_refresh_token")).toString();
    // A missing user is read from an empty object.
    session.user = User::fromJson(object.value(QLatin1String("user")).toObject());
    return session;
}

QJsonObject Session::toJson() const
{
    // expires_at is always written, so reading the object back does not depend on the clock.
    QJsonObject object{
        {QStringLiteral("access_token"), accessToken}, {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), tokenType},     {QStringLiteral("expires_in"), expiresIn},
        {QStringLiteral("expires_at"), expiresAt},     {QStringLiteral("user"), user.toJson()},
    };
    if (!providerToken.isEmpty())
        object.insert(QStringLiteral("provider_token"), providerToken);
    if (!providerRefreshToken.isEmpty())
        object.insert(QStringLiteral("provider_refresh_token"), providerRefreshToken);
    return object;
}

std::optional<QJsonObject> jwtPayload(const QString &token)
{
    const QStringList parts = token.split(u'.');
    // Example: "h.p.s" splits into three parts, and the middle one is decoded; an empty middle
    // part is refused.
    if (parts.size() != 3 || parts[1].isEmpty())
        return std::nullopt;
    // With AbortOnBase64DecodingErrors, any character outside the base64url alphabet makes the
    // decode fail instead of being skipped.
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*decoded);
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}

std::optional<qint64> jwtExpiry(const QJsonObject &payload)
{
    const QJsonValue exp = payload.value(QLatin1String("exp"));
    // An exp sent as a string is not accepted.
    if (!exp.isDouble())
        return std::nullopt;
    return Session::saneSeconds(exp.toDouble());
}

} // namespace supabase
