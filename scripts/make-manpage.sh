#!/usr/bin/env bash
# Writes mksetup's manual page from its own help: the program's --help and each
# command's --help, kept as the program prints them, so that the page never says
# other than the program does. The result is gzipped as Debian installs pages.
#
#   scripts/make-manpage.sh MKSETUP OUTPUT.1.gz
set -euo pipefail
mksetup=$1
output=$2

# Help text as roff: a backslash is written "\e", and a line that starts with a
# dot or an apostrophe is kept from being read as a request.
roff() { sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/"; }

help=$("$mksetup" --help)
version=$("$mksetup" --version | head -n 1)
commands=$(sed -n '/^Subcommands:/,$p' <<<"$help" | awk 'NR > 1 && NF { print $1 }')
summary=$(head -n 1 <<<"$help")

{
  echo ".TH MKSETUP 1 \"\" \"$version\" \"User Commands\""
  echo ".SH NAME"
  echo "mksetup \\- $(roff <<<"$summary" | sed -e 's/\.$//' -e 's/^./\L&/')"
  echo ".SH SYNOPSIS"
  echo ".B mksetup"
  echo "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]"
  echo ".SH DESCRIPTION"
  echo "mksetup turns a folder of files and a manifest into one self-extracting Windows"
  echo "setup program, which is also the product's uninstaller."
  echo ".PP"
  echo ".nf"
  tail -n +2 <<<"$help" | roff
  echo ".fi"
  echo ".SH COMMANDS"
  for command in $commands; do
    echo ".SS $command"
    echo ".nf"
    "$mksetup" "$command" --help | roff
    echo ".fi"
  done
  echo ".SH SEE ALSO"
  echo "The user's manual, /usr/share/doc/mksetup/manual.md; \\fBmksetup manifest-help\\fR for"
  echo "every key of a manifest."
} | gzip -9n >"$output.tmp"
mv "$output.tmp" "$output"
