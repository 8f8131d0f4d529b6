/*
 * Keeps one table of three pairs, built on first use: a classic face name and the IPA face that
 * draws it. FaceFor and NameOfFace search it in opposite directions, and InstallSubstitutions
 * hands the same pairs to Qt.
 */
#include "platform/vcl/JapaneseFaces.h"

#include <QFont>

#include <array>
#include <utility>

namespace japanesefaces {
namespace {

using namespace Qt::Literals::StringLiterals;

const std::array<std::pair<QString, QString>, 3>& Faces()
{
    static const std::array<std::pair<QString, QString>, 3> faces { {
        { u"ＭＳ ゴシック"_s, u"IPAGothic"_s },
        { u"ＭＳ Ｐゴシック"_s, u"IPAPGothic"_s },
        { u"ＭＳ 明朝"_s, u"IPAMincho"_s },
    } };
    return faces;
}

} // namespace

QString FaceFor(const QString& name)
{
    for (const auto& [asked, face] : Faces()) {
        // The comparison is exact, so a name that differs in width or case comes back unchanged.
        if (asked == name)
            return face;
    }
    return name;
}

QString NameOfFace(const QString& face)
{
    for (const auto& [asked, drawnBy] : Faces()) {
        if (drawnBy == face)
            return asked;
    }
    return face;
}

void InstallSubstitutions()
{
    for (const auto& [asked, face] : Faces())
        QFont::insertSubstitution(asked, face);
}

} // namespace japanesefaces
