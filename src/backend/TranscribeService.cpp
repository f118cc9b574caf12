/*
 * Turns one local recording into its transcript through the "transcribe" function in three steps.
 * It reads the file, POSTs get_upload_url, PUTs the bytes to the returned storage URL or falls
 * back to a multipart upload through the function itself, then POSTs transcribe_stored and pulls
 * the transcript out of the reply. TranscribeService::transcribe keeps a TranscribeRun in its
 * coroutine frame, so the file name, content type, bytes and endpoint filled in by execute are
 * shared by every later step. Every request goes through send with the service's timeout and the
 * caller's token.
 */
#include "backend/TranscribeService.h"

#include "backend/FileReadError.h"
#include "backend/GetUploadUrlResponse.h"
#include "backend/HttpResponse.h"
#include "backend/ProxyUploadResponse.h"
#include "backend/RequestFrame.h"
#include "backend/TranscribeError.h"
#include "backend/TranscriptionResponse.h"
#include "core/AsyncSupport.h"
#include "core/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace tindrel {

namespace {

// Tag passed to every logLine call in this file.
constexpr QStringView component = u"TranscribeService";

// Only web URLs: Qt would happily PUT the recording over a local file for a "file:" URL.
std::optional<QUrl> parseWebUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    // Qt can call a URL without a host valid, such as a relative path; these are refused too.
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The scheme is compared in lower case, so "HTTPS" passes as well as "https".
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return std::nullopt;
    return url;
}

