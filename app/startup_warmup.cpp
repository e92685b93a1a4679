#include "app/startup_warmup.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

StartupWarmUp::StartupWarmUp()
{
    try {
        // The toolkit's font database starts with FcInit too and finds the
        // configuration made (were it still being made, fontconfig would
        // make a second and keep one: slower, never wrong).
        m_thread = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread to be had: the toolkit reads the configuration itself.
    }
}

StartupWarmUp::~StartupWarmUp()
{
    if (m_thread.joinable())
        m_thread.join();
}
