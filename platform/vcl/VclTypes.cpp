/*
 * Maps each named colour to fixed RGB values. The system colours get fixed values as well, rather
 * than the platform theme's current ones.
 */
#include "platform/vcl/VclTypes.h"

QColor ToQColor(VclEnums::TColor color)
{
    switch (color) {
    // The first sixteen cases are the classic palette, built from channel values 0x00, 0x80, 0xC0
    // and 0xFF.
    case VclEnums::clBlack:
        return QColor(0x00, 0x00, 0x00);
    case VclEnums::clMaroon:
        return QColor(0x80, 0x00, 0x00);
    case VclEnums::clGreen:
        return QColor(0x00, 0x80, 0x00);
    case VclEnums::clOlive:
        return QColor(0x80, 0x80, 0x00);
    case VclEnums::clNavy:
        return QColor(0x00, 0x00, 0x80);
    case VclEnums::clPurple:
        return QColor(0x80, 0x00, 0x80);
    case VclEnums::clTeal:
        return QColor(0x00, 0x80, 0x80);
    case VclEnums::clGray:
        return QColor(0x80, 0x80, 0x80);
    case VclEnums::clSilver:
        return QColor(0xC0, 0xC0, 0xC0);
    case VclEnums::clRed:
        return QColor(0xFF, 0x00, 0x00);
    case VclEnums::clLime:
        return QColor(0x00, 0xFF, 0x00);
    case VclEnums::clYellow:
        return QColor(0xFF, 0xFF, 0x00);
    case VclEnums::clBlue:
        return QColor(0x00, 0x00, 0xFF);
    case VclEnums::clFuchsia:
        return QColor(0xFF, 0x00, 0xFF);
    case VclEnums::clAqua:
        return QColor(0x00, 0xFF, 0xFF);
    case VclEnums::clWhite:
        return QColor(0xFF, 0xFF, 0xFF);
    case VclEnums::clBtnFace:
        return QColor(0xD4, 0xD0, 0xC8);
    case VclEnums::clWindowText:
        return QColor(0x00, 0x00, 0x00);
    case VclEnums::clWindow:
        return QColor(0xFF, 0xFF, 0xFF);
    case VclEnums::clBtnHighlight:
        return QColor(0xFF, 0xFF, 0xFF);
    case VclEnums::clBtnShadow:
        return QColor(0x80, 0x80, 0x80);
    // clDefault, or any value outside the enum, ends with a default QColor. That colour is
    // invalid, so callers can test isValid() to keep their own colour.
    case VclEnums::clDefault:
        break;
    }
    return {};
}
