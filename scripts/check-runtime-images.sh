#!/usr/bin/env bash
# Audits the built runtime images of both architectures: the record marker
# occurs exactly once (the packager writes the record over it), and the program
# imports nothing but system DLLs.
set -u
status=0
shopt -s nocasematch
allowed='^(kernel32|user32|gdi32|advapi32|shell32|ole32|msvcrt|comctl32)\.dll$'
for image in "$@"; do
  if [ ! -f "$image" ]; then
    echo "check-runtime-images: $image is missing"; status=1; continue
  fi
  count=$(LC_ALL=C grep -obUaP '\x31\x55\x4C\x47\x32\x55\x4C\x47' "$image" | wc -l)
  if [ "$count" -ne 1 ]; then
    echo "check-runtime-images: $image holds the record marker $count times; it must hold it once"
    status=1
  fi
  objdump=x86_64-w64-mingw32-objdump
  while read -r dll; do
    if ! [[ "$dll" =~ $allowed ]]; then
      echo "check-runtime-images: $image imports $dll, which is not a system DLL"; status=1
    fi
  done < <($objdump -p "$image" | sed -n 's/^\s*DLL Name: //p')
done
[ $status -eq 0 ] && echo "check-runtime-images: $# images: marker once, system DLLs only"
exit $status
