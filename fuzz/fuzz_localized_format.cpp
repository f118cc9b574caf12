// The printf-style filler of localised texts: a format that a translation table supplies, with
// arguments of every kind. Input: a byte of argument kinds, then the format text on the first
// line and argument texts on the next ones.

#include "FuzzInput.h"

#include "core/Localizer.h"

#include <QVariant>

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    const quint8 kinds = input.byte();
    const QString format = QString::fromUtf8(input.line());
    QVariantList arguments;
    for (int i = 0; i < 4 && !input.atEnd(); ++i) {
        const QByteArray text = input.line();
        switch ((kinds >> (2 * i)) & 3) {
        case 0:
            arguments.append(QString::fromUtf8(text));
            break;
        case 1:
            arguments.append(text.toLongLong());
            break;
        case 2:
            arguments.append(text.toDouble());
            break;
        default:
            arguments.append(QVariant());
            break;
        }
    }
    (void)Localizer::fill(format, arguments);
    return 0;
}
