/*
 * Parses a request head strictly. The head is split on CRLF and any stray CR or LF refuses it; the
 * request line then gives the method, URL, path and query, and each header line is checked and
 * kept in order. Content-Length, Transfer-Encoding, Connection and Expect also set the framing and
 * keep-alive fields. The first failed check returns at once with `error` set and only the fields
 * filled so far.
 */
#include "HttpRequestHead.h"

#include <algorithm>

namespace tindrel::localbackend {
namespace {

bool isTokenChar(char c)
{
    // The punctuation a token may hold besides ASCII letters and digits; a space, colon, slash or
    // any other byte makes isToken fail.
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || extra.contains(c);
}

// A Content-Length: decimal digits only, and small enough to be a real size.
std::optional<qint64> parseLength(const QByteArray &text)
{
    // Fifteen digits at most keeps value * 10 far inside qint64, since the largest accepted value
    // is 999999999999999, so the loop cannot overflow.
    if (text.isEmpty() || text.size() > 15)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // For example "120" gives 1, then 12, then 120.
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

bool HttpRequestHead::isToken(const QByteArray &text)
{
    // The empty text is not a token, so an empty method or header name is refused.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool HttpRequestHead::isFieldValue(const QByteArray &text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        // Read as unsigned so bytes from 0x80 up count as allowed instead of comparing as
        // negative; an empty value passes, since all_of holds for no bytes.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7f);
    });
}

HttpRequestHead HttpRequestHead::parse(const QByteArray &head)
{
    HttpRequestHead parsed;
    // Records the reason and returns the partly filled head; only `error` tells success from
    // failure.
    auto refuse = [&parsed](const char *why) {
        parsed.error = QString::fromLatin1(why);
        return parsed;
    };
    // Lines end in CRLF; a bare CR or LF is how requests are smuggled.
    QList<QByteArray> lines;
    // Looping while from <= size means the empty head still yields one line, so lines.first()
    // below always exists, and a head ending in CRLF leaves an empty last line, which the header
    // loop refuses.
    for (qsizetype from = 0; from <= head.size();) {
        qsizetype end = head.indexOf("\r\n", from);
        if (end < 0)
            end = head.size();
        lines.append(head.mid(from, end - from));
        from = end + 2;
    }
    for (const QByteArray &line : lines) {
        // After splitting on CRLF a line can hold CR or LF only if it was bare, as in "Host: a\nX:
        // b".
        if (line.contains('\r') || line.contains('\n'))
            return refuse("Malformed line ending");
    }
    const QList<QByteArray> requestLine = lines.first().split(' ');
    // Exactly three parts: a double space gives an extra empty part. The target must start with
    // '/', so absolute URLs and "*" are refused.
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || !requestLine[1].startsWith('/'))
        return refuse("Malformed request line");
    const QByteArray &version = requestLine[2];
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return refuse("Unsupported HTTP version");
    if (!isFieldValue(requestLine[1]) || requestLine[1].contains(' '))
        return refuse("Malformed request target");
    HttpRequest &request = parsed.request;
    request.method = requestLine[0];
    // The target is joined to a fixed loopback origin to form a full URL; StrictMode makes QUrl
    // refuse invalid characters and escapes instead of repairing them.
    request.url = QUrl(QStringLiteral("http://127.0.0.1") + QString::fromLatin1(requestLine[1]), QUrl::StrictMode);
    if (!request.url.isValid())
        return refuse("Malformed request target");
    // Fully decoded, so "/a%20b" becomes "/a b"; routes compare against this form.
    request.path = request.url.path(QUrl::FullyDecoded);
    request.query = QUrlQuery(request.url);
    // Keep-alive by default only for HTTP/1.1; a Connection header below can change it either way.
    parsed.keepAlive = version == "HTTP/1.1";
    bool transferEncoding = false;
    for (qsizetype at = 1; at < lines.size(); ++at) {
        const QByteArray &line = lines[at];
        const qsizetype colon = line.indexOf(':');
        // No folded lines, and no space between a name and its colon.
        if (colon <= 0 || !isToken(line.left(colon)))
            return refuse("Malformed header line");
        const QByteArray name = line.left(colon);
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (!isFieldValue(value))
            return refuse("Malformed header value");
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            const auto length = parseLength(value);
            if (!length)
                return refuse("Invalid Content-Length");
            // Any second Content-Length is refused, even one repeating the same value.
            if (parsed.contentLength)
                return refuse("Duplicate Content-Length");
            parsed.contentLength = length;
        } else if (lower == "transfer-encoding") {
            if (transferEncoding)
                return refuse("Duplicate Transfer-Encoding");
            transferEncoding = true;
            // Only the exact value "chunked" is accepted, so "gzip, chunked" is refused.
            if (value.compare("chunked", Qt::CaseInsensitive) != 0)
                return refuse("Unsupported Transfer-Encoding");
            parsed.chunked = true;
        } else if (lower == "connection") {
            const QByteArray tokens = value.toLower();
            // Substring tests: "close" wins when both it and "keep-alive" appear, and "upgrade" is
            // checked on its own, so "keep-alive, Upgrade" sets both flags.
            if (tokens.contains("close"))
                parsed.keepAlive = false;
            else if (tokens.contains("keep-alive"))
                parsed.keepAlive = true;
            if (tokens.contains("upgrade"))
                parsed.upgrade = true;
        } else if (lower == "expect") {
            // A later Expect header overwrites what an earlier one set.
            parsed.expectContinue = value.compare("100-continue", Qt::CaseInsensitive) == 0;
        }
        // Every accepted header is kept with its name's own case and its trimmed value, the
        // framing headers included.
        request.headers.append({name, value});
    }
    // Checked after all lines, since the two headers may come in either order.
    if (transferEncoding && parsed.contentLength)
        return refuse("Both Transfer-Encoding and Content-Length");
    return parsed;
}

} // namespace tindrel::localbackend
