#!/usr/bin/python3
"""Offline work as a screen reader user works it: a first run signs in by the login dialog's
names (with the password saved), finds a file with the file search and opens it with Enter
in the desktop's application (a script registered as a desktop registers it), then leaves
with Alt+F4, which sends the file. A second run fills the login dialog again, chooses
オフライン作業 from its system menu, and the offline window lists the cached folder and the
file by their names: 経理, then 2024, then the file, read-only (閲覧のみ). The service sees
no request from the second run. The keys come from the X server's input (xdotool).

With VELQUOR_SCREENSHOT_DIR set, the offline window is saved as the user sees it.
Runs inside `dbus-run-session -- offline_by_accessibility.py <velquor> <devserver>`."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pyatspi

from atspi_common import (devserver_hook, find, install_program, is_login_title,
                          open_main_window, press, program_env, search_files, sign_in,
                          start_devserver, start_display, start_program, stop, wait_for,
                          wait_idle)
from edit_by_accessibility import register_application, row_of, screenshot

NAME = "予算計画.xlsx"
TEXT_ROLES = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}
WINDOW_ROLES = {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME}




def select_only(table, row):
    """The row alone selected (the list's Enter opens the first selected row)."""
    cells = table.queryTable()
    for selected in list(cells.getSelectedRows()):
        if selected != row:
            cells.removeRowSelection(selected)
    cells.addRowSelection(row)
    wait_for(f"row {row} alone selected",
             lambda: list(cells.getSelectedRows()) == [row], 10)


def close_by_escape(app, display_name, table):
    """Esc on the window, and はい to its question whether to close it."""
    press(display_name, table, "Escape")
    yes = wait_for("the question whether to close",
                   lambda: find(app, {pyatspi.ROLE_PUSH_BUTTON}, lambda n: n.startswith("はい")),
                   15, dump=app)
    yes.queryAction().doAction(0)



def online_run(install, env, display_name, log):
    """Signs in with the password saved, opens the file, and leaves: the exit sends it."""
    program, app = start_program(install, env)
    dialog = wait_for("the login dialog",
                      lambda: find(app, WINDOW_ROLES, is_login_title), dump=app)
    save = wait_for("the save-password check box",
                    lambda: find(dialog, {pyatspi.ROLE_CHECK_BOX},
                                 lambda n: n.startswith("パスワードを保存する")), dump=dialog)
    if not save.getState().contains(pyatspi.STATE_CHECKED):
        save.queryAction().doAction(0)
        wait_for("the password saved", lambda: save.getState().contains(pyatspi.STATE_CHECKED),
                 10)
    sign_in(app, "yamada")
    window = open_main_window(app)
    table = search_files(window, "予算計画")
    wait_idle(window)
    row = wait_for(f"the row of {NAME}", lambda: row_of(table, NAME), 30)[0]
    select_only(table, row)
    table.queryComponent().grabFocus()
    wait_for("the list focused", lambda: table.getState().contains(pyatspi.STATE_FOCUSED), 10)
    press(display_name, table, "Return")
    wait_for("the application done", lambda: os.path.exists(log) and "done" in open(log).read(),
             30)
    wait_for("the row marked 未送信",
             lambda: (lambda r: r and "未送信" in r[1].values())(row_of(table, NAME)), 30)
    # Esc ends the search, Esc again asks to close: the exit check sends the file (the
    # application has ended), and the program ends.
    press(display_name, table, "Escape")
    close_by_escape(app, display_name, table)
    program.wait(60)
    if program.returncode != 0:
        raise SystemExit(f"the first run ended with {program.returncode}")


def offline_run(install, env, display_name, port):
    program, app = start_program(install, env)
    try:
        dialog = wait_for("the login dialog",
                          lambda: find(app, WINDOW_ROLES, is_login_title), dump=app)
        # This installation is registered: the dialog asks only the login ID and the password.
        for name, value in {"ログインID": "yamada", "パスワード": "yamada-pass"}.items():
            field = wait_for(f"the field {name}",
                             lambda: find(dialog, TEXT_ROLES, lambda n: n == name), dump=dialog)
            field.queryEditableText().setTextContents(value)
        # The system menu (a right click on the dialog's ground, as on its title bar).
        box = dialog.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        subprocess.run(["xdotool", "mousemove", str(box.x + 8), str(box.y + box.height - 8),
                        "click", "3"], env=dict(os.environ, DISPLAY=display_name), check=True)
        # The open menu has the keyboard (a pop-up grabs it): its item by the mnemonic, as
        # a keyboard user chooses it. The menu is not on the AT-SPI tree of a program without
        # a window manager, so the choice is seen by the offline window coming up.
        time.sleep(1.0)
        subprocess.run(["xdotool", "key", "o"], env=dict(os.environ, DISPLAY=display_name),
                       check=True)
        print("chose オフライン作業(O)")

        window = wait_for("the offline window",
                          lambda: find(app, WINDOW_ROLES,
                                       lambda n: n.startswith("VELQUOR")
                                       and " - ファイルの一覧（オフライン作業）" in n),
                          60, dump=app)
        table = wait_for("the file list",
                         lambda: find(window, {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE},
                                      lambda n: n == "ファイルの一覧"), dump=window)
        # The cached folders, entered one after the other by their names.
        for folder in ("経理", "2024"):
            wait_idle(window)
            found = wait_for(f"the folder {folder} listed", lambda: row_of(table, folder), 30,
                             dump=table)
            select_only(table, found[0])
            table.queryComponent().grabFocus()
            wait_for("the list focused",
                     lambda: table.getState().contains(pyatspi.STATE_FOCUSED), 10)
            press(display_name, table, "Return")
        wait_idle(window)
        cached = wait_for(f"the cached {NAME} listed read-only",
                          lambda: (lambda r: r and "閲覧のみ" in r[1].values() and r)(
                              row_of(table, NAME)), 30, dump=table)
        screenshot(display_name, "a11y-4-offline")
        log = devserver_hook(port, "log")
        if log.strip():
            raise SystemExit(f"offline work sent requests:\n{log}")
        close_by_escape(app, display_name, table)
        program.wait(30)
        if program.returncode != 0:
            raise SystemExit(f"the offline run ended with {program.returncode}")
        log = devserver_hook(port, "log")
        if log.strip():
            raise SystemExit(f"offline work sent requests:\n{log}")
        print(f"offline work by the accessibility interface: {NAME} listed (row {cached[0]}: "
              f"{cached[1]}), no request")
    finally:
        stop(program)


def main():
    exe, devserver = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velquor-a11y-")
    server = bus = display = None
    try:
        display, display_name = start_display()
        server, port = start_devserver(devserver, os.path.join(work, "server"))
        install = install_program(exe, work, port)
        env = program_env(work, display_name)
        log = os.path.join(work, "fakeapp.log")
        register_application(env, log)
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        online_run(install, env, display_name, log)
        devserver_hook(port, "log/clear")
        offline_run(install, env, display_name, port)
        return 0
    finally:
        stop(bus, server, display)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
