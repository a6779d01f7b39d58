#!/usr/bin/env bash
# Signs release files in place (Authenticode, SHA-256) with the maintainer's
# certificate:
#   KIWO_SIGN_PFX        the certificate and its key, a PKCS #12 (.pfx) file
#   KIWO_SIGN_PASSWORD   its password (read from the environment, handed to
#                        osslsigncode in a file only this user can read,
#                        never on a command line)
#   KIWO_SIGN_TIMESTAMP  optional: an RFC 3161 timestamp server, so that the
#                        signatures outlive the certificate
#
#   bash scripts/sign-release.sh FILE...     kiwo.exe, kiwo.com, an .msi
#   bash scripts/sign-release.sh --verify FILE...
#       each file carries a valid signature by that certificate
# make-release.sh calls it when KIWO_SIGN_PFX is set: the programs before
# they are packed, the packages before their hashes go into the manifest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
kiwo_ensure_packages osslsigncode openssl

: "${KIWO_SIGN_PFX:?KIWO_SIGN_PFX must name the signing certificate (.pfx)}"
[ -r "$KIWO_SIGN_PFX" ] || { kiwo_log "cannot read the certificate $KIWO_SIGN_PFX"; exit 1; }

secrets="$(mktemp -d /tmp/kiwo-sign.XXXXXX)"
chmod 700 "$secrets"
trap 'rm -rf "$secrets"' EXIT
umask 077
printf '%s' "${KIWO_SIGN_PASSWORD:-}" >"$secrets/password"
# The certificate alone: what --verify holds each signature to.
openssl pkcs12 -in "$KIWO_SIGN_PFX" -nokeys -clcerts -passin "file:$secrets/password" \
  -out "$secrets/signer.pem" 2>/dev/null ||
  openssl pkcs12 -legacy -in "$KIWO_SIGN_PFX" -nokeys -clcerts -passin "file:$secrets/password" \
    -out "$secrets/signer.pem" 2>/dev/null ||
  { kiwo_log "the certificate does not open with KIWO_SIGN_PASSWORD"; exit 1; }

if [ "${1:-}" = "--verify" ]; then
  shift
  # A certificate of a public authority is checked up to the system's
  # roots; a self-signed one (CI's) is its own root.
  roots="${KIWO_SIGN_ROOTS:-$secrets/signer.pem}"
  want="$(openssl x509 -in "$secrets/signer.pem" -noout -fingerprint -sha256 | cut -d= -f2)"
  status=0
  for file in "$@"; do
    if ! out="$(osslsigncode verify -in "$file" -CAfile "$roots" 2>&1)"; then
      kiwo_log "not signed, or not validly: $file"
      printf '%s\n' "$out" >&2
      status=1
      continue
    fi
    # The signer must be this certificate, not any other the roots accept.
    osslsigncode extract-signature -pem -in "$file" -out "$secrets/sig.pem" >/dev/null 2>&1
    openssl pkcs7 -in "$secrets/sig.pem" -print_certs -out "$secrets/certs.pem" 2>/dev/null
    if ! openssl x509 -in "$secrets/certs.pem" -noout -fingerprint -sha256 2>/dev/null | grep -q "=$want\$"; then
      kiwo_log "signed by another certificate: $file"
      status=1
    fi
    rm -f "$secrets/sig.pem" "$secrets/certs.pem"
  done
  exit "$status"
fi

timestamp=()
if [ -n "${KIWO_SIGN_TIMESTAMP:-}" ]; then
  timestamp=(-ts "$KIWO_SIGN_TIMESTAMP")
else
  kiwo_log "no KIWO_SIGN_TIMESTAMP: the signatures are not timestamped and end with the certificate"
fi
for file in "$@"; do
  osslsigncode sign -pkcs12 "$KIWO_SIGN_PFX" -readpass "$secrets/password" -h sha256 \
    -n "Kiwo" -i "https://kiwo.app/" "${timestamp[@]}" -in "$file" -out "$secrets/signed" >/dev/null
  # In place, keeping the file's own name and mode.
  cat "$secrets/signed" >"$file"
  rm -f "$secrets/signed"
  kiwo_log "signed $(basename "$file")"
done
