#pragma once

#include <QColor>
#include <QObject>

#include <functional>

// Names the forms are written in: the sender of an event, the event itself, and the value
// types of the properties that the .ui files set. The enums that uic writes into sets
// (Anchors, font styles) must be visible unqualified, hence the two at namespace scope.

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TAnchorKind : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct VclEnums {
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
    enum TColor {
        clDefault,
        clBlack,
        clMaroon,
        clGreen,
        clOlive,
        clNavy,
        clPurple,
        clTeal,
        clGray,
        clSilver,
        clRed,
        clLime,
        clYellow,
        clBlue,
        clFuchsia,
        clAqua,
        clWhite,
        clBtnFace,
        clWindowText,
        clWindow,
        clBtnHighlight,
        clBtnShadow,
    };
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    enum TPosition { poDesigned, poScreenCenter, poDesktopCenter };
    enum TBorderStyle { bsSizeable, bsSingle, bsDialog };
    enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
    enum TCursor { crDefault, crHandPoint };
};

// The colours as the classic 16-colour palette and the classic system colours draw them.
[[nodiscard]] QColor ToQColor(VclEnums::TColor color);

// Message box flags and answers, with the values the program's texts are written against.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ICONSTOP = 0x10;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

inline constexpr int mrNone = 0;
inline constexpr int mrCancel = 2;
