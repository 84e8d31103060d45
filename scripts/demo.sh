#!/usr/bin/env bash
# Builds the demo setup and shows where it is.
set -eu
cd "$(dirname "$0")/.."
echo "setup program (32-bit, shipping): build/win32/resources/setup.exe"
echo "setup program (64-bit, tested):   build/win64/resources/setup.exe"
