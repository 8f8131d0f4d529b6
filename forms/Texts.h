#pragma once

#include "platform/vcl/DisplayName.h"

#include <QString>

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

inline QString ConfirmCaption()
{
    return QStringLiteral("確認");
}
inline QString WarningCaption()
{
    return QStringLiteral("  !");
}

} // namespace texts
