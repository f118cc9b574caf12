#!/usr/bin/env bash
# Looks for secrets where nobody should find them: in what the app and the local backend
# wrote (logs, request logs) and in the names of files. Prints each finding and exits 1 when
# there is one.
#   scan_secrets.sh <backend data folder> <anon key> <secret>... -- <file or folder>... [--names <folder>...]
# Folders after --names (a keychain store, which holds tokens by design) are checked for
# file names only.
# The backend's signing and webhook secrets and every refresh token it issued are read from
# its database; any JSON web token but the anon key, which is public (access tokens,
# presigned-link tokens), is a finding wherever it appears;
# the <secret> arguments (a password, a webhook secret) are looked for literally.
set -uo pipefail
data="$1"
anon="$2"
shift 2
secrets=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do secrets+=("$1"); shift; done
shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--names" ]; do targets+=("$1"); shift; done
[ $# -gt 0 ] && shift
named=("${targets[@]}" "$@")
db="$data/backend.sqlite3"
[ -f "$db" ] || { echo "scan_secrets: no database at $db"; exit 2; }

mapfile -t stored < <(sqlite3 "$db" "SELECT value FROM settings WHERE key IN ('jwt_secret', 'billing_webhook_secret')")
secrets+=("${stored[@]}")
mapfile -t tokens < <(sqlite3 "$db" "SELECT token FROM refresh_tokens")
secrets+=("${tokens[@]}")

findings=0
report() { echo "secret found: $1"; findings=$((findings + 1)); }
for secret in "${secrets[@]}"; do
  [ ${#secret} -ge 6 ] || continue
  # Names only: never print the secret itself.
  while IFS= read -r hit; do report "$hit (a known secret, ${#secret} characters)"; done \
    < <(grep -rlF -- "$secret" "${targets[@]}" 2>/dev/null)
  while IFS= read -r hit; do report "file name $hit"; done \
    < <(find "${named[@]}" -name "*$secret*" 2>/dev/null)
done
# Header and payload of a token: base64url JSON objects, each beginning with "eyJ".
while IFS= read -r hit; do report "${hit%%:*} (a JSON web token)"; done \
  < <(grep -rHoE 'eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+' "${targets[@]}" 2>/dev/null \
        | grep -vF -- ":$anon" | sort -u -t: -k1,1)
echo "scan_secrets: ${#secrets[@]} secrets and every JSON web token looked for in ${#named[@]} place(s): $findings finding(s)"
[ "$findings" -eq 0 ]
