#include "app/startup_warmup.h"

#include <fontconfig/fontconfig.h>
#include <system_error>

std::thread ReadFontConfigurationAhead()
{
    try {
        // The toolkit's font database starts with FcInit too and finds the
        // configuration made (were it still being made, fontconfig would
        // make a second and keep one: slower, never wrong).
        return std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        return {}; // the toolkit reads the configuration itself
    }
}
