/*
 * Builds an I/O error whose message is chosen from its code.
 */
#include "platform/vcl/Exception.h"

#include "core/IoErrorText.h"

EInOutError::EInOutError(int errorCode)
    : Exception(sonabel::core::IoErrorText(errorCode))
    , errorCode_(errorCode)
{ }
