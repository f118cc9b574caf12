#pragma once

#include <thread>

namespace tindrel {

// Reads the system's font configuration and font list on a thread of its own, from before the
// application connects to the display until the window is built. Read where the first text is
// measured instead, they held the first frame for about a tenth of its time; begun here, they
// run beside the display connection and the state set-up.
class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp &) = delete;
    FontConfigWarmUp &operator=(const FontConfigWarmUp &) = delete;

    // Returns once the configuration is read. Call before the first text is measured: read
    // by both threads at once, it would be read twice.
    void wait();

private:
    std::thread m_thread;
};

} // namespace tindrel
