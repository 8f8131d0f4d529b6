/*
 * Registers the copy dialog and the version box to be built on their first opening, and the copy
 * dialog's setup hands it the storage workers and copy slots.
 */
#include "forms/DialogsOnDemand.h"

#include "forms/Unit3.h"
#include "forms/copy.h"
#include "platform/files/CurrentDirectory.h"
#include "platform/vcl/TApplication.h"

namespace sonabel::forms {

void CreateDialogsWhenOpened(files::StorageWorkers& workers, files::CopySlots& copySlots)
{
    Application->CreateFormWhenReached(
        Form2, [&workers, &copySlots, startFolder = files::CurrentDirectory()](TForm2& form) {
            form.SetStorage(workers);
            form.SetCopySlots(copySlots);
            form.DirectoryListBox1->BeginIn(startFolder);
        });
    Application->CreateFormWhenReached(Form3);
}

} // namespace sonabel::forms
