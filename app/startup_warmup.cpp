#include "app/startup_warmup.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

#include "resources/artwork.h"

StartupWarmUp::StartupWarmUp()
{
    try {
        m_thread = std::thread([ready = m_ready.get_future()]() mutable {
            // The toolkit's font database starts with FcInit too and finds
            // the configuration made (were it still being made, fontconfig
            // would make a second and keep one: slower, never wrong).
            FcInit();
            if (ready.get())
                res::PrepareArtwork();
        });
    } catch (const std::system_error&) {
        // No thread to be had: the main thread does it all when needed.
    }
}

StartupWarmUp::~StartupWarmUp()
{
    Release(false);
    if (m_thread.joinable())
        m_thread.join();
}

void StartupWarmUp::ApplicationReady()
{
    Release(true);
}

void StartupWarmUp::Release(bool ready)
{
    if (!m_released) {
        m_released = true;
        m_ready.set_value(ready);
    }
}
