#pragma once

#include "platform/files/StartTarget.h"

#include <functional>
#include <string>

class TForm1;
class QWidget;

namespace sonabel::app {

// Takes the browser window to a folder the way the user gets there: the folder chain opens it
// and the WAV list is rebuilt, the info labels emptied; then runs `then`. An open folder is read
// again. Raises EInOutError, as the folder list does, when the folder cannot be made current.
// The folder is read on its storage worker: on a slow volume the rest follows when it arrives.
void GoToFolder(TForm1& form, const std::string& folder, std::function<void()> then = {});

// Selects the item of that name, brings it into view, gives the list the focus and runs a
// click on it (play and header summary). False, changing nothing, when the list has no such
// name.
[[nodiscard]] bool SelectAndClick(TForm1& form, const std::string& name);

// Shows a window on top, restored if it was minimised, and asks for the input focus.
void BringToFront(QWidget& window);

// What the window did with a path another launch handed it.
struct HandedPathResult {
    enum class Outcome { Opened, CannotOpen, Busy };
    Outcome outcome = Outcome::Opened;
    // For CannotOpen: the reason, for the other launch's message (UTF-8).
    std::string reason;
};

// The window's side of a hand-over: an empty path only brings the window to the front; a
// folder or WAV file is opened as at start-up and the window comes to the front. A path that
// cannot be opened is shown in the program's error box once the caller has answered (the box
// waits for a click, the other launch must not). While a modal dialog or box is up nothing
// changes under it: the dialog comes to the front and the path is refused as Busy. When the
// folder takes longer than the storage grace to read, the path is accepted at once and a name
// missing from it is told in the error box once it has been read.
[[nodiscard]] HandedPathResult OpenHandedPath(TForm1& form, const std::string& path);

} // namespace sonabel::app
