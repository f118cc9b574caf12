// The error builders of failed replies. Input: a selector byte, two bytes of status, header
// lines ("Name: value") up to an empty line, then the body.

#include "FuzzInput.h"

#include "backend/TranscribeError.h"
#include "supabase/AuthError.h"
#include "supabase/HttpExchange.h"

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    // Two bytes folded to 0–999, e.g. 0x1234 = 4660 gives 660.
    const int status = input.word() % 1000;
    TranscribeError::Headers headers;
    // Header lines end at the first empty line or at the end of input; whatever follows is the
    // body.
    while (!input.atEnd()) {
        const QByteArray line = input.line();
        if (line.isEmpty())
            break;
        // A line with no colon gives the whole line as the name, because left(-1) keeps
        // everything, and an empty value.
        const qsizetype colon = line.indexOf(':');
        headers.append({line.left(colon), colon < 0 ? QByteArray() : line.mid(colon + 1).trimmed()});
    }
    const QByteArray body = input.rest();

    // Even selectors test the transcription error and odd ones the auth error, each fed the same
    // status, headers and body.
    if (selector % 2 == 0) {
        const TranscribeError error = TranscribeError::fromReply(body, status, headers);
        (void)error.description();
        (void)error.requestId();
        (void)error.isRetryable();
        (void)error.what();
        (void)TranscribeError::requestIdInMessage(QString::fromUtf8(body));
    } else {
        supabase::HttpExchange exchange;
        exchange.status = status;
        exchange.body = body;
        exchange.headers = headers;
        const supabase::AuthError error = supabase::AuthError::fromExchange(exchange);
        (void)error.isDeadSession();
        (void)error.what();
    }
    return 0;
}
