#!/bin/bash
# Builds a second picture set in $1 for the art-quality benchmark, none of them in the yardstick's own
# set the matcher was tuned on: 24-bit RGB PNGs 1600 px wide and pictures.tsv (name<TAB>category).
# Photographs from Debian packages (mate-backgrounds, plasma-workspace-wallpapers, python3-skimage),
# drawings made with ImageMagick (/usr/bin/convert) and DejaVu fonts.
set -euo pipefail
OUT=${1:?usage: prepare_holdout.sh OUTDIR}
mkdir -p "$OUT"
IM=/usr/bin/convert
W=1600
SK=/usr/lib/python3/dist-packages/skimage/data
WP=/usr/share/wallpapers
MB=/usr/share/backgrounds/mate
: > "$OUT/pictures.tsv"
photo() { # name category source
  local name=$1 cat=$2 src=$3 filter=Lanczos
  [ "$(identify -format '%w' "$src")" -ge "$W" ] && filter=Box
  $IM "$src" -colorspace sRGB -type TrueColor -filter $filter -resize ${W}x -strip PNG24:"$OUT/$name.png"
  printf '%s\t%s\n' "$name" "$cat" >> "$OUT/pictures.tsv"
}
photo coffee     closeup      $SK/coffee.png
photo rocket     landscape    $SK/rocket.jpg
photo motorcycle highcontrast $SK/motorcycle_left.png
photo horse      synthetic    $SK/horse.png
photo aqua       closeup      $MB/nature/Aqua.jpg
photo flower     closeup      $MB/nature/FreshFlower.jpg
photo storm      landscape    $MB/nature/Storm.jpg
photo wings      closeup      $MB/nature/TwoWings.jpg
photo elephants  people       $MB/abstract/Elephants.jpg
photo autumn     landscape    $WP/Autumn/contents/images/2560x1600.jpg
photo kite       lowcontrast  $WP/Kite/contents/images/2560x1600.jpg
photo water      lowcontrast  $WP/BytheWater/contents/images/2560x1600.jpg
# Drawings: a chart of flat colours, a plan of thin lines and text in a serif and a monospace font.
$IM -size ${W}x1000 xc:'#f4f0e8' \
  -fill '#d03030' -draw "rectangle 100,100 500,500" -fill '#3060c0' -draw "circle 1000,300 1000,80" \
  -fill '#30a050' -draw "polygon 1200,900 1500,400 1550,900" -fill '#e0c020' -draw "roundrectangle 150,600 700,900 40,40" \
  -type TrueColor PNG24:"$OUT/chart.png"
printf 'chart\tsynthetic\n' >> "$OUT/pictures.tsv"
$IM -size ${W}x1000 xc:white -stroke '#202020' -fill none -strokewidth 3 \
  -draw "rectangle 100,100 1500,900" -draw "line 100,500 1500,500" -draw "line 800,100 800,900" \
  -draw "arc 900,150 1400,450 0,180" -strokewidth 1 -draw "line 150,850 750,550" -draw "circle 450,300 450,180" \
  -type TrueColor PNG24:"$OUT/plan.png"
printf 'plan\tsynthetic\n' >> "$OUT/pictures.tsv"
$IM -size ${W}x1000 xc:white -fill black -font /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf -pointsize 150 \
  -annotate +80+220 'Shapes & Type' -font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf -pointsize 56 \
  -annotate +80+420 'int main(void) { return 0; }' -pointsize 90 -fill '#1050a0' -annotate +80+700 'Pack my box' \
  -type TrueColor PNG24:"$OUT/type.png"
printf 'type\tsynthetic\n' >> "$OUT/pictures.tsv"
$IM -size ${W}x400 gradient:'#000000-#ffffff' -rotate 90 -resize ${W}x1000\! \( -size ${W}x1000 radial-gradient:'#ff4000-#0020ff' \) \
  -compose multiply -composite -type TrueColor PNG24:"$OUT/blend.png"
printf 'blend\tsynthetic\n' >> "$OUT/pictures.tsv"
echo "$(wc -l < "$OUT/pictures.tsv") pictures in $OUT"
