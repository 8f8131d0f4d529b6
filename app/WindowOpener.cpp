#include "app/WindowOpener.h"

#include "app/StartTexts.h"
#include "forms/tavu.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/TApplication.h"

#include <QApplication>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace sonabel::app {
namespace {

// Shows the error box after the current event, so whoever asked gets an answer first.
void ShowErrorLater(std::string text)
{
    QTimer::singleShot(0, qApp, [text = std::move(text)] {
        if (Application)
            Application->ShowException(Exception(text));
    });
}

HandedPathResult CannotOpen(std::string reason)
{
    return { HandedPathResult::Outcome::CannotOpen, std::move(reason) };
}

} // namespace

void GoToFolder(TForm1& form, const std::string& folder, std::function<void()> then)
{
    auto rebuild = [&form, then = std::move(then)] {
        form.RefreshWavList();
        form.ClearInfoLabels();
        if (then)
            then();
    };
    // Files may have come or gone since the folder was read; a click on the folder's own
    // entry would not read it again, a launch naming it should.
    if (form.FileListBox1->Directory() == folder) {
        form.FileListBox1->Update(std::move(rebuild));
        return;
    }
    form.DirectoryListBox1->SetDirectory(folder, std::move(rebuild));
}

bool SelectAndClick(TForm1& form, const std::string& name)
{
    TListView& list = *form.ListView1;
    const int count = list.Items()->Count();
    for (int i = 0; i < count; ++i) {
        TListItem item = list.Items()->Item(i);
        if (item.Caption() != name)
            continue;
        item.setSelected(true);
        item.setFocused(true);
        // Qt's EnsureVisible can leave the column's last pixel out of a list that scrolls by
        // the pixel; a name not wholly in view is brought to the middle instead.
        const QModelIndex index = list.model()->index(i, 0);
        if (!list.viewport()->rect().contains(list.visualRect(index)))
            list.scrollTo(index, QAbstractItemView::PositionAtCenter);
        // A mouse press gives the list the focus before the click; so does this.
        list.setFocus();
        form.ListView1Click(&list);
        return true;
    }
    return false;
}

void BringToFront(QWidget& window)
{
    if (window.isMinimized())
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

HandedPathResult OpenHandedPath(TForm1& form, const std::string& path)
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        BringToFront(*modal);
        return { HandedPathResult::Outcome::Busy, {} };
    }
    if (!path.empty()) {
        const files::StartTarget target = files::ResolveStartTarget(path);
        if (!target.Usable()) {
            ShowErrorLater(starttexts::CannotOpen(path, target.failure, target.error));
            BringToFront(form);
            return CannotOpen(
                core::StartFailureText(target.failure, strerrordesc_np(target.error)));
        }
        // Filled in by the steps after the folder read: at once on a healthy disk, later on a
        // slow one, when the caller has had its answer already.
        auto late = std::make_shared<std::optional<HandedPathResult>>();
        auto finish = [&form, target, path, late] {
            if (!target.name.empty() && !SelectAndClick(form, target.name)) {
                ShowErrorLater(starttexts::CannotOpen(path, core::StartFailure::System, ENOENT));
                *late = CannotOpen(strerrordesc_np(ENOENT));
            } else {
                *late = HandedPathResult {};
            }
            BringToFront(form);
        };
        try {
            GoToFolder(form, target.folder, finish);
        } catch (const std::exception& error) {
            ShowErrorLater(error.what());
            BringToFront(form);
            return CannotOpen(error.what());
        }
        if (*late)
            return **late;
    }
    BringToFront(form);
    return {};
}

} // namespace sonabel::app
