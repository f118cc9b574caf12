// multipart/form-data bodies as the backend's upload function receives them. Input: the
// Content-Type header value on the first line, then the body.

#include "FuzzInput.h"

#include "MultipartForm.h"

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const QByteArray contentType = input.line();
    const QByteArray body = input.rest();
    if (const auto form = localbackend::MultipartForm::parse(contentType, body)) {
        (void)form->field(QStringLiteral("mode"));
        (void)form->filePart(QStringLiteral("file"));
        (void)form->part(QStringLiteral("duration"));
    }
    return 0;
}
