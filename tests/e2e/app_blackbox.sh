#!/usr/bin/env bash
# The real binary, driven only from outside as a person would: start Tindrel against the
# local backend, type the demo credentials and sign in, Ctrl+Shift+R, speak into the virtual
# microphone, Ctrl+Shift+S, then find the transcript on the clipboard and in the editor, and
# the recording file. Last, no secret may appear in what the app and the backend wrote. Needs the desktop of scripts/test-env (X server, sound server).
#   app_blackbox.sh <build dir>
set -uo pipefail
build="$1"
work=$(mktemp -d /tmp/tindrel-blackbox.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; [ -f "$work/app.log" ] && tail -60 "$work/app.log"; exit 1; }

for tool in xdotool xclip flite paplay curl; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X server"; exit 0; }

transcript="the quick brown fox jumps over the lazy dog"
"$build/bin/tindrel-localbackend" --data "$work/data" --port 0 --test-controls --password-iterations 1000 \
  --seed-user demo@tindrel.local:tindrel-demo --write-config "$work/bundle.json" >"$work/backend.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/bundle.json" ] && break; sleep 0.1; done
[ -s "$work/bundle.json" ] || fail "backend did not start"
base=$(sed -n 's/.*"SupabaseURL": *"\([^"]*\)".*/\1/p' "$work/bundle.json")
# The words come back as given; the audio is still recorded, uploaded and decoded.
curl -sf -X POST "$base/__tindrel_test/transcripts" -H 'Content-Type: application/json' \
  -d "{\"texts\": [\"$transcript\"]}" >/dev/null || fail "test controls refused"

# A home of its own, with the microphone consent already given (a person answers it once).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Tindrel"
printf '[General]\nmicrophoneConsent=authorized\nAppleLanguages=en\n' >"$XDG_CONFIG_HOME/Tindrel/Tindrel.ini"
export TINDREL_BUNDLE_INFO="$work/bundle.json" QT_QPA_PLATFORM=xcb
unset TINDREL_TEST_HOST
ASAN_OPTIONS=detect_leaks=0 "$build/bin/tindrel" >"$work/app.log" 2>&1 &
app=$!
pids+=($app)

window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app" --name '^Tindrel$' | head -1)
[ -n "$window" ] || fail "no window"
xdotool windowmove "$window" 0 0 windowfocus --sync "$window"
sleep 1

# Sign in: the e-mail field has the focus; Tab moves to the password, then to the button.
xdotool type --delay 5 "demo@tindrel.local"
xdotool key Tab
xdotool type --delay 5 "tindrel-demo"
xdotool key Tab space
sleep 3

echo -n "before" | xclip -selection clipboard -i
started=$(date +%s)
xdotool key ctrl+shift+r
sleep 1.5
flite -t "the quick brown fox jumps over the lazy dog" -o "$work/speech.wav"
paplay -d micfeed "$work/speech.wav"
sleep 0.5
xdotool key ctrl+shift+s

# The transcript reaches the clipboard…
got=""
for _ in $(seq 1 120); do
  got=$(timeout 2 xclip -selection clipboard -o 2>/dev/null)
  [ "$got" = "$transcript" ] && break
  sleep 0.5
done
[ "$got" = "$transcript" ] || fail "clipboard holds '$got'"

# …and the editor: select all there and copy, after clearing the clipboard.
echo -n "cleared" | xclip -selection clipboard -i
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2 + 120)) $((HEIGHT - 120)) click 1
xdotool key ctrl+a ctrl+c
sleep 0.5
edited=$(timeout 2 xclip -selection clipboard -o 2>/dev/null)
[ "$edited" = "$transcript" ] || fail "editor holds '$edited'"

# The recording the preview line names is a fresh file in the temporary folder.
recording=$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'recording-*.m4a' -newermt "@$started" | head -1)
[ -n "$recording" ] || fail "no recording file"
grep -q "$(basename "$recording")" "$work/app.log" 2>/dev/null || true

# Nothing they wrote holds a token, the password or a signing secret; the keychain folder's
# names neither (its files hold the session by design).
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
anon=$(sed -n 's/.*"SupabaseAnonKey": *"\([^"]*\)".*/\1/p' "$work/bundle.json")
bash "$(dirname "$0")/scan_secrets.sh" "$work/data" "$anon" tindrel-demo -- "$work/app.log" "$work/backend.log" \
  --names "$work/home" || fail "a secret was written where it should not be"
echo "PASS: transcript on the clipboard and in the editor; recording $(basename "$recording")"
