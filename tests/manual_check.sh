#!/bin/sh
# Checks that the manual agrees with the programs: every option that a
# program's usage (--help, or the usage it prints when run without
# arguments) lists is named in its manual page man/PROGRAM.1 and in the
# README (or a page of docs/), each page is named for its program, and man
# renders it without a warning.
#
# usage: manual_check.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "manual check: $*" >&2; failures=$((failures + 1)); }

# The options in a usage text: words that begin with - or -- after a blank,
# a bracket, a parenthesis, a comma or a bar (so not 1988-01-01 or Ctrl-]).
options_in() {
    grep -oE '(^|[][ (,|])--?[A-Za-z][A-Za-z0-9-]*' "$1" | sed 's/^[][ (,|]//' | sort -u
}
# Whether a text names the option as a word of its own.
names() { grep -qE -- "(^|[^A-Za-z0-9-])$1(\$|[^A-Za-z0-9-])" "$2"; }

# The installed names: the universe tool is veldro-make-universe beside
# the door, make_universe in the build, and says the name it was run by.
ln -s "$(cd "$build" && pwd)/make_universe" "$work/veldro-make-universe"
cat "$source/README.md" "$source"/docs/*.md > "$work/readme"

for program in veldro veldro-console veldro-dsz veldro-make-universe veldro-start; do
    page=$source/man/$program.1
    if [ ! -f "$page" ]; then
        fail "$program has no manual page man/$program.1"
        continue
    fi
    case $program in
        veldro|veldro-console) "$build/$program" --help > "$work/usage" 2>&1 || fail "$program --help failed" ;;
        veldro-make-universe) "$work/$program" --help > "$work/usage" 2>&1 || fail "$program --help failed" ;;
        veldro-dsz) "$build/$program" > "$work/usage" 2>&1 || true ;;
        veldro-start) sh "$source/dist/$program" > "$work/usage" 2>&1 || true ;;
    esac
    grep -q "usage: $program " "$work/usage" || fail "$program's usage does not name it: $(cat "$work/usage")"
    # The page's text without roff's escapes for a dash and for fonts.
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page" > "$work/page"
    sed -n '/^\.SH NAME/{n;p;q}' "$work/page" | grep -q "^$program - " ||
        fail "man/$program.1's NAME is not \"$program - ...\": $(sed -n '/^\.SH NAME/{n;p;q}' "$work/page")"
    for option in $(options_in "$work/usage"); do
        names "$option" "$work/page" || fail "$program's usage lists $option, which man/$program.1 does not name"
        names "$option" "$work/readme" || fail "$program's usage lists $option, which neither README.md nor docs/*.md names"
    done
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 > /dev/null) ||
        fail "man cannot render man/$program.1: $warnings"
    [ -z "$warnings" ] || fail "man warns about man/$program.1: $warnings"
done
[ "$failures" -eq 0 ] || { echo "manual check: $failures faults" >&2; exit 1; }
echo "manual check passed"
