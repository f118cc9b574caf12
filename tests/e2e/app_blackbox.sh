#!/usr/bin/env bash
# The real binary, driven only from outside as a person would: start Tindrel against the
# local backend, type the demo credentials and sign in, Ctrl+Shift+R, speak into the virtual
# microphone, Ctrl+Shift+S, then find the transcript on the clipboard and in the editor, and
# the recording in the preview line; then open History, find the new record at the top with
# its text, play it and delete it. Last, no secret may appear in what the app and the backend
# wrote. The window's contents are read from its accessibility tree (AT-SPI, as a screen
# reader does) with atspi_dump; clicks go to the places it reports. Needs the desktop of
# scripts/test-env (X server, D-Bus session, sound server).
#   app_blackbox.sh <build dir> <atspi_dump>
set -uo pipefail
build="$1"
atspi="$2"
work=$(mktemp -d /tmp/tindrel-blackbox.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/app.log" ] && tail -60 "$work/app.log"
  [ -f "$work/tree.txt" ] && { echo "--- the window as last read:"; cut -f1-4 "$work/tree.txt" | tail -80; }
  exit 1
}

for tool in xdotool xclip flite paplay curl dbus-send; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool missing"; exit 0; }
done
[ -n "${DISPLAY:-}" ] || { echo "SKIP: no X server"; exit 0; }

transcript="the quick brown fox jumps over the lazy dog"
# With TINDREL_SUPABASE_DB_STATE (a database of supabase/tests/database.sh), TINDREL_DENO and
# TINDREL_SUPABASE_DIR, the app talks to the deployable backend's functions instead: the local
# backend stands in for the hosted gateway, Auth and Storage and hands /functions/v1/* to Deno.
deployable=()
if [ -n "${TINDREL_SUPABASE_DB_STATE:-}" ]; then
  # shellcheck disable=SC1091
  . "$TINDREL_SUPABASE_DB_STATE/env"
  head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/jwt-secret"
  chmod 600 "$work/jwt-secret"
  deno_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  deployable=(--jwt-secret-file "$work/jwt-secret" --functions-url "http://127.0.0.1:$deno_port"
    --mirror-users "host=127.0.0.1 port=$PGPORT dbname=$PGDATABASE user=postgres")
fi
"$build/bin/tindrel-localbackend" --data "$work/data" --port 0 --test-controls --password-iterations 1000 \
  --seed-user demo@tindrel.local:tindrel-demo --write-config "$work/bundle.json" "${deployable[@]}" \
  >"$work/backend.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do [ -s "$work/bundle.json" ] && break; sleep 0.1; done
