#!/usr/bin/env python3
"""X11 helpers for the end-to-end tests, on libX11 through ctypes.

  x11_tool.py close WINDOW     sends WM_PROTOCOLS/WM_DELETE_WINDOW, the window manager's close
                               request (xdotool windowclose destroys the window instead)
  x11_tool.py checksum WINDOW  prints a checksum of the window's pixels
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
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                          ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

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
    width, height = 640, 480
    image_pointer = x11.XGetImage(display, window, 0, 0, width, height, ALL_PLANES, Z_PIXMAP)
    if not image_pointer:
        sys.exit("XGetImage failed")
    image = ctypes.cast(image_pointer, ctypes.POINTER(XImage)).contents
    data = ctypes.string_at(image.data, image.bytes_per_line * image.height)
    print(hashlib.sha256(data).hexdigest())
    x11.XCloseDisplay(display)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("close", "checksum"):
        sys.exit(__doc__)
    window = int(sys.argv[2], 0)
    if sys.argv[1] == "close":
        close(window)
    else:
        checksum(window)


if __name__ == "__main__":
    main()
