#include "platform/vcl/AfterFirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

AfterFirstPaint::AfterFirstPaint(QWidget& widget, std::function<void()> then)
    : QObject(&widget)
    , then_(std::move(then))
{
    widget.installEventFilter(this);
}

void AfterFirstPaint::Watch(QWidget& widget, std::function<void()> then)
{
    new AfterFirstPaint(widget, std::move(then));
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && then_) {
        watched->removeEventFilter(this);
        // Queued, so the paint this filter sees is finished and shown before `then` runs.
        QTimer::singleShot(0, this, std::move(then_));
        then_ = nullptr;
    }
    return false;
}
