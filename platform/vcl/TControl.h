#pragma once

#include "platform/vcl/VclTypes.h"

#include <QPalette>
#include <QRect>
#include <QString>
#include <QWidget>

// The properties every control shares, in the terms the forms are written in. A control class
// derives from its Qt widget and from this; the .ui files set these through uic's generated
// setter calls, so a misspelt property fails the build.
class TControl : public VclEnums {
public:
    explicit TControl(QWidget* self);
    virtual ~TControl() = default;
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;

    [[nodiscard]] QWidget* Widget() const { return self_; }

    void setAlign(TAlign align);
    [[nodiscard]] TAlign Align() const { return align_; }
    void setAnchors(unsigned anchors) { anchors_ = anchors; }
    [[nodiscard]] unsigned Anchors() const { return anchors_; }

    // The hint is always kept; it becomes a tooltip only when ShowHint is on. A control that
    // shows no text of its own (a glyph-only button) is named by its hint for screen readers.
    void setHint(const QString& hint);
    [[nodiscard]] QString Hint() const { return hint_; }
    void setShowHint(bool show);
    [[nodiscard]] bool ShowHint() const { return showHint_; }

    void setTabOrder(int order) { tabOrder_ = order; }
    [[nodiscard]] int TabOrder() const { return tabOrder_; }
    void setTabStop(bool stop);
    [[nodiscard]] bool TabStop() const { return tabStop_; }

    void setColor(TColor color);
    [[nodiscard]] TColor Color() const { return color_; }

    void setFontName(const QString& family);
    void setFontHeight(int pixels);
    void setFontColor(TColor color);
    void setFontStyle(unsigned styles);
    [[nodiscard]] QString FontName() const;
    [[nodiscard]] int FontHeight() const;
    [[nodiscard]] TColor FontColor() const { return fontColor_; }
    [[nodiscard]] unsigned FontStyle() const;

    // Where the control stood when its form finished loading, and how big its parent was then:
    // anchored controls keep their distances to the anchored edges measured on these.
    void RecordDesignBounds();
    [[nodiscard]] QRect DesignBounds() const { return designBounds_; }
    [[nodiscard]] QSize DesignParentSize() const { return designParentSize_; }

    // Links to other controls are named in the .ui (a folder list's FileList, a drive box's
    // DirList) and resolved once the whole form exists.
    virtual void ResolveLinks(QWidget* /*form*/) { }

    TNotifyEvent OnClick;

protected:
    // Fires OnClick through the application's guard.
    void Click();
    virtual void ApplyColor(const QColor& color);
    [[nodiscard]] virtual QPalette::ColorRole TextRole() const { return QPalette::WindowText; }
    [[nodiscard]] virtual bool NamedByHint() const { return false; }
    [[nodiscard]] virtual Qt::FocusPolicy TabStopPolicy() const { return Qt::StrongFocus; }

private:
    void UpdateHint();

    QWidget* self_;
    TAlign align_ = alNone;
    unsigned anchors_ = akLeft | akTop;
    QString hint_;
    bool showHint_ = false;
    int tabOrder_ = -1;
    bool tabStop_ = true;
    TColor color_ = clDefault;
    TColor fontColor_ = clDefault;
    QRect designBounds_;
    QSize designParentSize_;
};

// Qt's QWidget has a static setTabOrder(QWidget*, QWidget*); a control class names ours so
// that uic's generated setTabOrder(n) finds it.
#define VCL_CONTROL using TControl::setTabOrder;
