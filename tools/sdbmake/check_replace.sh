#!/bin/bash
# cavelo-sdbmake over an existing base folder: the old build's data files
# are gone, other files kept, nothing left beside; a folder it cannot put
# in place keeps its old base whole.
set -u
tool="$1"
dir=$(mktemp -d)
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$dir/Velk.sdb"
echo "0 100" > "$dir/Velk.sdb/Velk.cfg"
echo "an old build" > "$dir/Velk.sdb/Fam99.rsl"
"$tool" --synthetic -o "$dir/Velk.sdb" > /dev/null || fail "build"
[ -f "$dir/Velk.sdb/Velk.rsr" ] && [ -f "$dir/Velk.sdb/Kit000.rsl" ] || fail "base not written"
[ -f "$dir/Velk.sdb/Velk.cfg" ] || fail "replacement file lost"
[ ! -e "$dir/Velk.sdb/Fam99.rsl" ] || fail "old build's file kept"
[ "$(ls "$dir")" = "Velk.sdb" ] || fail "left beside: $(ls "$dir")"
# A parent folder that cannot be written: the build fails and the base stays.
before=$(cd "$dir/Velk.sdb" && md5sum *)
chmod a-w "$dir"
if [ "$(id -u)" != 0 ]; then
  "$tool" --synthetic -o "$dir/Velk.sdb" > /dev/null 2>&1 && fail "built into a read-only folder"
  [ "$(cd "$dir/Velk.sdb" && md5sum *)" = "$before" ] || fail "base changed by a failed build"
fi
echo "1 passed, 0 failed"
