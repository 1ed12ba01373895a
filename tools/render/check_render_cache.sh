#!/bin/bash
# cavelo-render keeps the sound base's file list between runs: a second run
# reads it and renders the same bytes; a base rebuilt in the same place is
# read anew, never through the old base's list.
# usage: check_render_cache.sh CAVELO_RENDER CAVELO_SDBMAKE SF2 MIDI
set -u
render="$1" sdbmake="$2" sf2="$3" midi="$4"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export SDL_AUDIODRIVER=dummy
unset XDG_RUNTIME_DIR
run() {  # TMPDIR BASE OUT
  TMPDIR="$1" "$render" "$midi" -o "$3" --base "$2" || fail "render $3"
}
mkdir -p "$dir/base" "$dir/tmp" "$dir/fresh1"
"$sdbmake" --synthetic -o "$dir/base/Velk.sdb" > /dev/null || fail "synthetic base"
run "$dir/tmp" "$dir/base" "$dir/a1.wav"
lists=$(find "$dir/tmp" -name '*FileCache.dat' | wc -l)
[ "$lists" = 1 ] || fail "$lists kept file lists after the first run"
run "$dir/tmp" "$dir/base" "$dir/a2.wav"
cmp -s "$dir/a1.wav" "$dir/a2.wav" || fail "the run through the kept list differs"
# The same base folder built again from a SoundFont.
"$sdbmake" --sf2 "$sf2" -o "$dir/base/Velk.sdb" > /dev/null || fail "SoundFont base"
run "$dir/tmp" "$dir/base" "$dir/b1.wav"
run "$dir/fresh1" "$dir/base" "$dir/b2.wav"
cmp -s "$dir/b1.wav" "$dir/b2.wav" || fail "the rebuilt base played through the old base's list"
cmp -s "$dir/a1.wav" "$dir/b1.wav" && fail "both bases rendered the same"
echo "1 passed, 0 failed"
