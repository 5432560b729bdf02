#!/usr/bin/python3
"""A folder made as a screen reader user makes it: signed in by the login dialog's names, a
file of 経理/2024 found with the file search, its folder opened (Ctrl+I on the row), then
フォルダを作成 by its key (Ctrl+Shift+N), and the dialog worked by the accessible names of its
フォルダ名 field and its OK button; the service then holds the folder.

With VELQUOR_SCREENSHOT_DIR set, the screen with the dialog filled in is saved.
Runs inside `dbus-run-session -- folder_by_accessibility.py <velquor> <devserver>`."""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.error

import pyatspi

from atspi_common import (devserver_hook, find, install_program, open_main_window, press,
                          program_env, search_files, sign_in, start_devserver, start_display,
                          start_program, stop, wait_for, wait_idle)

FILE = "予算計画.xlsx"
FOLDER = "読み上げで作成"


def row_of(table, name):
    """The row whose cell shows the name, as a one-element list (row 0 is found too)."""
    cells = table.queryTable()
    for row in range(cells.nRows):
        for column in range(cells.nColumns):
            cell = cells.getAccessibleAt(row, column)
            if cell is not None and cell.name == name:
                return [row]
    return None


def folder_exists(port, path):
    try:
        devserver_hook(port, "folder", folderPath=path)
        return True
    except (urllib.error.HTTPError, SystemExit):
        return False


def main():
    exe, devserver = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velquor-a11y-")
    server = program = bus = display = None
    try:
        display, display_name = start_display()
        server, port = start_devserver(devserver, os.path.join(work, "server"))
        install = install_program(exe, work, port)
        env = program_env(work, display_name)
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        program, app = start_program(install, env)
        sign_in(app, "yamada")
        window = open_main_window(app)
        table = search_files(window, "予算計画")
        row = wait_for(f"the row of {FILE}", lambda: row_of(table, FILE), 30, dump=table)[0]
        table.queryTable().addRowSelection(row)
        # The row's folder opened with its key.
        press(display_name, table, "ctrl+i")
        wait_for("経理/2024 shown (the folder drop-down on 2024)",
                 lambda: find(window, {pyatspi.ROLE_COMBO_BOX},
                              lambda n: n == "2024") is not None, 30, dump=window)

        # Idle again (the folder's refresh done), then フォルダを作成 by its key.
        wait_idle(window)
        press(display_name, table, "ctrl+shift+n")
        dialog = wait_for("the folder dialog",
                          lambda: find(app, {pyatspi.ROLE_DIALOG},
                                       lambda n: "フォルダの作成" in n), 15, dump=app)
        name = wait_for("the フォルダ名 field",
                        lambda: find(dialog, {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY},
                                     lambda n: n == "フォルダ名"), dump=dialog)
        name.queryEditableText().setTextContents(FOLDER)
        folder = os.environ.get("VELQUOR_SCREENSHOT_DIR")
        if folder:
            os.makedirs(folder, exist_ok=True)
            subprocess.run(["import", "-display", display_name, "-window", "root",
                            os.path.join(folder, "a11y-4-folder-dialog.png")], check=False)
        ok = wait_for("the OK button",
                      lambda: find(dialog, {pyatspi.ROLE_PUSH_BUTTON}, lambda n: n == "OK"))
        ok.queryAction().doAction(0)
        wait_for(f"経理/2024/{FOLDER} on the service",
                 lambda: folder_exists(port, f"経理/2024/{FOLDER}"), 30)
        print(f"made 経理/2024/{FOLDER} through the accessibility interface")
        return 0
    finally:
        stop(program, bus, server, display)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
