#!/usr/bin/env bash
# One case of `mksetup test`, run by the native mksetup on a setup of
# make_setups.sh, with what its report must say. The template prefix lives in
# XDG_CACHE_HOME, shared by the cases; each case's report, JSON and JUnit
# files stay in OUT_DIR/<case> for the case after it.
#
#   run_setup_test.sh MKSETUP SETUPS_DIR OUT_DIR CASE
set -uo pipefail
mksetup=$1 setups=$2 out=$3 case=$4
work=$out/$case
rm -rf "$work"
mkdir -p "$work"
fail() { echo "run_setup_test $case: $*"; echo "--- report"; cat "$work/report.txt"; exit 1; }

# Runs mksetup test with the arguments; the report in report.txt, the exit code in $code.
run() {
  local started=$SECONDS
  "$mksetup" test "$@" --json "$work/report.json" --junit "$work/report.xml" >"$work/report.txt" 2>"$work/err.txt"
  code=$?
  echo "mksetup test $*: exit code $code after $((SECONDS - started)) s"
}
expect_code() { [ "$code" = "$1" ] || fail "exit code $code, $1 expected; $(cat "$work/err.txt")"; }
expect_line() { grep -qF -- "$1" "$work/report.txt" || fail "the report has no line with: $1"; }

# The JUnit file, read back by an XML parser: one test case per check of the
# report, and as many failures as it has failed checks.
check_junit() {
  local cases failures checks failed
  cases=$(xmllint --xpath 'count(//testsuite/testcase)' "$work/report.xml") || fail "report.xml is not XML"
  failures=$(xmllint --xpath 'count(//testsuite/testcase/failure)' "$work/report.xml")
  checks=$(grep -c '^  \(PASS\|FAIL\|SKIP\|WARN\)  ' "$work/report.txt")
  failed=$(grep -c '^  FAIL  ' "$work/report.txt")
  [ "$cases" = "$checks" ] || fail "report.xml has $cases test cases; the report has $checks checks"
  [ "$failures" = "$failed" ] || fail "report.xml has $failures failures; the report has $failed"
  [ "$(xmllint --xpath 'string(/testsuites/@failures)' "$work/report.xml")" = "$failed" ] ||
    fail "the failures attribute does not count the failures"
}

