#pragma once

#include <QRect>

class QPainter;

// Draws a one-pixel 3-D frame just inside rect: raised has the light edge top-left, lowered
// bottom-right. Returns the rectangle inside it.
enum class BevelKind { Raised, Lowered };
QRect DrawBevel3D(QPainter& painter, const QRect& rect, BevelKind kind);
