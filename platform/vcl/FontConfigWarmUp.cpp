#include "platform/vcl/FontConfigWarmUp.h"

#include <fontconfig/fontconfig.h>

std::jthread WarmFontConfiguration()
{
    // A failure here is Qt's to meet and report when it loads the configuration itself.
    return std::jthread([] { (void)FcInit(); });
}
