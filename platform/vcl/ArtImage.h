#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// The program's own pictures are PNG files in its resources, each with an "@2x" twin for
// screens that scale by two. They are decoded by libpng here rather than by QImageReader,
// which loads every image-format plugin Qt has (and the libraries behind them) to ask each
// whether it wants the file, even when the format is named: work the first paint waits for.

// The PNG at `resource`; a null image when it cannot be read.
[[nodiscard]] QImage LoadArtImage(const QString& resource);
// The size of the PNG at `resource`, from its header alone; empty when it cannot be read.
[[nodiscard]] QSize ArtImageSize(const QString& resource);
// The name of the "@2x" twin of `resource`.
[[nodiscard]] QString AtTwoX(const QString& resource);
// An icon of `resource` and its "@2x" twin, for the screen to choose from.
[[nodiscard]] QIcon LoadArtIcon(const QString& resource);
