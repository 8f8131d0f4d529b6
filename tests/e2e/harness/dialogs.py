"""The copy dialog and the program's message boxes, found as a person finds them."""

from . import mainwindow, processes

COPY_TITLE = "Sonabel (コピー先指定)"
CONFIRM_TITLE = "確認"
WARNING_TITLE = "  !"
# The dialog's folder list, inside its client area.
COPY_FOLDER_LIST = (8, 80)


def message_box(program, title, timeout=10):
    """Waits for a message box captioned `title`; returns (its X window, the texts it shows).
    The box must also be an alert to a screen reader."""
    window = program.screen.wait_for_window(title, timeout)

    def alert():
        for node in program.access.windows():
            if node.role == "alert":
                return node
        return None

    node = processes.wait_until(alert, timeout, f'the alert "{title}"')
    texts = [n.name for n in node.descendants() if n.role == "label" and n.name]
    return window, texts


class CopyDialog:
    def __init__(self, program, timeout=10):
        self.program = program
        self.screen = program.screen
        self.window = self.screen.wait_for_window(COPY_TITLE, timeout)
        self.node = program.access.window(COPY_TITLE, timeout)

    def texts(self):
        return [n.name for n in self.node.descendants() if n.role == "label"]

    def folder_list(self):
        g = self.screen.geometry(self.window)
        return processes.wait_until(lambda: self.node.find("list", COPY_FOLDER_LIST, g), 10,
                                    "the copy dialog's folder list")

    def selected_folders(self):
        return [c.name for c in self.folder_list().children() if c.selected]

    def wait_for_selected(self, name, timeout=10):
        try:
            processes.wait_until(lambda: self.selected_folders() == [name], timeout, "the dialog's folder")
        except TimeoutError:
            raise AssertionError(f"copy dialog has {self.selected_folders()} selected, expected {name}") from None

    def click_folder(self, name):
        for child in self.folder_list().children():
            if child.name == name:
                self.screen.click(*child.center())
                return
        raise AssertionError(f"no folder {name!r} in the copy dialog")


def open_copy_dialog(program, window, name):
    """Selects `name` in the main window's WAV list, clicks Copy and returns the dialog, which
    must name the file it copies."""
    window.click_wav(name)
    window.wait_for_selected_wavs([name])
    window.click_at(mainwindow.COPY_BUTTON)
    dialog = CopyDialog(program)
    texts = dialog.texts()
    if name not in texts:
        raise AssertionError(f"the dialog does not name the file it copies, {name!r}: {texts}")
    return dialog
