#pragma once

#include "HttpRequest.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace tindrel::localbackend {

// The head of one HTTP/1.1 request (request line and header lines, without the blank line),
// read strictly: what a strict server refuses is refused here, with the reason in `error`.
struct HttpRequestHead {
    HttpRequest request;
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool keepAlive = true;
    bool upgrade = false;
    bool expectContinue = false;
    QString error; // empty when the head is acceptable

    static HttpRequestHead parse(const QByteArray &head);

    // An RFC 9110 token (method, header name).
    static bool isToken(const QByteArray &text);
    // Header values: visible characters, spaces and tabs; no CR, LF, NUL or other control byte.
    static bool isFieldValue(const QByteArray &text);
};

} // namespace tindrel::localbackend
