#!/usr/bin/python3
"""Signs in through the accessibility interface only, as a screen reader user or an
outside-in UI tool would: the program is started on an X display with the AT-SPI bus, the
login dialog is found by its title, its three fields and OK by their accessible names, the
fields are filled and OK pressed through AT-SPI, and the service must see the sign-in.

Runs inside `dbus-run-session -- login_by_accessibility.py <velquor> <devserver>`; it starts
an X server (Xvfb) of its own.
Nothing here knows the program's widgets or their object names."""

import os
import shutil
import subprocess
import sys
import tempfile
import urllib.request

import pyatspi

from atspi_common import (find, install_program, is_login_title, program_env, sign_in,
                          start_devserver, start_display, stop, wait_for)


def main():
    exe, devserver = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="velquor-a11y-")
    server = program = bus = display = None
    try:
        display, display_name = start_display()
        server, port = start_devserver(devserver, os.path.join(work, "server"))
        install = install_program(exe, work, port)
        bus = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        program = subprocess.Popen([os.path.join(install, "velquor")], cwd=install,
                                   env=program_env(work, display_name))

        desktop = pyatspi.Registry.getDesktop(0)
        app = wait_for("the program on the AT-SPI desktop",
                       lambda: find(desktop, {pyatspi.ROLE_APPLICATION},
                                    lambda n: n == "velquor"))
        sign_in(app, "yamada")

        def signed_in():
            url = f"http://127.0.0.1:{port}/__devserver/log?op=login"
            with urllib.request.urlopen(url, timeout=5) as answer:
                return " 200" in answer.read().decode()

        wait_for("the sign-in on the service", signed_in)
        wait_for("the login dialog closed",
                 lambda: find(app, {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME},
                              is_login_title) is None, 30)
        print("signed in through the accessibility interface")
        return 0
    finally:
        stop(program, bus, server, display)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
