#pragma once

#include "platform/vcl/DisplayName.h"

#include <QString>

#include <cstdint>
#include <string_view>

// Every text the windows show or ask, in one place.
namespace texts {

inline QString Loading()
{
    return QStringLiteral("Loading..");
}

inline QString DeleteQuestion(std::string_view name)
{
    return u'[' + DisplayName(name) + QStringLiteral("]を削除します");
}
inline QString DeleteFailed()
{
    return QStringLiteral("削除できません 読取専用ファイルの場合は解除して下さい");
}

inline QString OverwriteQuestion(std::string_view name)
{
    return DisplayName(name) + QStringLiteral(" 上書きしますか？");
}
inline QString CopyFailed(std::string_view name)
{
    return u'[' + DisplayName(name) + QStringLiteral("]をコピーできません");
}

// A long copy's progress: megabytes copied of the whole, to one decimal.
inline QString CopyProgress(std::uint64_t done, std::uint64_t total)
{
    const auto megabytes
        = [](std::uint64_t bytes) { return QString::number(double(bytes) / 1048576.0, 'f', 1); };
    return QStringLiteral("コピー中 %1 / %2 MB").arg(megabytes(done), megabytes(total));
}

inline QString ConfirmCaption()
{
    return QStringLiteral("確認");
}
inline QString WarningCaption()
{
    return QStringLiteral("  !");
}

} // namespace texts