case $case in
  demo)
    # The demo setup passes; its report is read by setup_test_report_tests,
    # with the prefix kept for the registry reader.
    run "$setups/CindervaneSetup.exe" --keep "$work/kept"
    expect_code 0
    expect_line "PASSED"
    check_junit
    ;;
  demo32)
    # The 32-bit setup under the emulated environment's Wine (a with-i686.sh session).
    run "$setups/CindervaneSetup32.exe" --wine "$(dirname "$0")/i686/wine" --timeout 600
    expect_code 0
    expect_line "Wine: $(cd "$(dirname "$0")" && pwd)/i686/wine (32-bit prefix)"
    expect_line "created file C:\\Program Files\\Brenvaldt\\Uninst.exe"
    expect_line "PASS  uninstall: leftovers: none"
    check_junit
    ;;
  update)
    run "$setups/CindervaneSetup11.exe" --from "$setups/CindervaneSetup.exe"
    expect_code 0
    expect_line "PASS  update: one uninstall entry: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Cindervane"
    expect_line "PASS  update: same folder: C:\\Program Files\\Brenvaldt"
    expect_line "PASS  update: new version: DisplayVersion \"1.0\" -> \"1.1\""
    expect_line "changed value HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Cindervane: DisplayVersion = 1.0 -> 1.1 (REG_SZ)"
    # What 1.0 installed and 1.1 does not is gone after the update.
    expect_line "removed shortcut C:\\users\\"
    expect_line "\\Desktop\\Cindervane.lnk -> C:\\Program Files\\Brenvaldt\\Cindervane.exe"
    expect_line "0 added, 1 removed"
    expect_line "PASS  uninstall: leftovers: none"
    check_junit
    ;;
  scope)
    # Per user: the entry under HKCU and nothing for all users; the user's
    # Programs folder and Uninstall key, which a fresh profile lacks, are no leftovers.
    run "$setups/LanternEither.exe" --scope user
    expect_code 0
    expect_line "PASS  install: scope: uninstall entry: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\UnInstall\\Lantern"
    expect_line "PASS  install: scope: nothing for all users: nothing under HKLM or Program Files"
    expect_line "PASS  uninstall: leftovers: none"
    check_junit
    run "$setups/LanternEither.exe" --scope machine
    expect_code 0
    expect_line "PASS  install: scope: uninstall entry: HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Lantern"
    expect_line "created file C:\\Program Files\\Lantern\\Uninst.exe"
    expect_line "PASS  uninstall: leftovers: none"
    # A machine-only setup asked for the user's scope refuses the switch: the check fails.
    run "$setups/CindervaneSetup.exe" --scope user
    expect_code 1
    expect_line "FAIL  install: exit code: the program exited with code 1"
    ;;
  interactive)
    # Its own virtual display: mksetup starts Xvfb when none is set. The small
    # setup's progress dialog lasts a moment only, and is saved all the same.
    for setup in CindervaneSetup CindervaneSmall; do
      screens=$work/screens-$setup
      env -u DISPLAY "$mksetup" test "$setups/$setup.exe" --interactive --screens "$screens" \
        --timeout 120 >"$work/report.txt" 2>"$work/err.txt"
      code=$?
      echo "$setup: exit code $code"
      expect_code 0
      # Welcome, progress, finish, in this order.
      count=$(ls "$screens"/install-*.png 2>/dev/null | wc -l)
      [ "$count" = 3 ] || fail "$setup: $count screens saved; welcome, progress and finish expected"
      for png in "$screens"/*.png; do
        [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$png is not a PNG"
        grep -qF "screen $png" "$work/report.txt" || fail "the report does not name $png"
      done
      # The finish dialog's box was cleared before Finish: the product did not
      # start, and so did not keep the run from ending.
      expect_line "PASS  install: programs ended"
      expect_line "PASSED"
    done
    ;;
  nsis)
    # Without --type: the setup's NSIS header chooses the switches.
    run "$setups/tally/TallySetup.exe"
    expect_code 0
    expect_line "PASS  install: setup type: an NSIS setup (its NullsoftInst header): the switches of --type nsis"
    expect_line "install: C:\\mksetup-test\\setup\\TallySetup.exe /S"
    expect_line "created file C:\\Program Files\\Tally\\tally.txt"
    expect_line "created shortcut C:\\users\\"
    expect_line "Tally Readme.lnk -> C:\\Program Files\\Tally\\readme.txt (icon C:\\Program Files\\Tally\\Uninstall.exe,0)"
    expect_line "PASS  install: DisplayVersion: 2.4"
    expect_line "uninstall: C:\\Program Files\\Tally\\Uninstall.exe /S"
    expect_line "PASS  uninstall: leftovers: none"
    expect_line "leftovers after the uninstall: none"
    check_junit
    run "$setups/tally/TallyNoSize.exe" --type nsis
    expect_code 0
    expect_line "WARN  install: EstimatedSize: missing; recommended: "
    expect_line "PASSED"
    check_junit
    ;;
  broken)
    # Each broken setup fails its own check, and the report names the cause.
    run "$setups/tally/TallyLeavesAFile.exe" --type nsis
    expect_code 1
    expect_line "FAIL  uninstall: leftovers: created folder C:\\Program Files\\Tally; created file C:\\Program Files\\Tally\\tally.txt"
    check_junit
    run "$setups/tally/TallyWrongVersion.exe" --type nsis
    expect_code 1
    expect_line "FAIL  install: DisplayVersion: DisplayVersion is \"1.0\"; the setup's version is \"2.4\""
    check_junit
    run "$setups/tally/TallyExits4.exe" --type nsis
    expect_code 1
    expect_line "FAIL  install: exit code: the program exited with code 4"
    expect_line "SKIP  uninstall: leftovers: the setup did not install"
    check_junit
    ;;
  *)
    echo "run_setup_test: no case $case"
    exit 2
    ;;
esac
echo "run_setup_test $case: passed"
