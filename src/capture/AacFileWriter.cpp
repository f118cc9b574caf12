/*
 * Drives the AAC encoder that lives in a separately loaded module. encoderModule resolves the
 * module once per process; preload starts that work on the thread pool, and open either waits for
 * it or runs it itself. On first use, open creates the encoder through the module's exported
 * factory and then opens the file. Every setup failure is logged and thrown as
 * recordingFileUnwritable. write, finish and isOpen forward to the encoder once it exists.
 */
#include "capture/AacFileWriter.h"

#include "capture/AacEncoding.h"
#include "capture/RecordingServiceError.h"
#include "core/Log.h"
#include "core/ModuleLibrary.h"

#include <QThreadPool>

namespace tindrel {

namespace {

// Loaded once per process; the first caller (the preload thread or open()) waits for it.
const ModuleLibrary::Entry &encoderModule()
{
    // A function-local static is initialized once even with concurrent callers; a second caller
    // blocks until the lambda returns. A failed load is cached as well, so later opens fail with
    // the same error without loading again.
    static const ModuleLibrary::Entry module = [] {
        ModuleLibrary::Entry entry =
            ModuleLibrary::resolve(QStringLiteral("libtindrel_aac.so"), QStringLiteral(TINDREL_AAC_MODULE_BUILD_PATH),
                                   createAacEncodingSymbol);
        if (!entry.function)
            logLine(u"RecordingService", QStringLiteral("Cannot load the audio encoder: %1").arg(entry.error));
        return entry;
    }();
    return module;
}

// A plain function, so its address fits the module's LogSink function-pointer type.
void logEncoderNote(const QString &message) { logLine(u"RecordingService", message); }

[[noreturn]] void fail(const QString &detail)
{
    logLine(u"RecordingService", QStringLiteral("Cannot create the recording file: %1").arg(detail));
    throw RecordingServiceError(RecordingServiceError::Code::recordingFileUnwritable, detail);
}

} // namespace

AacFileWriter::AacFileWriter() = default;

AacFileWriter::~AacFileWriter() { finish(); }

void AacFileWriter::preload()
{
    // The flag makes repeated calls start at most one pool task.
    static bool started = false;
    if (started)
        return;
    started = true;
    QThreadPool::globalInstance()->start([] { encoderModule(); });
}

void AacFileWriter::open(const QString &path)
{
    // Any file still open is finished first, so reusing a writer starts a new file. The sample
    // count restarts with it.
    finish();
    m_samplesWritten = 0;
    // The encoder object is kept across files. Only the first open loads the module and creates
    // the encoder.
    if (!m_encoder) {
        const ModuleLibrary::Entry &module = encoderModule();
        if (!module.function)
            fail(module.error);
        const auto create = reinterpret_cast<CreateAacEncoding>(module.function);
        // A null result from the factory is taken to mean a module of another build, which is
        // reported below.
        m_encoder.reset(create(aacEncodingVersion, &logEncoderNote));
        if (!m_encoder)
            fail(QStringLiteral("the audio encoder module belongs to another build"));
    }
    // The module reports open errors as text, and fail turns that text into the thrown error.
    if (const auto error = m_encoder->open(path, sampleRate, bitRate))
        fail(*error);
}

void AacFileWriter::write(const qint16 *samples, qsizetype count)
{
    // With no open file, or a count of zero or less, the samples are ignored and not counted.
    if (!isOpen() || count <= 0)
        return;
    // Samples are counted before the encoder sees them, so samplesWritten includes any the encoder
    // drops after a failure.
    m_samplesWritten += count;
    m_encoder->write(samples, count);
}

void AacFileWriter::finish()
{
    if (m_encoder)
        m_encoder->finish();
}

bool AacFileWriter::isOpen() const { return m_encoder && m_encoder->isOpen(); }

} // namespace tindrel
