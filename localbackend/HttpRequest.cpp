/*
 * Reads values out of a parsed request: header lookups go through the supabase header-list
 * helpers, bearerToken strips an Authorization scheme prefix, and jsonObject parses the body.
 */
#include "HttpRequest.h"

#include <QJsonDocument>

namespace tindrel::localbackend {

QByteArray HttpRequest::header(const QByteArray &name) const { return supabase::headerValue(headers, name); }

bool HttpRequest::hasHeader(const QByteArray &name) const { return supabase::headerIndex(headers, name) >= 0; }

QByteArray HttpRequest::bearerToken() const
{
    const QByteArray value = header("authorization").trimmed();
    // The scheme match ignores case, so "bearer abc" and "BEARER abc" both give "abc"; a value
    // under seven bytes, or "Basic abc", gives the empty array.
    if (value.size() < 7 || value.left(7).compare("bearer ", Qt::CaseInsensitive) != 0)
        return {};
    return value.mid(7).trimmed();
}

std::optional<QJsonObject> HttpRequest::jsonObject(QString *error) const
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString();
        return std::nullopt;
    }
    // Valid JSON that is not an object, such as "[1]", is refused with its own message.
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("expected a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

} // namespace tindrel::localbackend
