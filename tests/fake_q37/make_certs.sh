#!/bin/sh
# Makes the certificates of the fake managed servers in the folder $1:
#   ca.pem            the test CA the console trusts
#   otherca.pem       a CA the console does not trust
#   good.pem          localhost, 127.0.0.1 and ::1, from the test CA
#   wrongname.pem     wrong.example only, from the test CA
#   localhost.pem     localhost only (no address), from the test CA
#   stranger.pem      localhost, 127.0.0.1 and ::1, from the other CA
# each with its key beside it (NAME.key).
set -eu
cd "$1"

key() {
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null
}

ca() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "/CN=$2" -days 30 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

leaf() {
  key "$1"
  openssl req -new -key "$1.key" -subj "/CN=$1" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 30 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

ca ca "Fake Q37 test CA"
ca otherca "Fake Q37 untrusted CA"
leaf good ca "DNS:localhost,IP:127.0.0.1,IP:::1"
leaf wrongname ca "DNS:wrong.example"
leaf localhost ca "DNS:localhost"
leaf stranger otherca "DNS:localhost,IP:127.0.0.1,IP:::1"
