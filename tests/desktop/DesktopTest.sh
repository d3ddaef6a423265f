#!/usr/bin/env bash
# The programs as a desktop and a package see them. One check per call, each
# its own CTest test (tests/desktop/CMakeLists.txt):
#   DesktopTest.sh install     BUILD DESTDIR      installs BUILD into DESTDIR with prefix /usr
#   DesktopTest.sh <check>     DESTDIR PLUGINS    checks the installed tree, runs installed programs
#   DesktopTest.sh quiet-start PROGRAM PLUGINS    a start under Xvfb writes nothing on standard error
#   DesktopTest.sh area-map-as-root PROGRAM PLUGINS
#                                                 as root, Sel Area shows its map, quietly
#   DesktopTest.sh area-map-as-root-verbose PROGRAM PLUGINS
#                                                 the same with --verbose says so once
#   DesktopTest.sh help-without-browser PROGRAM PLUGINS
#                                                 xdg-utils and no browser: Help opens the
#                                                 program's own help window, quietly
# PLUGINS is the folder of the test plugin that drives a program's window to
# its end (DrivePlugin.cpp). Exits 0 when the check holds, 77 when it cannot
# run here (CTest shows it as skipped, with the reason), 1 otherwise.
set -euo pipefail

check=$1
shift

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

skip() {
  echo "SKIPPED: $*" >&2
  exit 77
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Programs run with a clean environment, as a desktop starts them; only the
# sanitizers' settings of a sanitizer build (scripts/test --sanitize) pass.
# On a display Qt talks to D-Bus from a thread whose allocations only the slow
# unwinder traces back to the Qt libraries that the suppressions name.
clean_env=(env -i PATH=/usr/bin:/bin)
for name in ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS; do
  if [[ -n ${!name:-} ]]; then clean_env+=("$name=${!name}"); fi
done
if [[ -n ${ASAN_OPTIONS:-} ]]; then clean_env+=("ASAN_OPTIONS=$ASAN_OPTIONS:fast_unwind_on_malloc=0"); fi

# Runs an installed program with a fresh home and no display; the drive
# plugin closes any window it opens, and says so in $work/window-opened.
run_installed() {
  local program=$1
  shift
  rm -f "$work/window-opened"
  mkdir -p "$work/home"
  "${clean_env[@]}" HOME="$work/home" TMPDIR="$work" \
    QT_QPA_PLATFORM=offscreen QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=tessarodrive \
    TESSARO_DRIVE="${drive:-close}" TESSARO_DRIVE_MARK="$work/window-opened" \
    "$prefix/bin/$program" "$@"
}

# COMMAND LINE: the checks marked so need `--version` and `stitchr P.tqp
# OUT.bmp`, which answer without a window; a program that opens its window
# instead (the drive plugin then closes it) fails them.
needs_command_line() {
  if [[ -e $work/window-opened ]]; then
    fail "$1 opened its window instead of answering its command line"
  fi
}

case $check in
install)
  build=$1 destdir=$2
  rm -rf "$destdir"
  DESTDIR="$destdir" cmake --install "$build" --prefix /usr >"$work/install.log" || {
    cat "$work/install.log" >&2
    fail "cmake --install"
  }
  exit 0
  ;;
