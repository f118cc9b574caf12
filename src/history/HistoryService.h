#pragma once

#include "history/HistoryResponse.h"
#include "supabase/FunctionsClient.h"

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace tindrel {

// The client of the signed-in user's stored transcriptions: the paged list ("history"),
// deletion ("delete-transcription") and short-lived audio links ("presign-download"). List
// and delete are hand-built requests with the caller's token; the audio link goes through
// the backend client, which attaches its own session. Holds nothing between calls; calls may
// overlap. Failures are DomainError (domain "HistoryService"); TransportError, FunctionsError
// other than an HTTP status, and DecodingError of the audio link pass through.
class HistoryService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultRequestTimeout{60'000};

    // Audio links through the process-wide backend client (built when first needed).
    explicit HistoryService(QObject *parent = nullptr);
    // Audio links through `functions` (tests, or a caller with its own client).
    explicit HistoryService(supabase::FunctionsClient *functions,
                            std::chrono::milliseconds requestTimeout = defaultRequestTimeout,
                            QObject *parent = nullptr);

    // `page` is 1-based. Empty or whitespace-only filters are left out of the request.
    QCoro::Task<HistoryResponse> fetchHistory(QString baseUrl, QString anonKey, QString accessToken, qint64 pageSize,
                                              qint64 page, std::optional<QString> keyword,
                                              std::optional<QString> startTime, std::optional<QString> endTime,
                                              bool includeDeleted);

    QCoro::Task<void> deleteTranscription(QString baseUrl, QString anonKey, QString accessToken, qint64 recordId);

    // A playable link for a record's stored audio URL.
    QCoro::Task<QString> presignedAudioURL(QString storedAudioUrl);

    // The "history" request body for these arguments.
    static QJsonObject historyRequestBody(qint64 pageSize, qint64 page, const std::optional<QString> &keyword,
                                          const std::optional<QString> &startTime,
                                          const std::optional<QString> &endTime, bool includeDeleted);

    // The storage key inside a stored audio URL: the path from its first UUID segment on.
    static std::optional<QString> storageObjectKey(const QUrl &audioUrl);

    // Whether the media player may open `link`: https with a host and no user information;
    // when the backend's address is known, on its host, over https or the backend's own scheme
    // (a local backend answers over http). Anything else could name a local file or a device.
    static bool isPlayableAudioLink(const QUrl &link, const QUrl &backend);

private:
    supabase::FunctionsClient &functions() const;

    QNetworkAccessManager m_session;
    QPointer<supabase::FunctionsClient> m_functions;
    bool m_ownClientGiven = false;
    std::chrono::milliseconds m_requestTimeout;
};

} // namespace tindrel
