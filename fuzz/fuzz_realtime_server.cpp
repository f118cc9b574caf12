// Realtime frames as any local process may send them to the backend's socket, one per line
// ("$USER", "$ANON" and "$SERVICE" stand for valid tokens), on a fresh connection; then a new
// row of the signed-in user is published to it. The first byte's bit 0 picks the serializer
// (1.0.0 objects or 2.0.0 arrays).

#include "FuzzInput.h"
#include "LocalBackendFixture.h"

#include "RealtimeConnection.h"
#include "db/TranscriptionStore.h"

#include <QWebSocket>

namespace tindrel::localbackend {

struct RealtimeConnectionProbe {
    static void run(fuzz::LocalBackendFixture &backend, fuzz::FuzzInput &input)
    {
        const quint8 flags = input.byte();
        RealtimeConnection connection(std::make_unique<QWebSocket>(), (flags & 1) != 0, backend.context, *backend.auth,
                                      backend.context.anonKey, 60000);
        while (!input.atEnd())
            connection.onMessage(QString::fromUtf8(backend.withTokens(input.line())));
        TranscriptionRecord row;
        row.id = 1;
        row.userId = backend.userId;
        row.text = QStringLiteral("hello");
        row.duration = 3;
        row.createdAt = backend.context.now();
        row.status = QStringLiteral("completed");
        connection.publishInsert(QStringLiteral("transcriptions"), row);
        connection.checkExpiry();
        (void)connection.servesUser(backend.userId);
        connection.close();
    }
};

} // namespace tindrel::localbackend

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    tindrel::fuzz::ensureApplication();
    // Never destroyed at exit: Qt's SQL driver registry is gone by then.
    static auto *backend = new tindrel::fuzz::LocalBackendFixture();
    tindrel::fuzz::FuzzInput input(data, size);
    tindrel::localbackend::RealtimeConnectionProbe::run(*backend, input);
    return 0;
}
