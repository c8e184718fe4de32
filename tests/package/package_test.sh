#!/usr/bin/env bash
# The Debian package: scripts/package builds it (lintian must find no error), and every program
# unpacked from it (dpkg-deb -x) runs from another folder on the sample catalogue it installs.
# Usage: tests/package/package_test.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${1:?usage: $0 BUILD_DIR}
source "$root/tests/e2e/lib.sh"

version=$("$BUILD_DIR/ntquery" --version | cut -d' ' -f2)
arch=$(dpkg --print-architecture)

e2e_case "scripts/package"
e2e_check "lintian is installed (scripts/deps installs it), so scripts/package checks the package" \
  -n "$(command -v lintian)"
deb=$("$root/scripts/package" "$E2E_TMP/out") || { e2e_fail "scripts/package failed"; e2e_finish; }
e2e_check "the package's name is ntquery_${version}_$arch.deb, not $(basename "$deb")" \
  "$(basename "$deb")" = "ntquery_${version}_$arch.deb"
unpacked=$E2E_TMP/unpacked
dpkg-deb -x "$deb" "$unpacked" || { e2e_fail "dpkg-deb -x failed"; e2e_finish; }
bin=$unpacked/usr/bin
sample=$unpacked/usr/share/ntquery/cpti15.cat
installed_sample=/usr/share/ntquery/cpti15.cat

e2e_case "control fields"
e2e_check "version $version" "$(dpkg-deb -f "$deb" Version)" = "$version"
description=$(dpkg-deb -f "$deb" Description)
e2e_check "a synopsis and a longer description" "$(wc -l <<<"$description")" -gt 3
# Every library a program needs comes from a package the package depends on.
depends=$(dpkg-deb -f "$deb" Depends)
depended=" $(sed 's/ *([^)]*)//g; s/,/ /g' <<<"$depends") "
for program in "$bin"/*; do
  for library in $(objdump -p "$program" | awk '$1 == "NEEDED" { print $2 }'); do
    path=$(ldconfig -p | awk -v l="$library" '$1 == l { print $NF; exit }')
    owner=$({ dpkg -S "$path" || dpkg -S "$(readlink -f "$path")"; } 2>/dev/null | head -1 | cut -d: -f1)
    e2e_check "$(basename "$program") needs $library, of package '$owner', not in Depends: $depends" \
      -n "$owner" -a "${depended/ $owner /}" != "$depended"
  done
done

e2e_case "the installed tree"
for path in usr/share/doc/ntquery/copyright usr/share/doc/ntquery/changelog.gz \
    usr/share/doc/ntquery/README.cpti15.md usr/share/ntquery/cpti15.cat \
    usr/share/bash-completion/completions/ntsearch $([ -x "$bin/ntserve" ] && echo usr/share/bash-completion/completions/ntserve); do
  e2e_check "$path is installed" -f "$unpacked/$path"
done
e2e_check "the copyright file names the sample's licence" \
  -n "$(awk -v RS= '/^Files: usr\/share\/ntquery\/cpti15.cat/ && /\nLicense: CC-BY-4.0/' "$unpacked/usr/share/doc/ntquery/copyright")"
for program in "$bin"/*; do
  name=$(basename "$program")
  page=$unpacked/usr/share/man/man1/$name.1.gz
  e2e_check "$name has a manual page" -f "$page" || continue
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  e2e_check "man --warnings -l $name.1 warns: $warnings" -z "$warnings"
  e2e_check "$name.1 names $installed_sample" -n "$(zgrep -F "$installed_sample" "$page")"
  e2e_check "$name --help names $installed_sample" -n "$("$program" --help 2>&1 | grep -F "$installed_sample")"
done

# The programs as installed, from a folder of their own, on the installed sample.
elsewhere=$E2E_TMP/elsewhere
mkdir -p "$elsewhere"
cd "$elsewhere" || exit 1

e2e_case "ntsearch on the installed sample"
e2e_check "4894 events" "$("$bin/ntsearch" --all --count "$sample")" = 4894
e2e_check "the version" "$("$bin/ntsearch" --version)" = "ntsearch $version"
csv_rows=$("$bin/ntsearch" --area messina --format csv "$sample" | wc -l)
e2e_check "a CSV of the events at Messina ($csv_rows lines)" "$csv_rows" -gt 10

e2e_case "ntimport from another folder"
cp "$root/tests/ntimport/cpti15_v4.0_fixture.csv" .
"$bin/ntimport" cpti15_v4.0_fixture.csv imported.cat 2>ntimport.err
e2e_check "the import ends well: $(cat ntimport.err)" $? -eq 0
e2e_check "the catalogue written is the fixture's" -z "$(cmp imported.cat "$root/tests/ntimport/cpti15_v4.0_fixture.cat" 2>&1)"

e2e_case "completion as installed"
offered=$(PATH=$bin:$PATH bash -c 'source "$1"; COMP_WORDS=(ntsearch --for); COMP_CWORD=1; _ntquery_tool; echo "${COMPREPLY[*]}"' \
  _ "$unpacked/usr/share/bash-completion/completions/ntsearch")
e2e_check "ntsearch --for<TAB> offers --format, not '$offered'" "$offered" = "--format"

if [ -x "$bin/ntserve" ]; then
  e2e_case "ntserve on the installed sample"
  "$bin/ntserve" --listen 127.0.0.1:0 "$sample" >ntserve.out 2>ntserve.err &
  server=$!
  address=""
  for ((i = 0; i < 100; i++)); do
    address=$(grep -oE 'http://127\.0\.0\.1:[0-9]+' ntserve.out)
    [ -n "$address" ] && break
    sleep 0.05
  done
  e2e_check "ntserve says where it serves: $(cat ntserve.err)" -n "$address"
  if [ -n "$address" ]; then
    e2e_check "the service's version" -n "$(curl -sf "$address/fdsnws/event/1/version")"
    e2e_check "the map page" -n "$(curl -sf "$address/" | grep -i '<html')"
    e2e_check "the events of the installed sample counted" "$(curl -sf "$address/fdsnws/event/1/count")" = 4894
    e2e_check "the same events as ntsearch finds" \
      "$(curl -sf "$address/fdsnws/event/1/query?minmagnitude=6&format=text" | md5sum)" = \
      "$("$bin/ntsearch" --minmagnitude 6 --orderby time --format text "$sample" | md5sum)"
  fi
  kill -TERM "$server"
  wait "$server"
  e2e_check "ntserve ends with 0 on SIGTERM" $? -eq 0
fi

e2e_case "every installed program is run above"
for program in "$bin"/*; do
  case "$(basename "$program")" in
    ntquery | ntsearch | ntimport | ntserve) ;;
    *) e2e_fail "$(basename "$program") is installed but not run here" ;;
  esac
done

e2e_case "ntquery on the installed sample"
e2e_start 80 25 "$bin/ntquery" "$sample"
e2e_wait_text "(Attuale: anni 1005-2020)"
e2e_check "the corner label shows the version" -n "$(e2e_screen | grep -F "NTQ $version")"
e2e_leave

e2e_finish
