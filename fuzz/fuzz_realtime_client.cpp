// Realtime frames as the server sends them to the app's client, one per line, fed to a fresh
// client whose channel has just sent its join (ref "1") with one or two database listeners.
// The first byte sets the case: bit 0 whether a subscribe call waits, bit 1 a second listener.

#include "FuzzInput.h"

#include "supabase/ClientContext.h"
#include "supabase/RealtimeChannel.h"
#include "supabase/RealtimeClient.h"

#include <memory>

namespace supabase {

struct RealtimeClientProbe {
    static void run(tindrel::fuzz::FuzzInput &input)
    {
        const quint8 flags = input.byte();
        auto context = std::make_shared<ClientContext>();
        context->baseUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
        context->apiKey = QStringLiteral("sb_publishable_fuzz");
        RealtimeClient client(context, RealtimeOptions{}, [] { return QStringLiteral("a.b.c"); });
        RealtimeChannel *channel = client.channel(QStringLiteral("transcriptions:u1"));
        const auto rows = channel->onPostgresInsert(QStringLiteral("public"), QStringLiteral("transcriptions"),
                                                    PostgresFilter{QStringLiteral("user_id"), QStringLiteral("u1")});
        std::optional<EventStream<QJsonObject>> more;
        if ((flags & 2) != 0)
            more = channel->onPostgresInsert(QStringLiteral("public"), QStringLiteral("transcriptions"));
        channel->m_wantJoined = true;
        channel->m_subscribing = (flags & 1) != 0;
        channel->sendJoin();
        client.m_pendingHeartbeat = QStringLiteral("2");
        while (!input.atEnd())
            client.onTextMessage(QString::fromUtf8(input.line()));
        (void)channel->state();
        client.setAuth(QStringLiteral("d.e.f"));
        client.disconnect();
    }
};

} // namespace supabase

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tindrel::fuzz::ensureApplication();
    tindrel::fuzz::FuzzInput input(data, size);
    supabase::RealtimeClientProbe::run(input);
    return 0;
}
