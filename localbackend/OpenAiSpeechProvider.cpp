/*
 * Sends one recording to an OpenAI-compatible transcription endpoint as a multipart POST and turns
 * the HTTP answer into a provider outcome, delivered to the listener when the reply finishes.
 * submit does no admission check of its own, so every call returns Queued. The network manager
 * deletes each reply after it finishes, and the form is parented to its reply so both are freed
 * together.
 */
#include "OpenAiSpeechProvider.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

namespace tindrel::localbackend {
namespace {

QHttpPart textPart(const QByteArray &name, const QByteArray &value)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + '"');
    part.setBody(value);
    return part;
}

} // namespace

OpenAiSpeechProvider::OpenAiSpeechProvider(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
    m_network.setAutoDeleteReplies(true);
}

SpeechProvider::Admission OpenAiSpeechProvider::submit(const QString &, const QString &key, const QString &,
                                                       const QByteArray &audio, Listener listener)
{
    auto *form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart file;
    // The file name is the key's last path segment with double quotes replaced, since it sits
    // inside a quoted header value; key "u1/abc.m4a" gives "abc.m4a", and a key ending in a slash
    // falls back to "recording.m4a".
    const QByteArray name = key.section(u'/', -1).toUtf8().replace('"', '_');
    file.setHeader(QNetworkRequest::ContentDispositionHeader,
                   "form-data; name=\"file\"; filename=\"" + (name.isEmpty() ? "recording.m4a" : name) + '"');
    file.setHeader(QNetworkRequest::ContentTypeHeader, "audio/mp4");
    file.setBody(audio);
    form->append(file);
    form->append(textPart("model", m_settings.model.toUtf8()));
    form->append(textPart("response_format", "json"));

    QUrl url = m_settings.baseUrl;
    url.setPath(url.path().chopped(url.path().endsWith(u'/') ? 1 : 0) + QStringLiteral("/audio/transcriptions"));
    QNetworkRequest request(url);
    request.setTransferTimeout(m_settings.timeoutMs);
    if (!m_settings.apiKey.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_settings.apiKey);
    QNetworkReply *reply = m_network.post(request, form);
    form->setParent(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, listener] {
        // The status is 0 when no HTTP answer arrived, as after a connection failure or a transfer
        // time-out, which lands in the unavailable branch below.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        Outcome outcome;
        const QString message =
            body.value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString();
        // A 2xx answer without a string "text" field matches none of the listed statuses and is
        // reported as unavailable, e.g. "The recognition service answered 200".
        if (status >= 200 && status < 300 && body.value(QStringLiteral("text")).isString()) {
            outcome.text = body.value(QStringLiteral("text")).toString();
        } else if (status == 400 || status == 415 || status == 422) {
            outcome.kind = Outcome::Kind::Undecodable;
            // The service's own error message is kept when it gave one; only an empty one is
            // replaced by the generic text.
            outcome.message = message.isEmpty() ? QStringLiteral("The audio could not be decoded") : message;
        } else if (status == 429 || status == 503) {
            outcome.kind = Outcome::Kind::Busy;
            outcome.message = message;
        } else {
            outcome.kind = Outcome::Kind::Unavailable;
            outcome.message = status == 0 ? QStringLiteral("The recognition service could not be reached")
                                          : QStringLiteral("The recognition service answered %1").arg(status);
        }
        listener(outcome);
    });
    return Admission::Queued;
}

} // namespace tindrel::localbackend
