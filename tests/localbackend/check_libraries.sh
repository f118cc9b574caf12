#!/bin/sh
# Fails when the server binary needs a desktop library: X11, xcb, PulseAudio, or Qt's
# Gui, Widgets or Multimedia modules.
set -eu
binary=$1
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
loaded=$(ldd "$binary")
echo "$needed"
status=0
if echo "$needed" | grep -E 'libX11|libxcb|libpulse|libQt6Gui|libQt6Widgets|libQt6Multimedia'; then
  echo "FAIL: the server links the desktop libraries above" >&2
  status=1
fi
if echo "$loaded" | grep -E 'libQt6Gui|libQt6Widgets|libQt6Multimedia'; then
  echo "FAIL: a Qt desktop module is loaded with the server" >&2
  status=1
fi
exit "$status"
