/*
 * Turns an auth failure into an AuthError, either from a failed HTTP exchange or as a fixed
 * missing-session error. A request that got no answer becomes Retryable with the transport's text.
 * An answered request is Retryable for gateway-style 5xx statuses and Api otherwise. Its code and
 * message come from the JSON body's fields in fallback order, then from a header or the raw body.
 * isDeadSession reads only the stored code, so it depends on what fromExchange extracted.
 */
#include "supabase/AuthError.h"

#include "supabase/HttpExchange.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace supabase {

AuthError::AuthError(Kind kind, QString message, int status, QString code, QString oauthError)
    : m_kind(kind), m_message(std::move(message)), m_status(status), m_code(std::move(code)),
      m_oauthError(std::move(oauthError)), m_utf8(m_message.toUtf8())
{}

bool AuthError::isDeadSession() const
{
    // Only these four exact codes count; a matching message with an empty or different code is not
    // a dead session.
    return m_code == QLatin1String("refresh_token_not_found") || m_code == QLatin1String("refresh_token_already_used")
           || m_code == QLatin1String("session_not_found") || m_code == QLatin1String("session_expired");
}

AuthError AuthError::sessionMissing()
{
    return AuthError(Kind::SessionMissing, QStringLiteral("Auth session missing!"), 400,
                     QStringLiteral("session_missing"));
}

AuthError AuthError::fromExchange(const HttpExchange &exchange)
{
    if (!exchange.answered())
        return AuthError(Kind::Retryable, exchange.transportMessage());

    const int status = exchange.status;
    // 500–504 and 520–530 retry; 505–519 and every 4xx do not. For example, 503 gives Retryable
    // and 429 gives Api.
    const bool retryable = (status >= 500 && status <= 504) || (status >= 520 && status <= 530);
    const QJsonDocument document = QJsonDocument::fromJson(exchange.body);
    // A body that is not a JSON object yields an empty object, so every field lookup below misses
    // and falls through.
    const QJsonObject body = document.object();

    auto firstString = [&body](std::initializer_list<const char *> names) {
        for (const char *name : names) {
            const QJsonValue value = body.value(QLatin1String(name));
            // Empty strings are skipped like absent ones, so the next name in the list is tried.
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
        return QString();
    };
    // "code" is the error code only in the 2024-01-01 shape; the legacy shape puts the HTTP
    // status there and the code in "error_code"; the OAuth shape has only "error".
    QString code;
    // A non-string "code" (such as a numeric status) is ignored here, leaving the fallbacks to
    // supply the code.
    if (body.value(QLatin1String("code")).isString())
        code = body.value(QLatin1String("code")).toString();
    if (code.isEmpty())
        code = firstString({"error_code", "error"});
    if (code.isEmpty())
        code = QString::fromUtf8(exchange.header("x-sb-error-code"));

    QString message = firstString({"msg", "message", "error_description", "error"});
    if (message.isEmpty()) {
        const QString text = QString::fromUtf8(exchange.body).trimmed();
        // A gateway's HTML page is markup, not a message anyone should read.
        const bool markup = text.startsWith(u'<') || exchange.header("content-type").contains("html");
        // With no message field, a plain-text body is shown, cut to 300 characters. For example, a
        // 502 with the body "upstream down" gives "upstream down", while a 502 with "<html>…"
        // gives "Request failed with status 502".
        message = !text.isEmpty() && !document.isObject() && !markup
                      ? text.left(300)
                      : QStringLiteral("Request failed with status %1").arg(status);
    }
    return AuthError(retryable ? Kind::Retryable : Kind::Api, message, status, code);
}

} // namespace supabase
