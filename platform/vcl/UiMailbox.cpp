#include "platform/vcl/UiMailbox.h"

#include <QCoreApplication>
#include <QObject>

UiMailbox::~UiMailbox()
{
    Close();
}

void UiMailbox::Open()
{
    std::lock_guard lock(mutex_);
    if (!receiver_)
        receiver_ = new QObject(QCoreApplication::instance());
}

void UiMailbox::Close()
{
    std::lock_guard lock(mutex_);
    delete receiver_;
    receiver_ = nullptr;
}

void UiMailbox::Post(std::function<void()> work)
{
    std::lock_guard lock(mutex_);
    if (receiver_)
        QMetaObject::invokeMethod(receiver_, std::move(work), Qt::QueuedConnection);
}