quiet-start | area-map-as-root | area-map-as-root-verbose | help-without-browser)
  program=$1 plugins=$2
  command -v Xvfb >/dev/null || skip "no Xvfb (package xvfb, scripts/install-deps)"
  drive=close arguments=() desktop=()
  case $check in
  area-map-as-root*)
    # As root, and without QTWEBENGINE_DISABLE_SANDBOX from outside.
    [[ $(id -u) -eq 0 ]] || skip "needs root: the web engine's sandbox refuses only root"
    # Under AddressSanitizer the web engine's own threads and the sanitizer's
    # unwinder deadlock inside Chromium before the page loads; the ordinary
    # build runs this check.
    if ldd "$program" 2>/dev/null | grep -q libasan; then
      skip "the web engine deadlocks under AddressSanitizer; the ordinary build runs this check"
    fi
    drive=selarea
    # Xvfb has no GPU; the web engine's GPU process would complain of it, as
    # it would on any such display, so it is not started (as scripts/demo).
    desktop=(QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu)
    [[ $check == *-verbose ]] && arguments=(--verbose)
    ;;
  help-without-browser)
    # xdg-utils, but no program for web pages: the XDG folders it searches
    # are empty, whatever this machine has installed.
    command -v xdg-mime >/dev/null || skip "no xdg-mime (package xdg-utils, scripts/install-deps)"
    drive=help
    mkdir -p "$work/data-dirs" "$work/config-dirs"
    desktop=(XDG_DATA_DIRS="$work/data-dirs" XDG_CONFIG_DIRS="$work/config-dirs")
    ;;
  esac
  # A display of our own, numbered by the server itself.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 300); do
    [[ -s $work/display ]] && break
    kill -0 $xvfb 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
    sleep 0.1
  done
  display=$(head -n1 "$work/display")
  [[ -n $display ]] || fail "Xvfb gave no display number"
  # A desktop session as a user starts it: no runtime folder, no Qt settings.
  # The map's tiles would come from a refused loopback port, never from the
  # internet.
  mkdir -p "$work/home/.config/tessaro"
  printf '[Main]\r\ntilehost=http://127.0.0.1:1\r\n' >"$work/home/.config/tessaro/Tessaro.ini"
  status=0
  "${clean_env[@]}" HOME="$work/home" TMPDIR="$work" DISPLAY=":$display" "${desktop[@]}" \
    QT_PLUGIN_PATH="$plugins" QT_QPA_GENERIC_PLUGINS=tessarodrive TESSARO_DRIVE=$drive \
    "$program" "${arguments[@]}" >"$work/stdout" 2>"$work/stderr" || status=$?
  [[ $status -eq 0 ]] || { cat "$work/stderr" >&2; fail "$program ended with status $status"; }
  case $check in
  area-map-as-root*)
    grep -qx 'area map: Tessaro - Select Area' "$work/stdout" || fail "the area map did not load: $(cat "$work/stdout")"
    ;;
  help-without-browser)
    grep -qx 'help window: Tessaro Help' "$work/stdout" || fail "no help window: $(cat "$work/stdout")"
    ;;
  esac
  if [[ $check == *-verbose ]]; then
    # Said once, in our words.
    note="tessaro: running as root, so the area map's web engine runs without its sandbox"
    count=$(grep -cxF "$note" "$work/stderr" || true)
    [[ $count -eq 1 ]] || { cat "$work/stderr" >&2; fail "--verbose said it $count times: $note"; }
    exit 0
  fi
  if [[ -s $work/stderr ]]; then
    echo "--- standard error of $program:" >&2
    cat "$work/stderr" >&2
    fail "$program wrote on standard error"
  fi
  # The private runtime folder stands in for XDG_RUNTIME_DIR.
  runtime=$(find "$work" -maxdepth 1 -name 'runtime-*' -type d)
  [[ -n $runtime && $(stat -c %a "$runtime") == 700 ]] || fail "no private runtime folder under TMPDIR"
  exit 0
  ;;
esac

destdir=$1 plugins=$2
prefix=$destdir/usr
[[ -d $prefix ]] || fail "nothing installed in $destdir"

case $check in
only-programs)
  # The three programs, and not one test, benchmark or helper anywhere.
  programs=$(find "$prefix/bin" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
  [[ $programs == "glimpr stitchr tessaro " ]] || fail "bin/ holds: $programs"
  strays=$(find "$destdir" \( -name '*_tests' -o -name 'bench_*' -o -name '*_bench' -o -name tileserver \
    -o -name iniset -o -name selarea_demo -o -name '*.a' -o -name '*.so' -o -name Tessaro.ini \) -print)
  [[ -z $strays ]] || fail "installed but not for users: $strays"
  ;;
data)
  share=$prefix/share/tessaro
  for file in blank.bmp blank.jpeg tessaro.html site/index.html site/selarea.html site/drawpolygon.js; do
    [[ -f $share/$file ]] || fail "missing share/tessaro/$file"
  done
  cmp "$share/blank.bmp" "$(dirname "$0")/../../resources/blank.bmp" || fail "blank.bmp differs"
  # The map library is Debian's, linked rather than copied.
  [[ -L $share/site/leaflet ]] || fail "site/leaflet is not a link"
  for file in leaflet.js leaflet.css images/layers.png; do
    [[ -f $share/site/leaflet/$file ]] || fail "site/leaflet/$file does not resolve"
  done
  ;;
