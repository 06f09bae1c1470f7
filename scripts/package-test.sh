#!/usr/bin/env bash
# Builds the Debian package, installs it with apt on a clean Debian 12 root and runs the programs there:
#   bash scripts/package-test.sh [PACKAGE.deb]
# With a package file given, that file is tested and nothing is built. Needs root (debootstrap, chroot).
# The clean root is made once with debootstrap and kept as a tarball under $BRINDLE_PACKAGE_CACHE
# (default /var/cache/brindle-package-test), with the Debian packages apt fetched for it; every run unpacks a
# fresh copy. Mounts (/proc, /dev) are made inside a private mount namespace, so none outlives the run.
# Prints one line per check and ends with "N passed, N failed"; exits non-zero when a check failed.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=${BRINDLE_PACKAGE_CACHE:-/var/cache/brindle-package-test}
suite=bookworm
arch=$(dpkg --print-architecture)

if [ "$(id -u)" -ne 0 ]; then
    echo "package-test: run as root (debootstrap and chroot need it)" >&2
    exit 2
fi
SECONDS=0
stage() { echo "package-test: $1 (${SECONDS} s)"; }

# ---- the package ----
if [ $# -ge 1 ]; then
    deb=$(realpath "$1")
    bash scripts/install-deps.sh
else
    echo "package-test: building the package"
    deb=$(bash scripts/build-package.sh | tail -n 1)
fi
[ -f "$deb" ] || { echo "package-test: no package file \"$deb\"" >&2; exit 2; }
stage "package $(basename "$deb")"

# ---- the clean root ----
# The first address of this machine's own apt sources (deb822 or one-line form) whose path ends in the
# archive name given ("debian" or "debian-security").
source_uri() {
    local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    cat "${files[@]}" 2>/dev/null |
        sed -n -E "s/^[[:space:]]*(URIs:[[:space:]]*|deb[[:space:]]+(\\[[^]]*\\][[:space:]]+)?)([a-z]+:\\/\\/[^[:space:]]+\\/$1\\/?)([[:space:]].*)?\$/\\3/p" |
        head -n 1
}
# The Debian mirror, unless named.
mirror() {
    if [ -n "${BRINDLE_DEBIAN_MIRROR:-}" ]; then
        echo "$BRINDLE_DEBIAN_MIRROR"
        return
    fi
    local uri
    uri=$(source_uri debian)
    echo "${uri:-http://deb.debian.org/debian}"
}
security_mirror() {
    local uri
    uri=$(source_uri debian-security)
    echo "${uri:-${1%/debian*}/debian-security}"
}

work=$(mktemp -d /tmp/brindle-package-test.XXXXXX)
cleanup() {
    # Nothing is mounted outside the namespace; the root is only files.
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT

tarball=$cache/$suite-$arch-minbase.tar.gz
mkdir -p "$cache/archives"
if [ ! -f "$tarball" ]; then
    main=$(mirror)
    security=$(security_mirror "$main")
    echo "package-test: making the clean $suite root from $main (once; kept in $tarball)"
    fresh=$work/fresh
    if ! debootstrap --variant=minbase --arch="$arch" "$suite" "$fresh" "$main" >"$work/debootstrap.log" 2>&1; then
        tail -n 20 "$work/debootstrap.log" >&2
        echo "package-test: debootstrap failed" >&2
        exit 2
    fi
    cat >"$fresh/etc/apt/sources.list" <<EOF
deb $main $suite main
deb $main $suite-updates main
deb $security $suite-security main
EOF
    # Lists as of the root's making; a run whose packages have moved on updates them.
    chroot "$fresh" apt-get update -qq >"$work/update.log" 2>&1 || { cat "$work/update.log" >&2; exit 2; }
    chroot "$fresh" apt-get clean
    tar -C "$fresh" --numeric-owner -czf "$tarball.part" .
    mv "$tarball.part" "$tarball"
    rm -rf --one-file-system "$fresh"
fi

root=$work/root
mkdir -p "$root"
tar -C "$root" --numeric-owner -xzf "$tarball"
cp "$deb" "$root/tmp/"
debname=$(basename "$deb")
# The Debian packages of earlier runs: apt takes them from its archive folder instead of the mirror.
find "$cache/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} +
stage "clean root unpacked"

# Everything inside runs in a private mount namespace: its /proc mount ends with it. The root's /dev has the
# device nodes debootstrap made.
inside() {
    unshare --mount --propagation private -- /bin/bash -c '
        set -e
        root=$1
        shift
        mount -t proc proc "$root/proc"
        exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME=/root \
            DEBIAN_FRONTEND=noninteractive "$@"' inside "$root" "$@"
}

passed=0
failed=0
check() {
    local name=$1 result=$2 detail=${3:-}
    if [ "$result" = 0 ]; then
        passed=$((passed + 1))
        echo "ok     $name"
    else
        failed=$((failed + 1))
        echo "FAIL   $name"
        [ -z "$detail" ] || sed 's/^/       /' <<<"$detail"
    fi
}

# ---- install with apt: the dependencies come from the mirror ----
install_log=$work/install.log
if ! inside apt-get install -y -q --no-install-recommends "/tmp/$debname" >"$install_log" 2>&1; then
    inside apt-get update -qq >>"$install_log" 2>&1 || true
    inside apt-get install -y -q --no-install-recommends "/tmp/$debname" >>"$install_log" 2>&1 || true
fi
inside dpkg-query -W -f='${Status}' brindle >"$work/status" 2>&1 || true
check "apt installs the package and its dependencies" "$(grep -q 'install ok installed' "$work/status"; echo $?)" \
    "$(tail -n 15 "$install_log")"
find "$root/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$cache/archives/" {} +
stage "installed"

# A user of the desktop: the programs run as someone who cannot write beside them.
inside useradd --create-home --shell /bin/bash taxpayer >/dev/null 2>&1 || true
touch "$work/before-runs"
sleep 1
as_user() {
    inside /usr/sbin/runuser -u taxpayer -- /usr/bin/env HOME=/home/taxpayer XDG_RUNTIME_DIR=/tmp/runtime-taxpayer \
        LANG=C.UTF-8 "$@"
}
inside install -d -m 700 -o taxpayer -g taxpayer /tmp/runtime-taxpayer

# ---- brindle-cli --version ----
version=$(dpkg-deb -f "$deb" Version)
out=$(as_user brindle-cli --version 2>&1) && rc=0 || rc=$?
check "brindle-cli --version prints $version" "$([ "$rc" = 0 ] && grep -qF "$version" <<<"$out"; echo $?)" \
    "exit $rc: $out"

# ---- brindle-admin init for a test taxpayer ----
taxpayer=370101000000001
base=/home/taxpayer/pkgtest-base
out=$(as_user brindle-admin init "$base" --taxpayer "$taxpayer" --enterprise 测试企业 2>&1) && rc=0 || rc=$?
check "brindle-admin init makes a base folder" \
    "$([ "$rc" = 0 ] && [ -x "$root$base/Brindle.sh" ] && [ -s "$root$base/dat/Master.mdb" ] &&
        [ -s "$root$base/dat/$taxpayer/Brindle.mdb" ]; echo $?)" "exit $rc: $out"

# ---- Brindle on the offscreen platform up to its main window and out ----
out=$(as_user QT_QPA_PLATFORM=offscreen BRINDLE_QUIT_AFTER_PAINT=1 timeout 120 Brindle "$taxpayer" admin \
    "$base/Brindle.sh" 2>&1) && rc=0 || rc=$?
check "Brindle shows its main window (offscreen) and ends" "$rc" "exit $rc: $out"
# What it said on the way (a warning is no failure, but worth seeing).
[ "$rc" != 0 ] || [ -z "$out" ] || sed 's/^/       said: /' <<<"$out"

# Programs write into the user's folders only.
written=$(find "$root/usr" "$root/etc" -newer "$work/before-runs" -not -type d 2>/dev/null | sed "s|^$root||")
check "nothing written under /usr or /etc while the programs ran" "$([ -z "$written" ]; echo $?)" "$written"

stage "programs run"

# ---- the files of the package ----
extracted=$work/files
mkdir -p "$extracted"
dpkg-deb -x "$deb" "$extracted"
check "desktop entry valid (desktop-file-validate)" \
    "$(desktop-file-validate "$extracted"/usr/share/applications/*.desktop >"$work/desktop.log" 2>&1; echo $?)" \
    "$(cat "$work/desktop.log")"
exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$extracted"/usr/share/applications/*.desktop | head -n 1)
check "the desktop entry starts a program of the package ($exec_program)" \
    "$([ -n "$exec_program" ] && [ -x "$extracted/usr/bin/$exec_program" ]; echo $?)" "not in /usr/bin of the package"
check "AppStream metainfo valid (appstreamcli validate)" \
    "$(appstreamcli validate --no-net "$extracted"/usr/share/metainfo/*.xml >"$work/appstream.log" 2>&1; echo $?)" \
    "$(cat "$work/appstream.log")"
rpaths=$(for f in "$extracted"/usr/bin/* "$extracted"/usr/lib/*/lib*.so.*; do
    if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
    readelf -d "$f" 2>&1 | grep -E 'RPATH|RUNPATH' | sed "s|^|$(basename "$f"): |" || true
done)
check "no RPATH or RUNPATH in the installed programs and libraries" "$([ -z "$rpaths" ]; echo $?)" "$rpaths"
missing_man=""
for p in brindle-cli brindle-admin brindle-login Brindle; do
    [ -e "$extracted/usr/bin/$p" ] || continue
    [ -s "$extracted/usr/share/man/man1/$p.1.gz" ] || missing_man+="$p "
done
check "a man page for every program" "$([ -z "$missing_man" ]; echo $?)" "missing: $missing_man"

# ---- lintian: no error ----
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 && rc=0 || rc=$?
check "lintian shows no error" "$rc" "$(grep '^E:' "$work/lintian.log" || true)"
if [ -s "$work/lintian.log" ]; then
    echo "lintian:"
    sed 's/^/       /' "$work/lintian.log"
fi

stage "done"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
