#!/usr/bin/env bash
# Renders the page's two images with ImageMagick (Debian package "imagemagick"):
#   Resources/web/img/paper-background.jpg  aged cream paper behind the whole frame
#   Resources/web/img/botanical-bug.png     hand-coloured winged insect beside each lane header
# Both are drawn from fixed seeds and coordinates, so a re-run gives the same files.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="${1:-$ROOT/Resources/web/img}"
mkdir -p "$OUT"

command -v convert >/dev/null || { echo "render-images: ImageMagick's convert is required (apt-get install imagemagick)" >&2; exit 1; }

#------------------------------------------------------------------------------
# Paper: cream base, two layers of soft mottling, fine grain, warmer darker edges, a few flecks.
render_paper()
{
    W=964; H=598
    convert -size ${W}x${H} xc:'#f3e2c4' \
      \( -size ${W}x${H} -seed 1871 plasma:fractal -colorspace Gray -blur 0x14 -auto-level +level 28%,72% \) -compose SoftLight -composite \
      \( -size ${W}x${H} -seed 29 plasma:fractal -colorspace Gray -blur 0x2 -auto-level +level 42%,58% \) -compose SoftLight -composite \
      \( -size ${W}x${H} xc:gray50 -seed 5 -attenuate 0.4 +noise Gaussian -colorspace Gray -blur 0x0.5 \) -compose SoftLight -composite \
      \( -size 1300x1100 radial-gradient:'#ffffff'-'#c9a06e' -gravity center -crop ${W}x${H}+0+0 +repage -level 0%,100%,2.2 \) -compose Multiply -composite \
      -fill '#6b4a2a' -draw "circle 153,97 154,98" -draw "circle 712,431 713.5,432" -draw "circle 402,512 403,512.6" \
      -draw "circle 865,122 866,123" -draw "circle 288,346 288.8,346.6" -draw "circle 610,64 611,64.5" \
      -fill '#8a6a45' -draw "ellipse 520,250 2.5,1.2 0,360" -draw "ellipse 90,460 1.8,1.1 0,360" -draw "ellipse 800,540 2.2,1.4 0,360" \
      -blur 0x0.4 -strip -interlace None -quality 90 -sampling-factor 4:2:0 "$OUT/paper-background.jpg"
}

#------------------------------------------------------------------------------
# Insect: a slender lacewing-like fly seen from above. Wings first (behind the body), then legs,
# antennae, abdomen, thorax and head, drawn as vector commands on a transparent canvas.
wing() { # base-x base-y angle length half-width mirror(1|-1) mark(0|1)
cat <<W
push graphic-context
  translate $1,$2
  scale $6,1
  rotate $3
  fill rgba(232,222,196,0.55)
  stroke #6e5334
  stroke-width 1.6
  path 'M 0,0 C 40,-$5 $(( $4 - 80 )),-$(( $5 + 6 )) $4,-8 C $(( $4 + 6 )),4 $(( $4 - 60 )),$5 0,8 Z'
  fill none
  stroke rgba(110,83,52,0.8)
  stroke-width 1
  path 'M 4,-2 C 60,-$(( $5 - 14 )) $(( $4 - 90 )),-$(( $5 - 6 )) $(( $4 - 6 )),-8'
  path 'M 6,2 C 70,-4 $(( $4 - 100 )),-6 $(( $4 - 10 )),-2'
  path 'M 6,5 C 60,$(( $5 - 20 )) $(( $4 - 120 )),$(( $5 - 18 )) $(( $4 - 40 )),$(( $5 / 3 ))'
  line 40,-14 44,6
  line 80,-20 86,12
  line 120,-22 126,14
  line 160,-22 168,12
  line 200,-20 206,8
  line 60,-8 100,-18
  line 100,2 140,-16
  line 140,6 180,-14
  line 180,4 $(( $4 - 40 )),-12
$( [ "$7" = 1 ] && printf '  fill #3b2716\n  stroke none\n  ellipse %d,-13 13,5 0,360\n' $(( $4 - 44 )) )
pop graphic-context
W
}

render_bug()
{
    W=642; H=544
    MVG=$(mktemp --suffix=.mvg)
    {
    echo "viewbox 0 0 $W $H"
    wing 334 158 -14 286 42 1 1
    wing 308 158 -14 286 42 -1 1
    wing 334 182 14 250 36 1 0
    wing 308 182 14 250 36 -1 0
    cat <<'B'
    push graphic-context
      fill none
      stroke #4a2e1a
      stroke-width 2.4
      stroke-linecap round
      stroke-linejoin round
      polyline 304,152 272,126 256,88 250,70
      polyline 300,166 258,170 228,206 220,222
      polyline 304,182 272,216 256,272 254,292
      polyline 338,152 370,126 386,88 392,70
      polyline 342,166 384,170 414,206 422,222
      polyline 338,182 370,216 386,272 388,292
      stroke #2e1d12
      stroke-width 1.8
      path 'M 312,104 C 298,66 262,36 206,14'
      path 'M 330,104 C 344,66 380,36 436,14'
    pop graphic-context
    push graphic-context
      stroke #5a3218
      stroke-width 1.6
      fill #b3622a
      path 'M 310,192 C 300,262 305,400 317,468 Q 321,478 325,468 C 337,400 342,262 332,192 Z'
      fill #a3561f
      ellipse 321,166 21,30 0,360
      fill #c0702f
      ellipse 321,118 17,15 0,360
      fill #2b1a10
      stroke none
      ellipse 306,112 6,7 0,360
      ellipse 336,112 6,7 0,360
      fill none
      stroke rgba(90,50,24,0.75)
      stroke-width 1.2
      path 'M 311,228 Q 321,234 331,228'
      path 'M 310,264 Q 321,270 332,264'
      path 'M 310,300 Q 321,306 332,300'
      path 'M 311,336 Q 321,342 331,336'
      path 'M 312,372 Q 321,378 330,372'
      path 'M 313,408 Q 321,413 329,408'
      path 'M 315,440 Q 321,444 327,440'
      stroke none
      fill rgba(255,214,160,0.35)
      ellipse 316,300 3,90 0,360
      ellipse 315,158 5,14 0,360
      ellipse 316,114 4,6 0,360
    pop graphic-context
B
    } > "$MVG"
    convert -size ${W}x${H} xc:none -draw "$(cat "$MVG")" -channel A -blur 0x0.4 +channel \
      -depth 8 -units PixelsPerInch -density 144 -define png:exclude-chunks=date,time,tEXt,zTXt,iTXt,bKGD "$OUT/botanical-bug.png"
    rm -f "$MVG"
}

render_paper
render_bug
echo "render-images: wrote $OUT/paper-background.jpg and $OUT/botanical-bug.png"
