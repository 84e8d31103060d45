#!/usr/bin/env bash
# The signed fixtures of the e2e tests. A throw-away test CA and code-signing
# certificate are made here with openssl (nothing of them is committed); the
# demo setup is built by the native mksetup with --sign-command running
# osslsigncode, and the plain fixture setup is signed afterwards by
# osslsigncode itself. osslsigncode must accept both setups and the presigned
# uninstaller against the test CA.
#
#   make_signed_setups.sh MKSETUP RUNTIME PRODUCT_DIR SAMPLES_DIR MANIFEST SETUP_DIR
set -euo pipefail
mksetup=$1 runtime=$2 product=$3 samples=$4 manifest=$5 setups=$6

# mksetup under Wine would hand Windows paths to a Linux signing tool: the
# native one signs. Without it (only the Windows presets built) there is nothing to test.
if [ ! -x "$mksetup" ]; then
  echo "no native mksetup at $mksetup: build the native preset first"
  exit 77
fi

work=$setups/signing
rm -rf "$work"
mkdir -p "$work"
cd "$work"
# The key's password is read from a file: it appears on no command line.
openssl rand -hex 16 > pass
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj "/CN=Setup Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=Setup Test Publisher" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > signer.ext
openssl x509 -req -in signer.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out signer.crt -days 2 \
  -extfile signer.ext 2>/dev/null
openssl pkcs12 -export -out signer.p12 -inkey signer.key -in signer.crt -passout file:pass 2>/dev/null
rm -f ca.key signer.key signer.csr

sign="osslsigncode sign -pkcs12 '$work/signer.p12' -readpass '$work/pass' -n Cindervane -in {in} -out {out}"
"$mksetup" build "$manifest" --runtime "$runtime" --level fast -q \
  --set "files[1].source=$product/Cindervane.exe" \
  --set "files[7].source=$samples/Season.vane" \
  --set "files[8].source=$samples/Noise.dat" \
  --sign-command "$sign" -o "$setups/CindervaneSigned.exe"
"$mksetup" extract "$setups/CindervaneSigned.exe" -C "$work" UNINSTALLER >/dev/null

rm -f "$setups/CindervaneSignedAfter.exe"
osslsigncode sign -pkcs12 signer.p12 -readpass pass -n Cindervane \
  -in "$setups/CindervaneSetup.exe" -out "$setups/CindervaneSignedAfter.exe" >/dev/null

for file in "$setups/CindervaneSigned.exe" "$work/UNINSTALLER.exe" "$setups/CindervaneSignedAfter.exe"; do
  if ! osslsigncode verify -CAfile ca.crt -in "$file" > verify.log 2>&1; then
    echo "osslsigncode does not accept $file:"
    cat verify.log
    exit 1
  fi
done
"$mksetup" verify "$setups/CindervaneSigned.exe"
"$mksetup" verify "$setups/CindervaneSignedAfter.exe"
