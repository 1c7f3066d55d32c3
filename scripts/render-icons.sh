#!/usr/bin/env bash
# Renders the program's icon from its one picture, resources/icons/io.github.folvex.Folvex.svg:
# the hicolor PNGs that are installed, and the 64 x 64 window icon compiled into
# resources/icon.cpp. Run it after changing the picture and commit what it writes.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v rsvg-convert >/dev/null || { echo "needs rsvg-convert (Debian: librsvg2-bin)"; exit 1; }
svg=resources/icons/io.github.folvex.Folvex.svg
for size in 16 22 24 32 48 64 128 256; do
  dir=resources/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$dir/io.github.folvex.Folvex.png"
done
python3 - "$svg" <<'PY'
import re, subprocess, sys
png = subprocess.run(["rsvg-convert", "-w", "64", "-h", "64", sys.argv[1]],
                     check=True, capture_output=True).stdout
rows = []
for i in range(0, len(png), 16):
    rows.append("    " + " ".join("0x%02x," % b for b in png[i:i + 16]))
path = "resources/icon.cpp"
text = open(path).read()
start = text.index("const unsigned char kIconPng[] = {\n") + len("const unsigned char kIconPng[] = {\n")
end = text.index("};", start)
open(path, "w").write(text[:start] + "\n".join(rows) + "\n" + text[end:])
PY
