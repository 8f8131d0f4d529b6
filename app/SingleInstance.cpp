#include "app/SingleInstance.h"

#include "core/InstanceName.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTimer>

namespace {

// With the program's own start-up, a launch that hands over ends within 5 s.
constexpr int kHandOverTimeoutMs = 3000;

QString Latin1(std::string_view text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString ObjectPath()
{
    return Latin1(sonabel::core::kInstanceObjectPath);
}

QString Interface()
{
    return Latin1(sonabel::core::kInstanceInterface);
}

QString CannotOpenError()
{
    return Interface() + QStringLiteral(".Error.CannotOpen");
}

QString BusyError()
{
    return Interface() + QStringLiteral(".Error.Busy");
}

} // namespace

SingleInstance::SingleInstance(QString busName, QObject* parent)
    : QObject(parent)
    , busName_(std::move(busName))
{ }

SingleInstance::~SingleInstance()
{
    if (!registered_)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(busName_);
    bus.unregisterObject(ObjectPath());
}

SingleInstance::Claim SingleInstance::ClaimName()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Claim::NoBus;
    // The object is there before the name, so a call that finds the name finds the object.
    if (!registered_
        && !bus.registerObject(ObjectPath(), this, QDBusConnection::ExportScriptableSlots))
        return Claim::NoBus;
    registered_ = true;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply
        = bus.interface()->registerService(busName_, QDBusConnectionInterface::DontQueueService,
            QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Claim::Owned;
    bus.unregisterObject(ObjectPath());
    registered_ = false;
    return reply.isValid() ? Claim::TakenByAnother : Claim::NoBus;
}

void SingleInstance::Open(const QByteArray& path)
{
    setDelayedReply(true);
    pending_.push_back({ path.toStdString(), message() });
    QTimer::singleShot(0, this, &SingleInstance::Drain);
}

void SingleInstance::Drain()
{
    // Opening a path runs the window's handlers, which let pending events through; a call
    // that comes in meanwhile waits for this one to be answered.
    if (draining_)
        return;
    draining_ = true;
    while (!pending_.empty()) {
        Pending next = std::move(pending_.front());
        pending_.pop_front();
        const Answer answer = opener_ ? opener_(next.path) : Answer {};
        QDBusMessage reply;
        switch (answer.outcome) {
        case Answer::Outcome::Opened:
            reply = next.call.createReply();
            break;
        case Answer::Outcome::CannotOpen:
            reply = next.call.createErrorReply(CannotOpenError(),
                QString::fromUtf8(
                    answer.reason.data(), static_cast<qsizetype>(answer.reason.size())));
            break;
        case Answer::Outcome::Busy:
            reply = next.call.createErrorReply(BusyError(), QStringLiteral("a dialog is open"));
            break;
        }
        QDBusConnection::sessionBus().send(reply);
    }
    draining_ = false;
}

SingleInstance::HandOver SingleInstance::HandTo(const QString& busName, const std::string& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return { HandOver::Result::NoWindow, {} };
    QDBusMessage call = QDBusMessage::createMethodCall(
        busName, ObjectPath(), Interface(), QStringLiteral("Open"));
    call << QByteArray(path.data(), static_cast<qsizetype>(path.size()));
    // The window answers once it has gone to the path, within its storage grace even on a
    // stalled volume (past it, it accepts and goes on reading). An owner that says nothing for
    // longer is stopped or hung: the bus's own limit (25 s) would hold this launch that long,
    // so a launch gives up sooner and opens a window of its own, or ends, within 5 s.
    const QDBusMessage reply = bus.call(call, QDBus::Block, kHandOverTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return { HandOver::Result::Opened, {} };
    const QString error = reply.errorName();
    if (error == CannotOpenError())
        return { HandOver::Result::CannotOpen, reply.errorMessage().toStdString() };
    if (error == BusyError())
        return { HandOver::Result::Busy, {} };
    const QDBusError::ErrorType type = QDBusError(reply).type();
    if (type == QDBusError::ServiceUnknown)
        return { HandOver::Result::NoWindow, {} };
    return { HandOver::Result::NoAnswer, {} };
}
