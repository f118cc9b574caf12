#include "ui/components/FontConfigWarmUp.h"

#if __has_include(<fontconfig/fontconfig.h>)
#include <fontconfig/fontconfig.h>
#define TINDREL_HAS_FONTCONFIG 1
#endif

namespace tindrel {

FontConfigWarmUp::FontConfigWarmUp()
{
#ifdef TINDREL_HAS_FONTCONFIG
    // The toolkit's font database starts with the same call; once it has run, that call
    // finds the configuration loaded and returns.
    m_thread = std::thread([] { FcInit(); });
#endif
}

FontConfigWarmUp::~FontConfigWarmUp() { wait(); }

void FontConfigWarmUp::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace tindrel