// Reads the whole recording into memory. A non-local URL, an open failure or a read error each
// becomes a FileReadError that carries the file name, not the full path.
QByteArray readRecording(const QUrl &fileUrl, const QString &fileName)
{
    if (!fileUrl.isLocalFile())
        throw FileReadError(fileName, QStringLiteral("not a local file"));
    QFile file(fileUrl.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        throw FileReadError(fileName, file.errorString());
    QByteArray bytes = file.readAll();
    // readAll hands back whatever it got even when reading fails, so the device error is checked
    // afterwards instead of trusting the bytes.
    if (file.error() != QFileDevice::NoError)
        throw FileReadError(fileName, file.errorString());
    return bytes;
}

// Any top-level JSON value, scalars included (QJsonDocument takes only objects and arrays).
std::optional<QJsonValue> parseAnyJson(const QByteArray &bytes)
{
    QJsonParseError error;
    // Wrapping in brackets lets QJsonDocument accept a scalar: the reply "hi" becomes ["hi"],
    // whose single element is the original value.
    const QJsonDocument document = QJsonDocument::fromJson('[' + bytes + ']', &error);
    // Any size but one is refused: empty bytes give [] of size 0, and "1,2" gives [1,2] of size 2.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

// Case-insensitive, so "Text" and "TRANSCRIPTION" also count.
bool isTranscriptKey(const QString &name)
{
    const QString lowered = name.toLower();
    return lowered == u"text" || lowered == u"transcription";
}

// Depth-first search for the first non-empty string. An array yields its first element that has
// one. An object tries the exact keys, then the keys in any case, then recurses into each member
// in iteration order. For {"data":{"Text":"hi"}}, the top level has no transcript key, so the
// recursion returns "hi" from the nested case-insensitive pass.
std::optional<QString> searchText(const QJsonValue &value)
{
    // A bare string is taken wherever it sits. Through the recursive pass, {"id":"abc"} therefore
    // yields "abc".
    if (value.isString()) {
        if (!value.toString().isEmpty())
            return value.toString();
        return std::nullopt;
    }
    if (value.isArray()) {
        for (const QJsonValue &element : value.toArray())
            if (auto hit = searchText(element))
                return hit;
        return std::nullopt;
    }
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Exact keys come first, "text" before "transcription", so an object that has both yields
    // "text".
    for (const char *preferred : {"text", "transcription"}) {
        const QJsonValue member = object.value(QLatin1StringView(preferred));
        if (member.isString() && !member.toString().isEmpty())
            return member.toString();
    }
    // Other capitalisations are tried before any nested value is searched.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (isTranscriptKey(it.key()) && it.value().isString() && !it.value().toString().isEmpty())
            return it.value().toString();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (auto hit = searchText(it.value()))
            return hit;
    return std::nullopt;
}

// One form-data part: the boundary line, the disposition header, a blank line, the value and a
// CRLF. uploadThroughProxy concatenates these parts and closes them with its tail.
QByteArray multipartField(const QByteArray &boundary, const QByteArray &name, const QByteArray &value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

// A reply without any HTTP status cannot come from an http(s) URL; it counts as accepted, as
// the status is what a failure is judged by.
bool accepted(const HttpResponse &reply) { return reply.status == 0 || reply.succeeded(); }

// One call of the pipeline: its inputs and the steps, each a coroutine on this object, which
// lives in the frame of TranscribeService::transcribe.
class TranscribeRun {
public:
    // The endpoint is baseUrl with the function path appended as text. It is checked only when
    // jsonCall or uploadThroughProxy builds a request from it.
    TranscribeRun(QNetworkAccessManager *session, TranscribeService::Timing timing, TranscribeService::Request request,
                  CancellationToken token)
        : m_session(session), m_timing(std::move(timing)), m_request(std::move(request)), m_token(std::move(token)),
          m_endpoint(m_request.baseUrl + QStringLiteral("/functions/v1/transcribe"))
    {}

    QCoro::Task<QString> execute()
    {
        logLine(component, QStringLiteral("Step 1: Requesting upload URL..."));
        m_fileName = m_request.fileUrl.fileName();
        m_contentType = TranscribeService::contentTypeForFile(m_fileName);
        // The file is read before any request because its size goes into the get_upload_url body.
        // A read failure therefore throws before anything is sent.
        m_bytes = readRecording(m_request.fileUrl, m_fileName);

        const QJsonObject uploadBody{{QStringLiteral("action"), QStringLiteral("get_upload_url")},
                                     {QStringLiteral("filename"), m_fileName},
                                     {QStringLiteral("file_size"), m_bytes.size()},
                                     {QStringLiteral("content_type"), m_contentType}};
        // No request id is sent here; only transcribeStored sends one.
        const QByteArray configBytes = co_await jsonCall(uploadBody, std::nullopt);
        const auto config = GetUploadUrlResponse::decode(configBytes);
        // A 2xx reply whose body does not decode fails with status 0.
        if (!config)
            throw TranscribeError::http(0, QStringLiteral("Failed to parse upload config"));

        logLine(component, QStringLiteral("Step 2: Uploading file to storage (size: %1)...").arg(m_bytes.size()));
        QString storeKey;
        // Only a parseable http(s) upload URL is tried directly; anything else goes straight to
        // the proxy.
        if (const auto uploadUrl = parseWebUrl(config->uploadUrl)) {
            if (co_await uploadDirectly(*uploadUrl)) {
                // The direct path keeps the config's store key; the proxy paths use the key the
                // proxy returns instead.
                storeKey = config->storeKey;
            } else {
                logLine(component,
                        QStringLiteral("Direct upload failed after retries; trying authenticated proxy fallback."));
                storeKey = co_await uploadThroughProxy(*config);
            }
        } else {
            logLine(component, QStringLiteral("Invalid direct upload URL; trying authenticated proxy fallback."));
            storeKey = co_await uploadThroughProxy(*config);
        }
        co_return co_await transcribeStored(storeKey);
    }

private:
    enum class Method { Put, Post };

    // Sends one request. Throws TransportError when no HTTP answer came, CancelledError when
    // the token was cancelled before or during the request or the service is gone.
    QCoro::Task<HttpResponse> send(QNetworkRequest request, Method method, QByteArray body)
    {
        return HttpResponse::fetch(m_session.data(), request, method == Method::Put ? "PUT" : "POST", std::move(body),
                                   m_timing.requestTimeout, m_token);
    }

    // POST of a JSON body to the function with the request frame; the reply bytes of a 2xx.
    QCoro::Task<QByteArray> jsonCall(QJsonObject body, std::optional<QString> requestId)
    {
        // The endpoint is checked on each call. A baseUrl that yields no http(s) URL fails as
        // invalidConfig before anything is sent.
        const auto url = parseWebUrl(m_endpoint);
        if (!url)
            throw TranscribeError::invalidConfig();
        QNetworkRequest request(*url);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("apikey", m_request.anonKey.toUtf8());
        applyCommonHeaders(request, m_request.accessToken, QString::fromLatin1(clientPlatform), requestId);
        const HttpResponse reply =
            co_await send(request, Method::Post, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // A reply without a status also passes accepted, so its body is returned as if successful.
        if (!accepted(reply))
            throw TranscribeError::fromReply(reply.body, reply.status, reply.headers);
        co_return reply.body;
    }

    // True once storage took the file; false after the last failed attempt. The failures
    // themselves are dropped: the proxy upload's outcome is what counts then.
    QCoro::Task<bool> uploadDirectly(QUrl url)
    {
        QNetworkRequest request(url);
        request.setRawHeader("Content-Type", m_contentType.toUtf8());
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_bytes.size());
        // Marks the payload as not hashed, the form S3-compatible storage accepts for a presigned
        // PUT.
        request.setRawHeader("x-amz-content-sha256", "UNSIGNED-PAYLOAD");
        // The one request without credentials: storage may move the object's location.
        supabase::HttpExchange::allowRedirects(request);
        // With maximumRetries 2 this makes up to three PUTs. It waits 800 ms, then 1600 ms, by
        // default, and calls onUploadRetry with (1, 2), then (2, 2).
        for (int attempt = 0;; ++attempt) {
            bool uploaded = false;
            try {
                const HttpResponse reply = co_await send(request, Method::Put, m_bytes);
                uploaded = accepted(reply);
            } catch (...) {
                uploaded = false;
            }
            if (uploaded)
                co_return true;
            if (attempt == TranscribeService::maximumRetries)
                co_return false;
            if (m_request.onUploadRetry)
                m_request.onUploadRetry(attempt + 1, TranscribeService::maximumRetries);
            co_await wait((attempt + 1) * m_timing.uploadRetryStep);
        }
    }

    QCoro::Task<QString> uploadThroughProxy(GetUploadUrlResponse config)
    {
        // Checked before the body is built. A recording over 6 MiB (6291456 bytes) ends the whole
        // call here, since it cannot go through the proxy either.
        if (m_bytes.size() > TranscribeService::proxyUploadLimit)
            throw TranscribeError::http(
                0, QStringLiteral("Direct upload failed and the recording exceeds the proxy upload limit"));
        const auto url = parseWebUrl(m_endpoint);
        if (!url)
            throw TranscribeError::invalidConfig();

        // A fresh identifier in the boundary keeps it distinct per request.
        const QByteArray boundary = "Boundary-" + makeRequestIdentifier().toUtf8();
        QByteArray safeName = m_fileName.toUtf8();
        // CR, LF or a quote would break out of the quoted filename parameter, so each becomes an
        // underscore.
        safeName.replace('\r', '_').replace('\n', '_').replace('"', '_');

        QByteArray head = multipartField(boundary, "action", "upload_via_proxy");
        // The abandoned key and attempt id are sent only when both the config's request id and its
        // store key are non-empty.
        if (config.requestId && !config.requestId->isEmpty() && !config.storeKey.isEmpty()) {
            head += multipartField(boundary, "abandoned_store_key", config.storeKey.toUtf8());
            head += multipartField(boundary, "abandoned_upload_attempt_id", config.requestId->toUtf8());
        }
        head += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + safeName
                + "\"\r\nContent-Type: " + m_contentType.toUtf8() + "\r\n\r\n";
        // The closing delimiter ends with "--" after the boundary.
        const QByteArray tail = "\r\n--" + boundary + "--\r\n";
        // One exact allocation: the body is the second copy of the recording in memory.
        QByteArray body;
        // Reserving the exact total keeps the three appends to a single allocation.
        body.reserve(head.size() + m_bytes.size() + tail.size());
        body.append(head).append(m_bytes).append(tail);

        QNetworkRequest request(*url);
        request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setRawHeader("apikey", m_request.anonKey.toUtf8());
        applyCommonHeaders(request, m_request.accessToken, QString::fromLatin1(clientPlatform));
        const HttpResponse reply = co_await send(request, Method::Post, std::move(body));

        // Unlike in jsonCall, a reply with no status is a failure here, because a store key has to
        // be decoded from a real answer.
        if (reply.status == 0)
            throw TranscribeError::http(0, QStringLiteral("Proxy upload returned an invalid response"));
        if (!reply.succeeded())
            throw TranscribeError::fromReply(reply.body, reply.status, reply.headers);
        const auto stored = ProxyUploadResponse::decode(reply.body);
        if (!stored || stored->storeKey.isEmpty())
            throw TranscribeError::http(0, QStringLiteral("Failed to parse proxy upload response"));
        logLine(component, QStringLiteral("Authenticated proxy upload succeeded."));
        co_return stored->storeKey;
    }

    QCoro::Task<QString> transcribeStored(QString storeKey)
    {
        logLine(component, QStringLiteral("Step 3: Triggering transcription for the uploaded object."));
        const QJsonObject body{{QStringLiteral("action"), QStringLiteral("transcribe_stored")},
                               {QStringLiteral("file_key"), storeKey},
                               {QStringLiteral("duration"), m_request.duration},
                               {QStringLiteral("mode"), m_request.mode}};
        // One id for every attempt, so the backend can tell a retry from a new request.
        const QString requestId = makeRequestIdentifier();
        // Allows up to three POSTs, like uploadDirectly, but retries only failures that
        // isRetryable accepts. Any other failure, and the last one, is rethrown unchanged. The
        // default waits are 900 ms, then 1800 ms.
        for (int attempt = 0;; ++attempt) {
            // The exception is kept and handled after the catch block, because co_await may not
            // appear inside a handler and the wait below needs it.
            std::exception_ptr failure;
            try {
                const QByteArray reply = co_await jsonCall(body, requestId);
                // A reply that yields no transcript throws inside the try, so it goes through the
                // same retry decision as a failed request.
                co_return TranscribeService::extractTranscript(reply);
            } catch (...) {
                failure = std::current_exception();
            }
            if (attempt >= TranscribeService::maximumRetries || !TranscribeError::isRetryable(failure))
                std::rethrow_exception(failure);
            if (m_request.onTranscriptionRetry)
                m_request.onTranscriptionRetry(attempt + 1, TranscribeService::maximumRetries);
            logLine(component, QStringLiteral("Retrying transcription request %1/%2 requestId=%3")
                                   .arg(attempt + 1)
                                   .arg(TranscribeService::maximumRetries)
                                   .arg(requestId));
            co_await wait((attempt + 1) * m_timing.transcriptionRetryStep);
        }
    }

    // A cancelled wait ends early; the sequence goes on regardless.
    QCoro::Task<void> wait(std::chrono::milliseconds duration)
    {
        // A caller-supplied Sleeper replaces the real wait; when it is empty, sleepFor is used.
        if (m_timing.sleep)
            co_await m_timing.sleep(duration, m_token);
        else
            co_await sleepFor(duration, m_token);
    }

    // Guarded pointer that becomes null if the service's manager is destroyed while the run is
    // suspended.
    QPointer<QNetworkAccessManager> m_session;
    TranscribeService::Timing m_timing;
    TranscribeService::Request m_request;
    CancellationToken m_token;
    QString m_endpoint;
    QString m_fileName;
    QString m_contentType;
    QByteArray m_bytes;
};

} // namespace

// Tries the typed decode first. A non-empty error member wins and fails with status 200, then text
// is tried, then transcription. A reply that decodes without any of them, or does not decode,
// falls back to the generic search over any JSON value.
QString TranscribeService::extractTranscript(const QByteArray &bytes)
{
    if (const auto reply = TranscriptionResponse::decode(bytes)) {
        if (reply->error && !reply->error->isEmpty())
            throw TranscribeError::http(200, *reply->error);
        if (reply->text)
            return *reply->text;
        if (reply->transcription)
            return *reply->transcription;
    }
    const auto value = parseAnyJson(bytes);
    // Unparseable bytes and JSON with no non-empty string anywhere both end as noText.
    if (!value)
        throw TranscribeError::noText();
    if (auto hit = searchText(*value))
        return *hit;
    throw TranscribeError::noText();
}

// Delegates with a default Timing: a 60 s timeout, 800 ms and 900 ms retry steps, and an empty
// Sleeper.
TranscribeService::TranscribeService(QObject *parent) : TranscribeService(Timing{}, parent) {}

TranscribeService::TranscribeService(Timing timing, QObject *parent) : QObject(parent), m_timing(std::move(timing)) {}

QCoro::Task<QString> TranscribeService::transcribe(Request request, CancellationToken token)
{
    // The run lives in this frame across every suspension of execute. Only the network manager is
    // shared between overlapping calls; the timing is copied.
    TranscribeRun run(&m_session, m_timing, std::move(request), std::move(token));
    co_return co_await run.execute();
}

QString TranscribeService::contentTypeForFile(const QString &fileName)
{
    // The suffix is the text after the last dot, lower-cased. "Memo.M4A" maps to audio/m4a, while
    // "take.final" or a name without a dot falls through to application/octet-stream.
    const QString extension = QFileInfo(fileName).suffix().toLower();
    if (extension == u"m4a")
        return QStringLiteral("audio/m4a");
    if (extension == u"mp3")
        return QStringLiteral("audio/mpeg");
    if (extension == u"wav")
        return QStringLiteral("audio/wav");
    if (extension == u"webm")
        return QStringLiteral("audio/webm");
    if (extension == u"ogg")
        return QStringLiteral("audio/ogg");
    return QStringLiteral("application/octet-stream");
}

} // namespace tindrel
