#!/usr/bin/python3
"""Waits for a mapped top-level X11 window with the given title and asks it
to close with WM_DELETE_WINDOW, as a window manager's close button does
(plain Xvfb runs no window manager). Needs Debian's python3-xlib.

Usage: closewindow.py [--wait] TITLE [TIMEOUT_SECONDS]
With --wait it only waits for the window and leaves it open.
Exit 0 when the request was sent (or the window is there), 1 when no such
window appeared in time.
"""
import sys
import time

from Xlib import X, display, protocol


def window_name(d, window):
    prop = window.get_full_property(d.intern_atom('_NET_WM_NAME'), d.intern_atom('UTF8_STRING'))
    if prop is None:
        return window.get_wm_name() or ''
    value = prop.value
    return value.decode('utf-8', 'replace') if isinstance(value, bytes) else str(value)


def find_window(d, title):
    names = []
    for window in d.screen().root.query_tree().children:
        if window.get_attributes().map_state != X.IsViewable:
            continue
        name = window_name(d, window)
        names.append(name)
        if name == title:
            return window, names
    return None, names


def main():
    args = sys.argv[1:]
    wait_only = bool(args) and args[0] == '--wait'
    if wait_only:
        args = args[1:]
    title = args[0]
    timeout = float(args[1]) if len(args) > 1 else 30.0
    d = display.Display()
    deadline = time.monotonic() + timeout
    window, names = find_window(d, title)
    while window is None and time.monotonic() < deadline:
        time.sleep(0.2)
        window, names = find_window(d, title)
    if window is None:
        print('no window titled %r; mapped windows: %r' % (title, names), file=sys.stderr)
        return 1
    if wait_only:
        d.close()
        return 0
    print('closing window 0x%x %r' % (window.id, title))
    event = protocol.event.ClientMessage(
        window=window, client_type=d.intern_atom('WM_PROTOCOLS'),
        data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=X.NoEventMask)
    # A round trip, so that the server has handled the request before this
    # client disconnects.
    d.sync()
    d.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
