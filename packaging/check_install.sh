#!/usr/bin/env bash
# Installs a build into a staging folder as the package lays it out (prefix /usr) and checks
# what arrived with the desktop's own validators: the desktop entry, the AppStream metadata,
# the icons (drawn from the same picture at every size) and the manual page.
#   packaging/check_install.sh <build folder> <application id>
# Exit 0: all good; 1: a check failed (each is printed); 77: a tool is missing (skipped).
set -euo pipefail
build=$1
id=$2

for tool in desktop-file-validate appstreamcli man rsvg-convert identify compare gzip od; do
    if ! command -v "$tool" >/dev/null; then
        echo "check_install: $tool is missing (scripts/setup installs it)" >&2
        exit 77
    fi
done

stage=$(mktemp -d /tmp/velquor-stage.XXXXXX)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage/root" cmake --install "$build" --prefix /usr >"$stage/install.log"
usr="$stage/root/usr"

status=0
fail() {
    echo "check_install: $*" >&2
    status=1
}

# Exactly the program and its desktop files: nothing of the devserver, the tests or the
# benchmarks.
sizes=(16 22 24 32 48 64 128 256)
expected=(bin/velquor "share/applications/$id.desktop" share/doc/velquor/changelog.gz
          share/doc/velquor/copyright share/man/man1/velquor.1.gz
          "share/metainfo/$id.metainfo.xml" "share/icons/hicolor/scalable/apps/$id.svg")
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
actual=$(cd "$usr" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$wanted" ] || fail "installed files differ:
$(diff <(echo "$wanted") <(echo "$actual") || true)"
[ -x "$usr/bin/velquor" ] || fail "the program is not executable"

# The desktop entry: no error, warning or hint; it starts the installed program without a
# file (the program refuses documents) and names the installed icon.
desktop="$usr/share/applications/$id.desktop"
out=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
[ -z "$out" ] || fail "desktop-file-validate: $out"
grep -qx 'Exec=velquor' "$desktop" || fail "Exec is not the program alone"
grep -qx "Icon=$id" "$desktop" || fail "Icon is not $id"
grep -q '^Name\[ja\]=' "$desktop" && grep -q '^Comment\[ja\]=' "$desktop" \
    && grep -q '^Comment=' "$desktop" || fail "the entry lacks its Japanese or English texts"

# The AppStream metadata, alone and together with the entry and the icons it refers to.
metainfo="$usr/share/metainfo/$id.metainfo.xml"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1) \
    || fail "appstreamcli validate: $out"
out=$(appstreamcli validate-tree --no-net "$stage/root" 2>&1) \
    || fail "appstreamcli validate-tree: $out"
for element in "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
               "<binary>velquor</binary>" "<content_rating type=\"oars-1.1\"/>" "<release "; do
    grep -qF "$element" "$metainfo" || fail "metainfo lacks $element"
done

# The icons: every size a square RGBA picture, and the scalable one the same drawing.
icons="$usr/share/icons/hicolor"
for size in "${sizes[@]}"; do
    png="$icons/${size}x${size}/apps/$id.png"
    got=$(identify -format '%m %w %h %A' "$png" 2>&1) || true
    case "$got" in
        "PNG $size $size "[Bb]lend|"PNG $size $size True") ;;
        *) fail "$png: $got (expected a $size x $size PNG with alpha)" ;;
    esac
done
for size in 48 256; do
    rsvg-convert -w "$size" -h "$size" -o "$stage/svg-$size.png" \
        "$icons/scalable/apps/$id.svg" || fail "the SVG icon does not render"
    # Normalised root-mean-square difference of the pixels: anti-aliasing apart, none.
    # (compare exits 1 for pictures that differ at all.)
    rmse=$( (compare -metric RMSE "$icons/${size}x${size}/apps/$id.png" "$stage/svg-$size.png" \
             null: 2>&1 || true) | sed -n 's/.*(\(.*\)).*/\1/p')
    awk -v r="$rmse" 'BEGIN { exit !(r != "" && r < 0.01) }' \
        || fail "the SVG and the $size px PNG differ (RMSE $rmse)"
done

# The manual page: rendered without a warning (as lintian renders it), with the command line,
# the download's exit codes and the files.
man_page="$usr/share/man/man1/velquor.1.gz"
warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -E UTF-8 -l -Tutf8 -Z "$man_page" 2>&1 \
           >/dev/null) || fail "man cannot render the page"
[ -z "$warnings" ] || fail "man warns: $warnings"
text=$(LC_ALL=C.UTF-8 MANWIDTH=100 man -l "$man_page" 2>/dev/null | col -b)
for word in NAME SYNOPSIS OPTIONS "EXIT STATUS" ENVIRONMENT FILES /no_ui /accfirm_id /login_id \
            /pwd /pp /src_dir /dst_dir 536891015 vqrdata vqrsetup VELQUOR.V2.conf; do
    grep -qF -- "$word" <<<"$text" || fail "the manual page lacks $word"
done
for code in -1 -2 -3 -4 -5 -6 -7 -8; do
    grep -qE -- "^ +$code \(status" <<<"$text" || fail "the manual page lacks exit code $code"
done

# Compressed documents carry no time stamp (reproducible packages).
for gz in "$man_page" "$usr/share/doc/velquor/changelog.gz"; do
    [ "$(od -A n -t u4 -j 4 -N 4 "$gz" | tr -d ' ')" = 0 ] || fail "$gz has a time stamp"
done

[ "$status" -eq 0 ] && echo "check_install: the installation passes every check"
exit "$status"
