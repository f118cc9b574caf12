// What arrives in the backend's request headers: Range against objects of several sizes, and
// bearer tokens against the signing secret (with a correct signature made for the fuzzed
// header and payload half of the time, so the claims parser is reached too).
// Input: a selector byte; for Range, eight bytes of object size, then the header value; for
// tokens, the token text.

#include "FuzzInput.h"

#include "Jwt.h"
#include "StorageApi.h"

#include <QMessageAuthenticationCode>

using namespace tindrel;

namespace {

const QByteArray secret = QByteArrayLiteral("fuzz-signing-secret-of-at-least-32-bytes");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const quint8 selector = input.byte();
    if (selector % 2 == 0) {
        qint64 objectSize = 0;
        for (int i = 0; i < 8; ++i)
            objectSize = static_cast<qint64>((static_cast<quint64>(objectSize) << 8) | input.byte());
        if (objectSize < 0)
            objectSize = -(objectSize + 1);
        const QByteArray header = input.rest();
        qint64 first = 0;
        qint64 last = 0;
        if (localbackend::StorageApi::parseRange(header, objectSize, &first, &last)
            == localbackend::StorageApi::RangeFit::Part) {
            // What the download then serves must lie inside the object.
            if (first < 0 || last < first || last >= objectSize)
                __builtin_trap();
        }
        return 0;
    }
    QByteArray token = input.rest();
    if ((selector & 2) != 0) {
        // Sign the first two parts, so the fuzzer reaches what follows the signature check.
        const qsizetype dot = token.indexOf('.');
        const qsizetype second = dot < 0 ? -1 : token.indexOf('.', dot + 1);
        const QByteArray signingInput = second < 0 ? token : token.left(second);
        const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, secret, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        token = signingInput + '.' + signature;
    }
    QString error;
    (void)localbackend::Jwt::verify(token, secret, &error);
    return 0;
}
