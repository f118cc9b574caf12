#!/usr/bin/env bash
# The run's last test: looks for secrets in everything the local backends and the app
# processes of the other tests wrote, as kept under TINDREL_TEST_KEEP_DIR (set by
# scripts/test-env; BackendProcess, the OAuth test and the black-box test keep there): their
# standard output and error, the servers' request logs, and the names of the files under the
# run's home (the keychain file stores of the tests live there) and of the black-box app's
# home. Each server's database copy gives its own signing secret and refresh tokens; the
# password the tests sign in with is read from the fixture that defines it.
#   scan_test_output.sh <source dir>
set -uo pipefail
source_dir="$1"
keep="${TINDREL_TEST_KEEP_DIR:-}"
if [ -z "$keep" ] || [ ! -d "$keep/output" ]; then
  echo "SKIP: no kept test output (the tests run under scripts/test-env keep it)"
  exit 0
fi
password=$(sed -n 's/.*markedPassword = QStringLiteral("\([^"]*\)").*/\1/p' "$source_dir/tests/support/BackendProcess.h")
[ -n "$password" ] || { echo "scan_test_output: no marked password in BackendProcess.h"; exit 2; }

# The demo account's password too (the black-box test and the window tests sign in with it).
args=(--secret "$password" --secret tindrel-demo)
databases=0
for db in "$keep"/databases/*.sqlite3; do
  [ -f "$db" ] || continue
  args+=(--data "$db")
  databases=$((databases + 1))
done
# Test control keys.
for file in "$keep"/databases/*.secrets; do [ -f "$file" ] && args+=(--secrets-file "$file"); done
for key in "$keep"/output/*/anon-key; do [ -f "$key" ] && args+=(--public "$(cat "$key")"); done
count() { find "$keep/output" -mindepth 1 -maxdepth 1 -name "$1" | wc -l; }
echo "kept: $(count 'backend-*') local backend run(s) with $(find "$keep/output" -name requests.json | wc -l)" \
  "request log(s), $(count 'app-*') app run(s), $(count 'blackbox-*') black-box run(s), $databases database(s)"
bash "$source_dir/tests/e2e/scan_secrets.sh" "${args[@]}" -- "$keep/output" --names "$HOME"
