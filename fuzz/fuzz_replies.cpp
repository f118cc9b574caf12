// Every reply record the app decodes from the backend, one per selector value: the first byte
// picks the decoder (its high bits the page size or window asked for), the rest is the reply
// body.

#include "FuzzInput.h"

#include "backend/GetUploadUrlResponse.h"
#include "backend/MacRetentionSettingsResponseDTO.h"
#include "backend/ProxyUploadResponse.h"
#include "backend/TranscribeError.h"
#include "backend/TranscribeService.h"
#include "backend/TranscriptionResponse.h"
#include "billing/BillingErrorResponse.h"
#include "billing/BillingURLResponse.h"
#include "billing/UserSubscription.h"
#include "history/HistoryItem.h"
#include "history/HistoryResponse.h"
#include "history/PresignResp.h"
#include "history/StatisticsResponse.h"
#include "history/TimeRange.h"
#include "supabase/Session.h"
#include "supabase/User.h"

#include <QJsonDocument>

#include <limits>

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    const QByteArray body = input.rest();
    // The page size and window asked for, from the selector's high bits.
    const qint64 pageSize = qint64{1} << (selector >> 5);
    switch (selector % 12) {
    case 0:
        if (const auto page = HistoryResponse::decode(body, pageSize)) {
            for (const HistoryItem &item : page->data)
                (void)item.displayText();
        }
        break;
    case 1:
        (void)StatisticsResponse::decode(body,
                                         longestTrend(static_cast<TimeRange>((selector >> 5) % 5), QDate(2026, 1, 1)));
        break;
    case 2:
        if (const auto subscription = UserSubscription::decode(body))
            (void)UserSubscription::decode(subscription->encode());
        break;
    case 3:
        (void)MacRetentionSettingsResponseDTO::decode(body);
        break;
    case 4:
        (void)GetUploadUrlResponse::decode(body);
        break;
    case 5:
        (void)TranscriptionResponse::decode(body);
        try {
            (void)TranscribeService::extractTranscript(body);
        } catch (const TranscribeError &error) {
            (void)error.description();
        }
        break;
    case 6:
        (void)ProxyUploadResponse::decode(body);
        break;
    case 7:
        (void)PresignResp::decode(body);
        break;
    case 8:
        (void)BillingURLResponse::decode(body);
        break;
    case 9:
        (void)BillingErrorResponse::decode(body);
        break;
    case 10:
        // A row as a realtime INSERT event carries it.
        if (const auto item = HistoryItem::fromJson(QJsonDocument::fromJson(body).object()))
            (void)item->displayText();
        break;
    default:
        // The auth server's token response and user object; the expiry it gives is compared
        // with clocks anywhere in range, as the refresh decisions do.
        if (const auto session = supabase::Session::fromJson(QJsonDocument::fromJson(body).object(), 1767225600)) {
            (void)supabase::Session::fromJson(session->toJson(), 1767225600);
            for (const qint64 now : {qint64{1767225600}, qint64{0}, std::numeric_limits<qint64>::min(),
                                     std::numeric_limits<qint64>::max()})
                for (const qint64 margin : {qint64{0}, qint64{30}, qint64{90}, qint64{120}})
                    (void)session->expiresWithin(now, margin);
        }
        (void)supabase::User::fromJson(QJsonDocument::fromJson(body).object()).toJson();
        break;
    }
    return 0;
}
