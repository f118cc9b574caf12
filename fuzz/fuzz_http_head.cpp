// The head of an HTTP request as any local process may send it to the backend (request line
// and header lines, without the blank line that ends them), and the reading of what a handler
// takes from it: headers, bearer token, query and JSON body.

#include "FuzzInput.h"

#include "HttpRequestHead.h"

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    QByteArray bytes = input.rest();
    // The connection hands over the bytes before the first blank line; the rest is the body.
    const qsizetype end = bytes.indexOf("\r\n\r\n");
    localbackend::HttpRequestHead head = localbackend::HttpRequestHead::parse(end < 0 ? bytes : bytes.left(end));
    if (!head.error.isEmpty())
        return 0;
    localbackend::HttpRequest &request = head.request;
    if (end >= 0)
        request.body = bytes.mid(end + 4);
    (void)request.header("content-type");
    (void)request.hasHeader("apikey");
    (void)request.bearerToken();
    (void)request.query.queryItemValue(QStringLiteral("apikey"), QUrl::FullyDecoded);
    (void)request.query.queryItems(QUrl::FullyDecoded);
    QString error;
    (void)request.jsonObject(&error);
    return 0;
}
