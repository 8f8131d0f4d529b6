#pragma once

namespace sonabel::files {
class CopySlots;
class StorageWorkers;
} // namespace sonabel::files

namespace sonabel::forms {

// The copy dialog (Form2) and the version box (Form3) are made the first time they are opened,
// not at start: nothing of them is on screen until then. The copy dialog still begins in the
// folder that is current now, the program's start folder, wherever the browser window has
// moved the current directory by its first opening. Called once the browser window is made,
// with the services the program's start made.
void CreateDialogsWhenOpened(files::StorageWorkers& workers, files::CopySlots& copySlots);

} // namespace sonabel::forms
