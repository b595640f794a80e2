#!/bin/sh
# scripts/install-deps.sh with EIS_DEPS_LOG, against a stand-in package
# manager that reports every package missing and talks a lot: one line on
# the terminal, the package manager's output in the log, and on failure one
# error line that names the log.
#
#   install_deps_test.sh INSTALL_DEPS
set -eu
script=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir "$tmp/bin"
cat >"$tmp/bin/dpkg-query" <<'SH'
#!/bin/sh
exit 1
SH
cat >"$tmp/bin/apt-get" <<'SH'
#!/bin/sh
i=0
while [ $i -lt 200 ]; do echo "apt-get $* line $i"; i=$((i + 1)); done
echo "apt-get complaint" >&2
[ -z "${FAKE_APT_FAILS:-}" ] || [ "$1" = update ] || exit 100
SH
printf '#!/bin/sh\nexec "$@"\n' >"$tmp/bin/sudo"
chmod +x "$tmp/bin/"*
fail() {
    echo "install_deps: $*"
    exit 1
}

log=$tmp/logs/install.log
PATH="$tmp/bin:$PATH" EIS_DEPS_LOG=$log "$script" extra-package >"$tmp/out" 2>"$tmp/err" || fail "exit status $?"
[ "$(wc -l <"$tmp/out")" -eq 1 ] || { cat "$tmp/out"; fail "more than one line on standard output"; }
grep -q "^installing .*extra-package (the package manager's output: $log)$" "$tmp/out" ||
    { cat "$tmp/out"; fail "the line does not name the packages and the log"; }
[ ! -s "$tmp/err" ] || { cat "$tmp/err"; fail "output on standard error"; }
grep -q 'apt-get install -y -qq .*extra-package line 199' "$log" || fail "the package manager's output is not in the log"
grep -q 'apt-get complaint' "$log" || fail "the package manager's errors are not in the log"

rc=0
PATH="$tmp/bin:$PATH" EIS_DEPS_LOG=$log FAKE_APT_FAILS=1 "$script" >"$tmp/out" 2>"$tmp/err" || rc=$?
[ "$rc" -ne 0 ] || fail "a failed installation exits 0"
[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^install-deps.sh: error: installing .* failed; see $log$" "$tmp/err" ||
    { cat "$tmp/err"; fail "a failure does not end in one line naming the log"; }
echo "install_deps: one line, the output in the log"
