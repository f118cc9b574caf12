#include "support/TestSupport.h"

#include <QStandardPaths>

namespace tindrel::test {

void prepareTestHost()
{
    // The test-host marker (see DeviceIdentifier): services that own persistent stores
    // (keychain, device identifier) keep away from the user's real ones.
    qputenv("TINDREL_TEST_HOST", "1");
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace tindrel::test
