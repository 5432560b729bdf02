#!/usr/bin/python3
"""The edit cycle as a screen reader user works it: signed in by the login dialog's names,
the file found with the file search, its row selected and the list focused through the
accessibility interface, then Enter: the desktop's application for the type (a script
registered as a desktop registers it) appends a line and saves, and the row reads 未送信;
Shift+Enter sends it: the mark goes, the service holds the application's bytes and the
edit is kept in the history. The keys come from the X server's input (xdotool).

With VELQUOR_SCREENSHOT_DIR set, the screen is saved before, while unsent and after.
Runs inside `dbus-run-session -- edit_by_accessibility.py <velquor> <devserver>`."""

import hashlib
import os
import shutil
import subprocess
import sys
import tempfile


from atspi_common import (devserver_hook, install_program, open_main_window, press,
                          program_env, search_files, sign_in, start_devserver, start_display,
                          start_program, stop, wait_for, wait_idle)

NAME = "予算計画.xlsx"


def register_application(env, log):
    """A script as the desktop's default for spreadsheets: it notes the file, appends a
    line, keeps a copy of what it saved and notes that it is done."""
    home = env["HOME"]
    program = os.path.join(home, "bin", "fakeapp")
    os.makedirs(os.path.dirname(program))
    with open(program, "w") as f:
        f.write(f'#!/bin/sh\necho "open $1" >> "{log}"\n'
                f'printf "appended by the application\\n" >> "$1"\n'
                f'cp "$1" "{log}.saved"\necho done >> "{log}"\n')
    os.chmod(program, 0o700)
    apps = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps)
    with open(os.path.join(apps, "fakeapp.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake Office\n"
                f"MimeType=application/vnd.openxmlformats-officedocument.spreadsheetml.sheet;\n"
                f"Exec={program} %f\n")
    os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\n"
                "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet=fakeapp.desktop\n")


def screenshot(display_name, name):
    folder = os.environ.get("VELQUOR_SCREENSHOT_DIR")
    if not folder:
        return
    os.makedirs(folder, exist_ok=True)
    subprocess.run(["import", "-display", display_name, "-window", "root",
                    os.path.join(folder, name + ".png")], check=False)


def row_of(table, name):
    """The row whose cells show the name, and the row's cells by their column titles."""
    cells = table.queryTable()
    for row in range(cells.nRows):
        texts = {}
        for column in range(cells.nColumns):
            cell = cells.getAccessibleAt(row, column)
            title = cells.getColumnDescription(column) or str(column)
            texts[title] = cell.name if cell is not None else ""
        if name in texts.values():
            return row, texts
    return None


def main():
    exe, devserver = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velquor-a11y-")
    server = program = bus = display = None
    try:
        display, display_name = start_display()
        server, port = start_devserver(devserver, os.path.join(work, "server"))
        install = install_program(exe, work, port)
        env = program_env(work, display_name)
        log = os.path.join(work, "fakeapp.log")
        register_application(env, log)
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        program, app = start_program(install, env)
        sign_in(app, "yamada")
        window = open_main_window(app)
        table = search_files(window, "予算計画")
        wait_for(f"the row of {NAME}", lambda: row_of(table, NAME), 30)
        before = devserver_hook(port, "file", folderPath="経理/2024", path="/" + NAME).split()

        def idle():
            wait_idle(window)

        def keys(keys_text):
            """The row selected and the list focused, then the keys pressed."""
            idle()
            row = wait_for(f"the row of {NAME}", lambda: row_of(table, NAME), 30)[0]
            table.queryTable().addRowSelection(row)
            press(display_name, table, keys_text)

        idle()
        screenshot(display_name, "a11y-1-found")
        keys("Return")
        wait_for("the application done",
                 lambda: os.path.exists(log) and "done" in open(log).read(), 30)
        unsent = wait_for("the row marked 未送信",
                          lambda: (lambda r: r and "未送信" in r[1].values() and r)(
                              row_of(table, NAME)), 30)
        idle()
        screenshot(display_name, "a11y-2-unsent")
        keys("shift+Return")
        wait_for("the mark gone",
                 lambda: (lambda r: r and "未送信" not in r[1].values())(row_of(table, NAME)),
                 30)
        idle()
        screenshot(display_name, "a11y-3-sent")

        after = devserver_hook(port, "file", folderPath="経理/2024", path="/" + NAME).split()
        saved = hashlib.md5(open(log + ".saved", "rb").read()).hexdigest()
        if after[2].lower() != saved or after[2] == before[2]:
            raise SystemExit(f"the service holds {after[2]}, the application saved {saved}")
        if len(after) > 3 and after[3]:
            raise SystemExit("the lock is still held after the send")
        history = [os.path.join(root, f) for root, _, files in os.walk(env["HOME"])
                   for f in files if f.startswith("予算計画")]
        if not history:
            raise SystemExit("no history copy of the sent file")
        print(f"opened and sent through the accessibility interface (row {unsent[0]}; "
              f"history {len(history)})")
        return 0
    finally:
        stop(program, bus, server, display)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
