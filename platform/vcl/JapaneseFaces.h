#pragma once

#include <QString>

// The forms ask for the classic Japanese faces by name; the IPA faces are their free
// counterparts. Without them Qt falls back to a face without Japanese letters for the Latin part
// and mixes faces within one label.
namespace japanesefaces {

// The face that draws a named one: "ＭＳ ゴシック" is drawn by IPAGothic. Other names are
// their own face.
[[nodiscard]] QString FaceFor(const QString& name);

// The name a form gave for a face: IPAGothic is "ＭＳ ゴシック". Other faces are their own name.
[[nodiscard]] QString NameOfFace(const QString& face);

// Teaches Qt the same mapping, for fonts made outside the controls.
void InstallSubstitutions();

} // namespace japanesefaces
