/*
 * Maps each art item to a fixed path in the Qt resource system; glyphPath picks the path with a
 * switch that returns for every one of the six Glyph values.
 */
#include "resources/ArtPaths.h"

namespace sonabel::art {

QString iconPath()
{
    return QStringLiteral(":/sonabel/icon.png");
}

QString bannerPath()
{
    return QStringLiteral(":/sonabel/banner.png");
}

QString glyphPath(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Prev:
        return QStringLiteral(":/sonabel/glyphs/prev.png");
    case Glyph::Next:
        return QStringLiteral(":/sonabel/glyphs/next.png");
    case Glyph::Copy:
        return QStringLiteral(":/sonabel/glyphs/copy.png");
    case Glyph::Delete:
        return QStringLiteral(":/sonabel/glyphs/delete.png");
    case Glyph::Ok:
        return QStringLiteral(":/sonabel/glyphs/ok.png");
    case Glyph::Cancel:
        return QStringLiteral(":/sonabel/glyphs/cancel.png");
    }
    // Reached only for a value outside the six named Glyph values, such as one cast from an int;
    // the caller then gets an empty path.
    return {};
}

} // namespace sonabel::art
