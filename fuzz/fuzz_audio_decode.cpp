// Uploaded recordings as the backend decodes them before recognition: any bytes, through the
// container and codec allow-lists, to 16 kHz mono samples.

#include "FuzzInput.h"

#include "SpeechRecognizer.h"

using namespace tindrel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::FuzzInput input(data, size);
    QByteArray samples;
    QString error;
    (void)localbackend::SpeechRecognizer::decodeAudio(input.rest(), &samples, &error);
    return 0;
}
