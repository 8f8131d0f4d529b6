#pragma once

#include <QObject>

#include <functional>

class QWidget;

// Runs `then` once, on the GUI thread, as soon as `widget` has painted for the first time and
// the event loop is back from that paint: for work that must not hold up the first picture.
// The watcher belongs to the widget and goes with it.
class AfterFirstPaint final : public QObject {
    Q_OBJECT

public:
    static void Watch(QWidget& widget, std::function<void()> then);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AfterFirstPaint(QWidget& widget, std::function<void()> then);

    std::function<void()> then_;
};
