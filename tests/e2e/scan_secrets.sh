#!/usr/bin/env bash
# Looks for secrets where nobody should find them: in what the app and the local backend
# wrote (logs, request logs) and in the names of files. Prints each finding (never the secret)
# and the count, and exits 1 when there is one.
#   scan_secrets.sh [--data <backend data folder or database file>]... [--public <token>]...
#                   [--secret <text>]... [--secrets-file <file>]... -- <file or folder>...
#                   [--names <folder>...]
# Folders after --names (a keychain store, which holds tokens by design) are checked for
# file names only.
# Each backend's signing and webhook secrets and every refresh token it issued are read from
# its database; any JSON web token but the public ones (the anon keys) is a finding wherever
# it appears: access tokens, presigned-link tokens; the --secret texts (a password, a webhook
# secret, a test control key), and each line of a --secrets-file, are looked for literally.
set -uo pipefail
databases=()
public=()
secrets=()
files=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --data) databases+=("$2"); shift 2 ;;
    --public) public+=("$2"); shift 2 ;;
    --secret) secrets+=("$2"); shift 2 ;;
    --secrets-file) files+=("$2"); shift 2 ;;
    *) echo "scan_secrets: unknown argument $1"; exit 2 ;;
  esac
done
[ $# -gt 0 ] && shift
targets=()
while [ $# -gt 0 ] && [ "$1" != "--names" ]; do targets+=("$1"); shift; done
[ $# -gt 0 ] && shift
named=("${targets[@]}" "$@")
[ ${#targets[@]} -gt 0 ] || { echo "scan_secrets: nothing to scan"; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The secrets go to a file of patterns, never to the output or a command line.
: >"$work/all"
for secret in "${secrets[@]}"; do printf '%s\n' "$secret" >>"$work/all"; done
for file in "${files[@]}"; do cat "$file" >>"$work/all"; echo >>"$work/all"; done
for db in "${databases[@]}"; do
  [ -d "$db" ] && db="$db/backend.sqlite3"
  [ -f "$db" ] || { echo "scan_secrets: no database at $db"; exit 2; }
  sqlite3 "$db" "SELECT value FROM settings WHERE key IN ('jwt_secret', 'billing_webhook_secret');
                 SELECT token FROM refresh_tokens;" >>"$work/all" ||
    { echo "scan_secrets: cannot read $db"; exit 2; }
done
# Shorter ones would match by chance.
awk 'length($0) >= 6' "$work/all" | sort -u >"$work/needles"
printf '%s\n' "${public[@]}" >"$work/public"
known=$(wc -l <"$work/needles")

findings=0
report() { echo "secret found: $1"; findings=$((findings + 1)); }
find "${named[@]}" >"$work/names" 2>/dev/null
if [ "$known" -gt 0 ]; then
  while IFS= read -r hit; do report "$hit (holds a known secret)"; done \
    < <(grep -rlF -f "$work/needles" -- "${targets[@]}" 2>/dev/null)
  while IFS= read -r hit; do report "file name $hit"; done < <(grep -F -f "$work/needles" "$work/names")
fi
# Header and payload of a token: base64url JSON objects, each beginning with "eyJ".
jwt='eyJ[A-Za-z0-9_-]{8,}\.eyJ[A-Za-z0-9_-]{8,}\.[A-Za-z0-9_-]+'
while IFS= read -r hit; do report "$hit (a JSON web token)"; done \
  < <(grep -rHoE "$jwt" "${targets[@]}" 2>/dev/null |
        awk -F: 'NR == FNR { public[$0] = 1; next } !($NF in public) { print $1 }' "$work/public" - | sort -u)
while IFS= read -r hit; do report "file name $hit (a JSON web token)"; done < <(grep -E "$jwt" "$work/names")
echo "scan_secrets: $known secret(s) and every JSON web token but ${#public[@]} public key(s) looked for" \
  "in ${#targets[@]} place(s) and $(wc -l <"$work/names") name(s): $findings finding(s)"
[ "$findings" -eq 0 ]
