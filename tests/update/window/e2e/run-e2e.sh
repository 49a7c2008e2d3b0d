#!/usr/bin/env bash
# End-to-end update: publishes a newer version on the development service's
# feed, starts the application built to trust that feed, lets it install
# the update through its window, and checks that the new executable was
# started with "--ruvo-success" and the old version text, and that nothing
# is left in the application's temporary folder. The notes are as ordinary
# as notes get, with a logo floated beside the text and a title. The
# version holds a zip file of samples, which zip stores as it is, among the
# last entries of its archive.
#
#   run-e2e.sh DEV_SERVICE APPLICATION SERVICE_DATA PORT SCREENSHOT_FOLDER
set -euo pipefail
tool=$1 application=$2 data=$3 port=$4 shots=$5

work=$(mktemp -d)
service=
cleanup() {
    [ -n "$service" ] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null
    rm -rf -- "$work"
}
trap cleanup EXIT

# The installed application, in a folder of its own (the update replaces it).
mkdir -p "$work/installed" "$work/home" "$work/tmp" "$work/runtime" "$shots"
chmod 700 "$work/runtime"
cp "$application" "$work/installed/kelvora"

# The new version: its executable records how it was started.
mkdir -p "$work/release/Kelvora"
cat > "$work/release/Kelvora/kelvora" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$@" > '$work/started-with'
SCRIPT
chmod 755 "$work/release/Kelvora/kelvora"
printf 'resources of the new version\n' > "$work/release/Kelvora/resources.txt"
head -c 524288 /dev/urandom > "$work/release/Kelvora/picture.bin"
mkdir -p "$work/samples" "$work/release/Kelvora/samples"
printf 'a sample screen\n' > "$work/samples/screen.txt"
(cd "$work/samples" && zip -q "$work/release/Kelvora/samples/screens.zip" screen.txt)
(cd "$work/release" && zip -qr "$work/Kelvora-1.1.0.zip" Kelvora -x 'Kelvora/samples/*' \
    && zip -qr "$work/Kelvora-1.1.0.zip" Kelvora/samples)

"$tool" serve --port "$port" --data "$data" > "$work/service.log" 2>&1 &
service=$!
for _ in $(seq 100); do
    grep -q '^Serving' "$work/service.log" 2>/dev/null && break
    kill -0 "$service" 2>/dev/null || { cat "$work/service.log"; exit 1; }
    sleep 0.1
done
"$tool" publish-update 1.1.0 "$work/Kelvora-1.1.0.zip" --data "$data" --base "https://127.0.0.1:$port" \
    --notes '<h3>Kelvora 1.1.0</h3><p><img src="logo.png" align="left" width="48" height="48">Screens with many panels now refresh twice as fast.</p><ul><li>Faster designer canvas</li><li><span title="<img src=/dev/zero>">New weather pictures</span></li></ul>'

TMPDIR="$work/tmp" XDG_RUNTIME_DIR="$work/runtime" XDG_DATA_HOME="$work/home" HOME="$work/home" KELVORA_E2E_SCREENSHOT="$shots/RuvoUpdateWindow.png" \
    timeout 120 "$work/installed/kelvora"
echo "application ended with 0"

for _ in $(seq 300); do
    [ -s "$work/started-with" ] && break
    sleep 0.1
done
echo "new executable started with: $(tr '\n' ' ' < "$work/started-with" 2>/dev/null)"
[ "$(sed -n 1p "$work/started-with")" = "--ruvo-success" ]
[ "$(sed -n 2p "$work/started-with")" = "1.0.2d0_64-bit" ]
# The new version stands where the old one was, with what came with it.
cmp -s "$work/installed/kelvora" "$work/release/Kelvora/kelvora"
[ -f "$work/installed/resources.txt" ]
cmp -s "$work/installed/picture.bin" "$work/release/Kelvora/picture.bin"
cmp -s "$work/installed/samples/screens.zip" "$work/release/Kelvora/samples/screens.zip"
# The download, the unpacked version and the script's folder are gone.
for _ in $(seq 100); do
    [ -z "$(ls -A "$work/tmp")" ] && break
    sleep 0.1
done
echo "left in the temporary folder: $(ls -A "$work/tmp")"
[ -z "$(ls -A "$work/tmp")" ]
"$tool" unpublish-update --data "$data" > /dev/null
echo "update installed"
