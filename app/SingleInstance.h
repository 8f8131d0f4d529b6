#pragma once

#include "app/WindowOpener.h"

#include <QByteArray>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <string>

// One window per display, through a well-known name on the session bus. The first launch
// owns the name and serves Open(ay path) on it; a later launch finds the name taken, hands its
// path to the owner and ends. Without a session bus every launch keeps its own window.
//
// The owner answers a call only after its window has done what was asked, so the launch that
// handed the path over knows the outcome; calls are taken one at a time, in order, from the
// message loop, even when one arrives while the window is still busy with the one before.
class SingleInstance : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.sonabel.Sonabel")

public:
    using Answer = sonabel::app::HandedPathResult;
    using Opener = std::function<Answer(const std::string& path)>;

    explicit SingleInstance(QString busName, QObject* parent = nullptr);
    ~SingleInstance() override;

    enum class Claim { Owned, TakenByAnother, NoBus };
    // Serves the name from now on when nobody else does; calls wait for the message loop.
    Claim ClaimName();
    void setOpener(Opener opener) { opener_ = std::move(opener); }

    struct HandOver {
        enum class Result { Opened, CannotOpen, Busy, NoWindow, NoAnswer };
        Result result = Result::NoWindow;
        std::string reason; // UTF-8, for CannotOpen
    };
    // The later launch's side: gives the path (absolute, or empty to only bring the window
    // to the front) to whoever owns busName, and waits for its answer a few seconds at most:
    // NoAnswer after that.
    [[nodiscard]] static HandOver HandTo(const QString& busName, const std::string& path);

public Q_SLOTS:
    Q_SCRIPTABLE void Open(const QByteArray& path);

private:
    void Drain();

    struct Pending {
        std::string path;
        QDBusMessage call;
    };
    QString busName_;
    bool registered_ = false;
    Opener opener_;
    std::deque<Pending> pending_;
    bool draining_ = false;
};
