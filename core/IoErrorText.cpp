/*
 * Maps an I/O error code to Japanese UTF-8 text by a linear search of a small fixed table. Any
 * code not in the table gets a generic text with the number in parentheses.
 */
#include "core/IoErrorText.h"

#include <array>
#include <string_view>

namespace sonabel::core {
namespace {

struct CodeText {
    int code;
    std::string_view text;
};

// The codes are unique, so the first match found is the only one.
constexpr std::array kIoErrorTexts {
    CodeText { 2, "ファイルが見つかりません" },
    CodeText { 3, "不正なファイル名です" },
    CodeText { 4, "オープンしたファイルが多すぎます" },
    CodeText { 5, "ファイルへのアクセスが拒否されました" },
    CodeText { 100, "ファイルの末尾以降を読み込みました" },
    CodeText { 101, "ディスクがいっぱいです" },
    CodeText { 106, "入力値が数値ではありません" },
};

constexpr std::string_view kOtherIoErrorPrefix = "I/O エラー (";
constexpr std::string_view kOtherIoErrorSuffix = ")";

} // namespace

std::string IoErrorText(int code)
{
    for (const CodeText& entry : kIoErrorTexts) {
        if (entry.code == code)
            return std::string(entry.text);
    }
    // Example: code 32 gives "I/O エラー (32)".
    std::string text(kOtherIoErrorPrefix);
    text += std::to_string(code);
    text += kOtherIoErrorSuffix;
    return text;
}

} // namespace sonabel::core
