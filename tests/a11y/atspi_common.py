"""What the accessibility scripts share: waiting, walking the AT-SPI tree, the X server,
the devserver, the installation and the sign-in through the login dialog's names."""

import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pyatspi


def wait_for(what, check, seconds=30.0, dump=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.2)
    if dump is not None:  # what there was instead
        for node in walk(dump):
            try:
                print(f"  {node.getRoleName()}: {node.name!r}", file=sys.stderr)
            except Exception:
                pass
    raise SystemExit(f"not found within {seconds:.0f} s: {what}")


def walk(node, depth=0):
    if node is None or depth > 30:
        return
    yield node
    for i in range(node.childCount):
        try:
            child = node.getChildAtIndex(i)
        except Exception:  # a node that went away meanwhile
            continue
        yield from walk(child, depth + 1)


def find(root, role, name_test):
    for node in walk(root):
        try:
            if node.getRole() in role and name_test(node.name or ""):
                return node
        except Exception:
            continue
    return None


def is_login_title(name):
    # "VELQUOR - ログイン", the name carrying the server's suffix where there is one.
    return name.startswith("VELQUOR") and " - ログイン" in name


def start_display():
    """Xvfb on a free display number, answered once the server accepts connections. It never
    resets: by default it does when its last client leaves, and a program started again just
    then finds its connection broken."""
    read, write = os.pipe()
    display = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24",
                                "-nolisten", "tcp", "-noreset"], pass_fds=(write,))
    os.close(write)
    with os.fdopen(read) as answer:
        number = answer.readline().strip()
    if not number:
        raise SystemExit("Xvfb did not start")
    return display, ":" + number


def start_devserver(devserver, data):
    server = subprocess.Popen([devserver, "--port", "0", "--seed", "demo", "--test-hooks",
                               "--data", data], stdout=subprocess.PIPE, text=True)
    line = server.stdout.readline().strip()
    if not line.startswith("listening on"):
        raise SystemExit(f"devserver did not start: {line!r}")
    return server, int(line.rsplit(":", 1)[1])


def install_program(exe, work, port):
    """A fresh installation folder beside the program, pointed at the devserver."""
    install = os.path.join(work, "install")
    os.makedirs(os.path.join(install, "vqrdata"))
    shutil.copy(exe, os.path.join(install, "velquor"))
    settings = f"hostName=127.0.0.1\r\nhttpPort={port}\r\nsecure=0\r\n"
    with open(os.path.join(install, "vqrdata", "server.vqr"), "wb") as f:
        f.write(b"\xff\xfe" + settings.encode("utf-16-le"))
    return install


def program_env(work, display_name):
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "runtime")
    os.makedirs(home, exist_ok=True)
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, DISPLAY=display_name, HOME=home,
               XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"),
               XDG_RUNTIME_DIR=runtime, LANG="C.UTF-8", QT_QPA_PLATFORM="xcb",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    env.pop("VELQUOR_SUPPORT_MODE", None)
    return env


def devserver_hook(port, hook, **params):
    query = urllib.parse.urlencode(params)
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__devserver/{hook}?{query}",
                                timeout=5) as answer:
        return answer.read().decode()


def sign_in(app, login_id):
    """Fills the login dialog by its fields' names and presses OK."""
    dialog = wait_for("the login dialog",
                      lambda: find(app, {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME},
                                   is_login_title),
                      dump=app)
    text_roles = {pyatspi.ROLE_TEXT, pyatspi.ROLE_PASSWORD_TEXT, pyatspi.ROLE_ENTRY}
    values = {"事業所ID": "demo", "ログインID": login_id, "パスワード": login_id + "-pass"}
    for name, value in values.items():
        field = wait_for(f"the field {name}",
                         lambda: find(dialog, text_roles, lambda n: n == name))
        field.queryEditableText().setTextContents(value)
    ok = wait_for("the OK button",
                  lambda: find(dialog, {pyatspi.ROLE_PUSH_BUTTON}, lambda n: n == "OK"))
    wait_for("OK enabled", lambda: ok.getState().contains(pyatspi.STATE_ENABLED), 10)
    ok.queryAction().doAction(0)


def stop(*processes):
    for process in processes:
        if process is not None and process.poll() is None:
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()


def open_main_window(app):
    """The main window after the sign-in, the office's important-notice question (offered once
    a day) declined, as a user who goes on with the work would."""
    window = wait_for("the main window",
                      lambda: find(app, {pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME},
                                   lambda n: n.startswith("VELQUOR") and not is_login_title(n)),
                      60, dump=app)
    try:
        no = wait_for("the notice question",
                      lambda: find(app, {pyatspi.ROLE_PUSH_BUTTON},
                                   lambda n: n.startswith("いいえ")), 15)
        no.queryAction().doAction(0)
        wait_for("the notice question closed",
                 lambda: find(app, {pyatspi.ROLE_PUSH_BUTTON},
                              lambda n: n.startswith("いいえ")) is None, 15)
    except SystemExit:
        pass
    return window


def search_files(window, text):
    """A file search by the names of its field and button; answers the file list."""
    search = wait_for("the file search field",
                      lambda: find(window, {pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY},
                                   lambda n: n == "ファイル検索"), dump=window)
    search.queryEditableText().setTextContents(text)
    start = wait_for("the search button",
                     lambda: find(window, {pyatspi.ROLE_PUSH_BUTTON},
                                  lambda n: n == "検索を開始"))
    wait_for("the search button enabled",
             lambda: start.getState().contains(pyatspi.STATE_ENABLED), 10)
    start.queryAction().doAction(0)
    return wait_for("the file list",
                    lambda: find(window, {pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE},
                                 lambda n: n == "ファイルの一覧"), dump=window)


def start_program(install, env):
    """The program of the installation, once it shows on the AT-SPI desktop."""
    program = subprocess.Popen([os.path.join(install, "velquor")], cwd=install, env=env)
    desktop = pyatspi.Registry.getDesktop(0)
    app = wait_for("the program on the AT-SPI desktop",
                   lambda: find(desktop, {pyatspi.ROLE_APPLICATION}, lambda n: n == "velquor"))
    return program, app


def press(display_name, node, keys):
    """The keys from the X server's input, as a keyboard's come (AT-SPI's own synthesis does
    not reach an X server without a window manager), with the pointer resting on node: without
    one the keyboard goes where the pointer rests. A list takes the focus first."""
    if node.getRole() in (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE):
        node.queryComponent().grabFocus()
        wait_for("the list focused", lambda: node.getState().contains(pyatspi.STATE_FOCUSED), 10)
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2),
                    str(box.y + box.height // 2), "key", keys],
                   env=dict(os.environ, DISPLAY=display_name), check=True)
    print(f"pressed {keys}")


def wait_idle(window):
    """No progress under way (its 中止 button not showing): a refresh has ended."""
    def busy():
        button = find(window, {pyatspi.ROLE_PUSH_BUTTON}, lambda n: n == "中止")
        return button is not None and button.getState().contains(pyatspi.STATE_SHOWING)
    time.sleep(0.3)
    wait_for("the window idle", lambda: not busy(), 30)
