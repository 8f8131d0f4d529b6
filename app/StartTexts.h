#pragma once

#include "core/IoErrorText.h"
#include "core/StartPath.h"
#include "platform/files/IoCode.h"
#include "platform/vcl/DisplayName.h"

#include <string>
#include <string_view>

// What the window's error box says of a path it was handed and cannot open (UTF-8, shown by
// the application's exception display). The reason reads as the folder chain's own errors do.
namespace starttexts {

inline std::string CannotOpen(std::string_view path, sonabel::core::StartFailure failure, int error)
{
    std::string reason;
    switch (failure) {
    case sonabel::core::StartFailure::None:
    case sonabel::core::StartFailure::System:
        reason = sonabel::core::IoErrorText(sonabel::files::IoCodeFromErrno(error));
        break;
    case sonabel::core::StartFailure::NotListed:
        reason = "WAV ファイルではありません";
        break;
    case sonabel::core::StartFailure::NotFileOrFolder:
        reason = "フォルダでもファイルでもありません";
        break;
    }
    return '[' + DisplayName(path).toStdString() + "]を開けません: " + reason;
}

} // namespace starttexts
