/*
 * Turns raw name bytes into text by trying cheaper and stricter decodings first, and falls back to
 * Latin-1, which accepts any byte.
 */
#include "platform/vcl/DisplayName.h"

#include <QStringDecoder>

namespace {

bool IsAscii(std::string_view bytes)
{
    for (const char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

} // namespace

QString DisplayName(std::string_view bytes)
{
    const auto size = static_cast<qsizetype>(bytes.size());
    // ASCII bytes read the same in UTF-8 and Latin-1, so they skip the decoders.
    if (IsAscii(bytes))
        return QString::fromLatin1(bytes.data(), size);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(QByteArrayView(bytes.data(), size));
    if (!utf8.hasError())
        return text;

    QStringDecoder cp932("Shift_JIS", QStringConverter::Flag::Stateless);
    // isValid is false when Qt lacks this codec; the chain then falls through to Latin-1.
    if (cp932.isValid()) {
        text = cp932.decode(QByteArrayView(bytes.data(), size));
        if (!cp932.hasError())
            return text;
    }
    return QString::fromLatin1(bytes.data(), size);
}
