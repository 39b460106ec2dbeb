#!/usr/bin/env bash
# Makes the seed files of the DDSx fuzz target with tools/ddsxMaker (built in the given build
# folder, default build/debug): small 2D, cube, volume, reversed, generated-mip and DXT files
# with every packer. Run from anywhere: bash make-seeds.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../../../../../.." && pwd)
maker=${1:-$root/build/debug}/tools/ddsxMaker/ddsxMaker
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# 8x8 pixels, and 8x8x2 volume data (two levels: 8x8x2 and 4x4x1), as raw BGRA bytes
/usr/bin/python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 7 + (i >> 5) * 13) & 255 for i in range(8 * 8 * 4)))" >"$tmp/px.raw"
/usr/bin/python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 3) & 255 for i in range((8 * 8 * 2 + 4 * 4) * 4)))" >"$tmp/vol.raw"
for p in none zstd lzma zlib oodle; do
  "$maker" --bgra "$tmp/px.raw" --size 8x8 --packer $p -o "$here/argb-$p.ddsx"
done
"$maker" --bgra "$tmp/px.raw" --size 8x8 --format dxt5 --packer zstd --quality 1,2,3 -o "$here/dxt5-zstd.ddsx"
"$maker" --bgra "$tmp/px.raw" --size 8x8 --format dxt1 --reversed -o "$here/dxt1-reversed.ddsx"
"$maker" --bgra "$tmp/px.raw" --size 8x8 --cube --levels 2 --packer zlib -o "$here/cube-zlib.ddsx"
"$maker" --bgra "$tmp/px.raw" --size 8x8 --genmip box -o "$here/genmip-box.ddsx"
"$maker" --bgra "$tmp/px.raw" --size 8x8 --format dxt5 --genmip kaiser --packer lzma -o "$here/genmip-kaiser-dxt5.ddsx"
"$maker" --data "$tmp/vol.raw" --size 8x8 --volume 2 --levels 2 --reversed -o "$here/volume-reversed.ddsx"