[ -s "$work/bundle.json" ] || fail "backend did not start"
base=$(sed -n 's/.*"SupabaseURL": *"\([^"]*\)".*/\1/p' "$work/bundle.json")
if [ ${#deployable[@]} -gt 0 ]; then
  anon=$(sed -n 's/.*"SupabaseAnonKey": *"\([^"]*\)".*/\1/p' "$work/bundle.json")
  service=$(python3 - "$work/jwt-secret" <<'PY'
import base64, hashlib, hmac, json, sys, time
b64 = lambda data: base64.urlsafe_b64encode(data).rstrip(b"=")
secret = open(sys.argv[1], "rb").read().strip()
now = int(time.time())
signed = b64(b'{"alg":"HS256","typ":"JWT"}') + b"." + b64(json.dumps(
    {"iss": "supabase", "role": "service_role", "iat": now, "exp": now + 3600}).encode())
print((signed + b"." + b64(hmac.new(secret, signed, hashlib.sha256).digest())).decode())
PY
)
  SUPABASE_URL=$base SUPABASE_ANON_KEY=$anon SUPABASE_SERVICE_ROLE_KEY=$service \
    SUPABASE_DB_URL="postgres://postgres@127.0.0.1:$PGPORT/$PGDATABASE" TINDREL_JWT_SECRET=$(cat "$work/jwt-secret") \
    TRANSCRIBE_BASE_URL="$base/v1" BILLING_WEBHOOK_SECRET=blackbox NO_COLOR=1 DENO_NO_UPDATE_CHECK=1 \
    "$TINDREL_DENO" run --allow-net --allow-env --allow-read --allow-write="$work/deno-port" \
    --config "$TINDREL_SUPABASE_DIR/functions/deno.json" --lock="$TINDREL_SUPABASE_DIR/functions/deno.lock" \
    --frozen "$TINDREL_SUPABASE_DIR/tests/serve.ts" "$deno_port" "$work/deno-port" >"$work/deno.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 600); do [ -s "$work/deno-port" ] && break; sleep 0.1; done
  [ -s "$work/deno-port" ] || { cat "$work/deno.log"; fail "the functions did not start"; }
fi
# The words come back as given; the audio is still recorded, uploaded and decoded. The test
# controls want the key from the file the backend wrote (owner-only), passed on in a header.
testkey=$(cat "$work/data/test-control.key") || fail "no test control key file"
curl -sf -X POST "$base/__tindrel_test/transcripts" -H 'Content-Type: application/json' \
  -H "X-Tindrel-Test-Key: $testkey" -d "{\"texts\": [\"$transcript\"]}" >/dev/null || fail "test controls refused"

# A home of its own, with the microphone consent already given (a person answers it once).
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$XDG_CONFIG_HOME/Tindrel"
printf '[General]\nmicrophoneConsent=authorized\nAppleLanguages=en\n' >"$XDG_CONFIG_HOME/Tindrel/Tindrel.ini"
export TINDREL_BUNDLE_INFO="$work/bundle.json" QT_QPA_PLATFORM=xcb
unset TINDREL_TEST_HOST
# The accessibility bus runs before the app starts, as on a desktop with a screen reader: an
# app finds it at start-up (a bus that appears later is joined too late to be read).
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 ||
  fail "no accessibility bus (package at-spi2-core)"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 ASAN_OPTIONS=detect_leaks=0 "$build/bin/tindrel" >"$work/app.log" 2>&1 &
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

# The recording is a fresh file in the temporary folder…
recording=$(find "${TMPDIR:-/tmp}" -maxdepth 1 -name 'recording-*.m4a' -newermt "@$started" | head -1)
[ -n "$recording" ] || fail "no recording file"

# The accessibility tree, one object a line: depth, role, name, "x y w h" on screen, text.
dump() { timeout 30 "$atspi" "$app" >"$work/tree.txt" 2>"$work/tree.err"; }
# Polls the tree until an object with this role (any when empty) and a name matching the
# pattern (awk regular expression) shows on screen; prints its line.
wait_object() {
  local role="$1" pattern="$2" seconds="${3:-30}" line=""
  for _ in $(seq 1 $((seconds * 2))); do
    dump
    line=$(awk -F'\t' -v role="$role" -v pattern="$pattern" \
      '(role == "" || $2 == role) && $3 ~ pattern { split($4, b, " "); if (b[3] > 0 && b[4] > 0) { print; exit } }' \
      "$work/tree.txt")
    [ -n "$line" ] && { echo "$line"; return 0; }
    sleep 0.5
  done
  return 1
}
# Clicks the middle of an object's line as printed by wait_object.
click_object() {
  local box
  read -r -a box <<<"$(echo "$1" | cut -f4)"
  xdotool mousemove --sync $((box[0] + box[2] / 2)) $((box[1] + box[3] / 2)) click 1
}

# …and the preview line of the recording workspace names it.
preview=$(wait_object label "^recording-.*[.]m4a • [0-9]+s • [0-9]+ bytes$" 20) ||
  fail "no preview line in the window ($(cat "$work/tree.err"))"
[ "$(echo "$preview" | cut -f3 | cut -d' ' -f1)" = "$(basename "$recording")" ] ||
  fail "the preview line names '$(echo "$preview" | cut -f3)', the new file is $(basename "$recording")"

# History: the new record is at the top, with its text.
history=$(wait_object "" "^History$" 10) || fail "no History row in the sidebar"
click_object "$history"
wait_object label "^$transcript\$" 30 >/dev/null || fail "no history record with the transcript"
first_row=$(awk -F'\t' -v text="$transcript" '$2 == "label" && $3 == text { print NR; exit }' "$work/tree.txt")
above=$(awk -F'\t' -v first="$first_row" 'NR < first && $2 == "push button" && $3 == "Delete"' "$work/tree.txt")
[ -z "$above" ] || fail "another record comes before the new one"
# The row's own controls follow its text in the tree.
row_control() {
  awk -F'\t' -v first="$first_row" -v role="$1" -v name="$2" \
    'NR > first && $2 == role && $3 == name { print; exit }' "$work/tree.txt"
}

# Play it: the position moves on (the time reads "mm:ss / mm:ss").
play=$(row_control "push button" "Play")
[ -n "$play" ] || fail "no Play button on the record"
click_object "$play"
wait_object label "^00:0[1-9] / 00:0[1-9]$" 30 >/dev/null ||
  fail "the record does not play ($(awk -F'\t' '$3 ~ / \/ / { print $3 }' "$work/tree.txt" | head -3 | tr '\n' ' '))"

# Delete it, confirming in the panel; the record leaves the list.
dump
first_row=$(awk -F'\t' -v text="$transcript" '$2 == "label" && $3 == text { print NR; exit }' "$work/tree.txt")
remove=$(row_control "push button" "Delete")
[ -n "$remove" ] || fail "no Delete button on the record"
click_object "$remove"
confirm=$(wait_object "push button" "^Delete Record$" 20) || fail "no confirmation of the deletion"
click_object "$confirm"
# Its text leaves the list: the row goes, or, while deleted records are shown (the default),
# stays with the notice that its text was removed.
deleted=""
for _ in $(seq 1 40); do
  dump
  if ! awk -F'\t' -v text="$transcript" '$3 == text' "$work/tree.txt" | grep -q . &&
    awk -F'\t' '($3 == "No transcription records" || $3 ~ /^Transcript removed/) { split($4, b, " "); if (b[3] > 0) found = 1 }
      END { exit !found }' "$work/tree.txt"; then
    deleted=1
    break
  fi
  sleep 0.5
done
[ -n "$deleted" ] || fail "the record's text is still listed after its deletion"

# Nothing they wrote holds a token, the password or a signing secret; the keychain folder's
# names neither (its files hold the session by design).
kill "$app" 2>/dev/null
wait "$app" 2>/dev/null
anon=$(sed -n 's/.*"SupabaseAnonKey": *"\([^"]*\)".*/\1/p' "$work/bundle.json")
# The run's last test scans it again with everything the other tests wrote.
if [ -n "${TINDREL_TEST_KEEP_DIR:-}" ]; then
  kept="$TINDREL_TEST_KEEP_DIR/output/blackbox-$$"
  mkdir -p "$kept" "$TINDREL_TEST_KEEP_DIR/databases"
  cp "$work/app.log" "$work/backend.log" "$kept/"
  echo -n "$anon" >"$kept/anon-key"
  (cd "$work/home" && find .) >"$kept/home-file-names.txt"
  sqlite3 "$work/data/backend.sqlite3" ".backup '$TINDREL_TEST_KEEP_DIR/databases/blackbox-$$.sqlite3'"
  echo "$testkey" >"$TINDREL_TEST_KEEP_DIR/databases/blackbox-$$.secrets"
fi
bash "$(dirname "$0")/scan_secrets.sh" --data "$work/data" --public "$anon" --secret tindrel-demo --secret "$testkey" \
  -- "$work/app.log" "$work/backend.log" --names "$work/home" || fail "a secret was written where it should not be"
echo "PASS: transcript on the clipboard, in the editor and in History; recording $(basename "$recording") in the preview line, played and deleted"
