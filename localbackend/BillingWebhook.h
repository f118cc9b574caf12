#pragma once

#include "HttpReply.h"
#include "HttpRequest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace tindrel::localbackend {

struct BackendContext;

// The billing provider's webhook ("/functions/v1/billing-webhook", no key or token: the
// provider has neither). A delivery counts only when "X-Signature" is the hex HMAC-SHA256 of
// the raw body under the signing secret, compared in constant time. Subscription events
// change the plan of the user named in the event's custom data; an event id seen before
// changes nothing, so redeliveries are harmless.
class BillingWebhook {
public:
    static inline const QString path = QStringLiteral("/functions/v1/billing-webhook");
    static constexpr qint64 maxBodyBytes = qint64{256} * 1024;
    // The answer to a body over maxBodyBytes (also given before such a body is read).
    static HttpReply tooLarge();

    explicit BillingWebhook(BackendContext &context) : m_context(context) {}

    HttpReply handle(const HttpRequest &request);

    // A delivery as the provider would send it: the event for `userId`, signed with `secret`.
    // `extra` members are merged into the subscription's attributes.
    static HttpRequest signedDelivery(const QString &eventName, const QString &eventId, const QString &userId,
                                      const QString &plan, const QJsonObject &attributes, const QByteArray &secret);
    static QByteArray signature(const QByteArray &body, const QByteArray &secret);

private:
    HttpReply apply(const QJsonObject &event, const QString &eventId);

    BackendContext &m_context;
};

} // namespace tindrel::localbackend
