#include "platform/vcl/TForm.h"

#include "platform/vcl/AlignControls.h"
#include "platform/vcl/ArtImage.h"
#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QIcon>
#include <QPaintEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

TForm::TForm(QWidget* parent)
    : QWidget(parent, Qt::Window)
    , TControl(this)
{
    ApplyWindowFlags();
}

TForm::~TForm()
{
    if (modalLoop_)
        modalLoop_->quit();
}

void TForm::Loaded()
{
    designClientSize_ = size();
    const auto record = [](QWidget* container, const auto& self) -> void {
        for (QObject* child : container->children()) {
            auto* control = dynamic_cast<TControl*>(child);
            if (!control)
                continue;
            control->RecordDesignBounds();
            self(control->Widget(), self);
        }
    };
    record(this, record);
    for (auto* control : findChildren<QWidget*>()) {
        if (auto* linked = dynamic_cast<TControl*>(control))
            linked->ResolveLinks(this);
    }
    AlignControls(this);
    ApplyTabOrder(this);
    ApplySizeLimits();
}

void TForm::setBorderStyle(TBorderStyle style)
{
    borderStyle_ = style;
    ApplyWindowFlags();
}

void TForm::setBorderIcons(unsigned icons)
{
    borderIcons_ = icons;
    ApplyWindowFlags();
}

void TForm::ApplyWindowFlags()
{
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if ((borderIcons_ & biSystemMenu) != 0)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((borderIcons_ & biMinimize) != 0)
        flags |= Qt::WindowMinimizeButtonHint;
    if ((borderIcons_ & biMaximize) != 0)
        flags |= Qt::WindowMaximizeButtonHint;
    const bool visible = isVisible();
    setWindowFlags(flags);
    if (visible)
        show();
}

// A single border cannot be dragged, so the normal window keeps its designed size; maximised,
// it takes the screen and the aligned and anchored controls follow.
void TForm::ApplySizeLimits()
{
    if (borderStyle_ == bsSizeable || !designClientSize_.isValid())
        return;
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        setFixedSize(designClientSize_);
    }
}

void TForm::setIcon(const QString& resource)
{
    setWindowIcon(LoadArtIcon(resource));
}

void TForm::CentreOnScreen()
{
    const QScreen* screen = this->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = frameGeometry();
    move(available.center() - QPoint(frame.width() / 2, frame.height() / 2)
        + (pos() - frame.topLeft()));
}

int TForm::ShowModal()
{
    modalResult_ = mrNone;
    // The window that was active gets the input back when the form goes, so that the focus
    // its caller then sets is real; without a window manager nothing would activate it.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    setWindowModality(Qt::ApplicationModal);
    // A modal form belongs to the window it was opened from. A Wayland compositor keeps a
    // window above another only when told so: without it a click on the blocked window raises
    // it over the form, which then hides behind a window that takes no input.
    QWidget* owner = previous ? previous.data() : Application ? Application->MainForm() : nullptr;
    if (owner && owner != this && owner->windowHandle()) {
        create();
        windowHandle()->setTransientParent(owner->windowHandle());
    }
    QEventLoop loop;
    modalLoop_ = &loop;
    show();
    raise();
    activateWindow();
    if (modalResult_ == mrNone)
        loop.exec();
    modalLoop_ = nullptr;
    hide();
    setWindowModality(Qt::NonModal);
    if (previous && previous != this && previous->isVisible())
        previous->activateWindow();
    return modalResult_;
}

void TForm::setModalResult(int result)
{
    modalResult_ = result;
    if (modalLoop_ && result != mrNone)
        modalLoop_->quit();
}

void TForm::Close()
{
    if (modalLoop_) {
        setModalResult(mrCancel);
        return;
    }
    close();
}

void TForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!shownBefore_) {
        shownBefore_ = true;
        if (position_ != poDesigned)
            CentreOnScreen();
    }
    TApplication::Fire(OnShow, this);
}

// Qt paints a form beneath every child that repaints, where the original platform paints a
// form only where its own surface shows. Raising OnPaint for a child's repaint would let a
// handler that moves the focus cancel a button press between its press and its release.
void TForm::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QRegion own = event->region();
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child && !child->isWindow() && child->isVisible())
            own -= child->geometry();
    }
    if (!own.isEmpty())
        TApplication::Fire(OnPaint, this);
}

void TForm::closeEvent(QCloseEvent* event)
{
    if (modalLoop_) {
        // The close box of a modal form cancels it; ShowModal hides it afterwards.
        event->ignore();
        setModalResult(mrCancel);
        return;
    }
    QWidget::closeEvent(event);
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    AlignControls(this);
}

void TForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        ApplySizeLimits();
}

std::shared_ptr<void> TForm::BeginStorageWait(sonabel::files::RequestTicket ticket)
{
    (void)WaitsOnStorage();
    auto token = std::make_shared<int>(0);
    storageWaits_.push_back({ std::move(ticket), requests_.Latest(), token });
    return token;
}

bool TForm::WaitsOnStorage()
{
    // A token goes with its job when a worker drops it (on the worker's thread): only its
    // expiry is seen here, which is safe to read from any thread.
    std::erase_if(storageWaits_, [](const StorageWaitEntry& wait) {
        return wait.token.expired() || !wait.request.Current() || !wait.latestAtStart.Current();
    });
    return !storageWaits_.empty();
}