desktop-entries)
  entries=("$prefix"/share/applications/*.desktop)
  [[ ${#entries[@]} -eq 3 ]] || fail "expected 3 desktop entries, found ${entries[*]}"
  for entry in "${entries[@]}"; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
    program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [[ -x $prefix/bin/$program ]] || fail "$entry starts $program, which is not installed"
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [[ -f $prefix/share/icons/hicolor/scalable/apps/$icon.svg ]] || fail "$entry: no scalable icon $icon"
  done
  ;;
metainfo)
  files=("$prefix"/share/metainfo/*.metainfo.xml)
  [[ ${#files[@]} -eq 3 ]] || fail "expected 3 metainfo files, found ${files[*]}"
  for file in "${files[@]}"; do
    appstreamcli validate --no-net "$file" || fail "appstreamcli validate $file"
    id=$(basename "$file" .metainfo.xml)
    [[ -f $prefix/share/applications/$id.desktop ]] || fail "$file launches $id.desktop, which is not installed"
  done
  ;;
icons-and-manuals)
  for id in org.tessaro.Tessaro org.tessaro.Stitchr org.tessaro.Glimpr; do
    for size in 48 256; do
      png=$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png
      [[ -f $png ]] || fail "missing $png"
      # PNG: width and height are the big-endian words at bytes 16 and 20.
      read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
        awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
      [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x$height"
    done
  done
  for program in tessaro stitchr glimpr; do
    page=$prefix/share/man/man1/$program.1.gz
    [[ -f $page ]] || fail "missing $page"
    gzip -dc "$page" | grep -q "^\.TH ${program^^} 1" || fail "$page is no manual page of $program"
    if command -v groff >/dev/null; then
      warnings=$(gzip -dc "$page" | groff -man -Tutf8 -ww -z 2>&1)
      [[ -z $warnings ]] || fail "$page: $warnings"
    fi
  done
  ;;
version)
  # COMMAND LINE
  for program in tessaro stitchr glimpr; do
    output=$(run_installed "$program" --version) || fail "$program --version failed"
    needs_command_line "$program"
    # The name as the program spells it ("Tessaro" or "tessaro"), then the version.
    [[ ${output,,} == "$program 1.2.5.0" ]] || fail "$program --version printed '$output'"
  done
  ;;
stitchr-blank)
  # COMMAND LINE. A project of one tile, missing: its mosaic is the blank
  # tile, which only share/tessaro/ holds.
  [[ ! -e $prefix/bin/blank.bmp ]] || fail "blank.bmp lies beside the installed program"
  mkdir -p "$work/project/Area"
  printf '[Main]\r\nProject=Area.tqp\r\nPicDirectory=%s/\r\n[Pictures]\r\nMin=1000\r\nMax=1000\r\nx=1\r\ny=1\r\n' \
    "$work/project/Area" >"$work/project/Area.tqp"
  status=0
  run_installed stitchr "$work/project/Area.tqp" "$work/project/out.bmp" >"$work/stitchr.log" || status=$?
  needs_command_line stitchr
  [[ $status -eq 0 ]] || { cat "$work/stitchr.log" >&2; fail "stitchr ended with status $status"; }
  band=$work/project/out1.bmp
  [[ -f $band ]] || fail "stitchr wrote no $band"
  cmp <(tail -c +55 "$band") <(tail -c +55 "$prefix/share/tessaro/blank.bmp") ||
    fail "the missing tile is not the installed blank.bmp"
  ;;
options)
  # Options... > Ok in the installed downloader, with a home of its own.
  drive=options run_installed tessaro >"$work/tessaro.log" 2>&1 || {
    cat "$work/tessaro.log" >&2
    fail "tessaro ended with an error"
  }
  options=$work/home/.config/tessaro/Tessaro.ini
  [[ -f $options ]] || fail "no options in \$HOME/.config/tessaro/"
  grep -q "^psav=$work/home/duzivuvav"$'\r'"$" "$options" || fail "psav is not the default save folder: $(cat "$options")"
  grep -q '^scale=13'$'\r''$' "$options" || fail "no scale=13 in $options"
  programs=$(find "$prefix/bin" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | tr '\n' ' ')
  [[ $programs == "glimpr stitchr tessaro " ]] || fail "beside the program now: $programs"
  ;;
*)
  fail "no check named $check"
  ;;
esac
