#pragma once

#include <QIcon>
#include <QString>

// A button glyph drawn as a strip of equal cells side by side: the first for the normal state,
// the second (when there is one) for the disabled state. The colour of the strip's
// bottom-left pixel is transparent. Qt's "@2x" files are used on screens that scale by two.
// Only the strips' headers are read here; the cells are cut when they are first drawn.
[[nodiscard]] QIcon LoadGlyphStrip(const QString& resource, int numGlyphs);
