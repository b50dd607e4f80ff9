#!/usr/bin/env python3
"""X11 helpers for the end-to-end tests, on libX11 through ctypes.

  x11_tool.py close WINDOW     sends WM_PROTOCOLS/WM_DELETE_WINDOW, the window manager's close
                               request (xdotool windowclose destroys the window instead)
  x11_tool.py checksum WINDOW  prints a checksum of the window's first 640 x 480 pixels (fewer when
                               the window is smaller)
  x11_tool.py tap KEYSYM       presses and releases the key through XTest with no time between
                               (xdotool key holds it about as long as a frame), as one request
                               batch, so the window sees both before it next looks at the keys
  x11_tool.py title WINDOW     prints the window's _NET_WM_NAME (UTF-8) as it is, with no newline
  x11_tool.py click BUTTON     the same for a mouse button (1 left, 2 middle, 3 right) at the
                               pointer's place
"""
import ctypes
import ctypes.util
import hashlib
import sys

x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
x11.XGetGeometry.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong)] + \
    [ctypes.POINTER(ctypes.c_int)] * 2 + [ctypes.POINTER(ctypes.c_uint)] * 4
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
    ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.POINTER(ctypes.c_ubyte))]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

CLIENT_MESSAGE = 33
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class ClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("client", ClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


def open_display():
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    return display


def close(window):
    display = open_display()
    event = XEvent()
    event.client.type = CLIENT_MESSAGE
    event.client.window = window
    event.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.client.format = 32
    event.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    event.client.data[1] = 0  # CurrentTime
    if x11.XSendEvent(display, window, 0, 0, ctypes.byref(event)) == 0:
        sys.exit("XSendEvent failed")
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def checksum(window):
    display = open_display()
    root = ctypes.c_ulong()
    x, y = ctypes.c_int(), ctypes.c_int()
    width, height, border, depth = (ctypes.c_uint() for _ in range(4))
    if not x11.XGetGeometry(display, window, ctypes.byref(root), ctypes.byref(x), ctypes.byref(y),
                            ctypes.byref(width), ctypes.byref(height), ctypes.byref(border),
                            ctypes.byref(depth)):
        sys.exit("XGetGeometry failed")
    # More of a large window could lie off the screen, which X cannot read.
    width, height = min(width.value, 640), min(height.value, 480)
    image_pointer = x11.XGetImage(display, window, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
    if not image_pointer:
        sys.exit("XGetImage failed")
    image = ctypes.cast(image_pointer, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    print(hashlib.sha256(data).hexdigest())
    x11.XCloseDisplay(display)


def tap(keysym_name):
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    display = open_display()
    keysym = x11.XStringToKeysym(keysym_name.encode())
    keycode = x11.XKeysymToKeycode(display, keysym) if keysym else 0
    if keycode == 0:
        sys.exit("no key for " + keysym_name)
    # Both requests are queued and sent by one flush: no delay of ours between press and release.
    if not xtst.XTestFakeKeyEvent(display, keycode, 1, 0) or \
            not xtst.XTestFakeKeyEvent(display, keycode, 0, 0):
        sys.exit("XTestFakeKeyEvent failed")
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def title(window):
    display = open_display()
    kind = ctypes.c_ulong()
    width = ctypes.c_int()
    count = ctypes.c_ulong()
    after = ctypes.c_ulong()
    data = ctypes.POINTER(ctypes.c_ubyte)()
    name = x11.XInternAtom(display, b"_NET_WM_NAME", 0)
    utf8 = x11.XInternAtom(display, b"UTF8_STRING", 0)
    if x11.XGetWindowProperty(display, window, name, 0, 4096, 0, utf8, ctypes.byref(kind),
                              ctypes.byref(width), ctypes.byref(count), ctypes.byref(after),
                              ctypes.byref(data)) != 0:
        sys.exit("XGetWindowProperty failed")
    if data:
        sys.stdout.buffer.write(ctypes.string_at(data, count.value))
        x11.XFree(data)
    x11.XCloseDisplay(display)


def click(button):
    xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                          ctypes.c_ulong]
    display = open_display()
    if not xtst.XTestFakeButtonEvent(display, button, 1, 0) or \
            not xtst.XTestFakeButtonEvent(display, button, 0, 0):
        sys.exit("XTestFakeButtonEvent failed")
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("close", "checksum", "tap", "click", "title"):
        sys.exit(__doc__)
    if sys.argv[1] == "tap":
        tap(sys.argv[2])
    elif sys.argv[1] == "title":
        title(int(sys.argv[2], 0))
    elif sys.argv[1] == "click":
        click(int(sys.argv[2]))
    elif sys.argv[1] == "close":
        close(int(sys.argv[2], 0))
    else:
        checksum(int(sys.argv[2], 0))


if __name__ == "__main__":
    main()
