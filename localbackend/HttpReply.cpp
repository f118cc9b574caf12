/*
 * Builds HTTP answers. The json overloads serialize compactly and go through text, which sets the
 * status, the body and one Content-Type header; empty sets only the status. withHeader and
 * setHeader return the reply itself so calls chain, and every header lookup goes through the
 * supabase header-list helpers.
 */
#include "HttpReply.h"

#include <QJsonDocument>

namespace tindrel::localbackend {

HttpReply HttpReply::json(int status, const QJsonObject &object)
{
    return text(status, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json");
}

HttpReply HttpReply::json(int status, const QJsonArray &array)
{
    return text(status, QJsonDocument(array).toJson(QJsonDocument::Compact), "application/json");
}

HttpReply HttpReply::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

HttpReply HttpReply::empty(int status)
{
    HttpReply reply;
    reply.status = status;
    return reply;
}

HttpReply &HttpReply::withHeader(const QByteArray &name, const QByteArray &value)
{
    headers.append({name, value});
    return *this;
}

HttpReply &HttpReply::setHeader(const QByteArray &name, const QByteArray &value)
{
    // The index is looked up again after each removal, because removing shifts later entries; with
    // two "content-type" entries both go, then the single new one is appended.
    for (qsizetype at = supabase::headerIndex(headers, name); at >= 0; at = supabase::headerIndex(headers, name))
        headers.removeAt(at);
    headers.append({name, value});
    return *this;
}

QByteArray HttpReply::header(const QByteArray &name) const { return supabase::headerValue(headers, name); }

} // namespace tindrel::localbackend
