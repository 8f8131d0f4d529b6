/*
 * Builds the text shown for an exception message, adding a closing full stop where it fits.
 */
#include "core/ExceptionText.h"

namespace sonabel::core {

std::string ExceptionDisplayText(std::string_view message)
{
    std::string text(message);
    // The unsigned compare makes bytes from 0x80 up, as in multi-byte characters, sort above '.';
    // an empty message gets nothing.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

} // namespace sonabel::core
