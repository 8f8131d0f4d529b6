#pragma once

#include <QString>

// Where the program's pictures live in the Qt resource system: PNG files, each with an "@2x"
// twin beside it. LoadArtIcon (platform/vcl/ArtImage.h) gives both, for the screen to choose.
namespace sonabel::art {

enum class Glyph { Prev, Next, Copy, Delete, Ok, Cancel };

// The 32x32 16-colour program icon; its background is transparent.
QString iconPath();
// The 289x25 banner.
QString bannerPath();
// A strip of two glyphs, normal then disabled; its bottom-left pixel's colour is the
// transparent one. Prev, Next, Copy and Delete are 32x16, Ok and Cancel 36x18.
QString glyphPath(Glyph glyph);

} // namespace sonabel::art
