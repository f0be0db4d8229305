#!/usr/bin/python3
"""kwin_shot.py OUT.png: the whole workspace as KWin itself draws it (org.kde.KWin.ScreenShot2).

KWin writes the raw image into a file descriptor passed with the call, which busctl cannot pass,
and answers with its size, stride and QImage format. KWin must run with
KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1; run this as the session's user.
"""
import os
import subprocess
import sys
import tempfile

import dbus

out = sys.argv[1]
shot = dbus.Interface(
    dbus.SessionBus().get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2"),
    "org.kde.KWin.ScreenShot2")
read_end, write_end = os.pipe()
options = dbus.Dictionary({"native-resolution": True, "include-cursor": False}, signature="sv")
reply = shot.CaptureWorkspace(options, dbus.types.UnixFd(write_end))
os.close(write_end)
chunks = []
while True:
    chunk = os.read(read_end, 1 << 20)
    if not chunk:
        break
    chunks.append(chunk)
os.close(read_end)
data = b"".join(chunks)
width, height, stride, fmt = (int(reply[k]) for k in ("width", "height", "stride", "format"))
# QImage's RGB32, ARGB32 and ARGB32_Premultiplied: B, G, R, A bytes on a little-endian machine.
if fmt not in (4, 5, 6) or sys.byteorder != "little":
    sys.exit(f"unhandled image: QImage format {fmt}, {sys.byteorder}-endian")
with tempfile.NamedTemporaryFile(suffix=".bgra") as raw:
    raw.write(data[: stride * height])
    raw.flush()
    subprocess.run(["convert", "-size", f"{stride // 4}x{height}", "-depth", "8", f"bgra:{raw.name}",
                    "-crop", f"{width}x{height}+0+0", "+repage", "-alpha", "off", out], check=True)
