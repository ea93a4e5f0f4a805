#!/usr/bin/env bash
# Draws the logo mark (logo-mark.png) with ImageMagick: an amber rounded square holding four dark
# step bars of rising height, the first row of a step sequencer. Run from this folder.
set -euo pipefail
convert -size 256x256 xc:none \
  -fill '#f3be62' -draw 'roundrectangle 8,8 247,247 56,56' \
  -fill '#211a10' \
  -draw 'roundrectangle 43,150 75,200 8,8' \
  -draw 'roundrectangle 89,118 121,200 8,8' \
  -draw 'roundrectangle 135,86 167,200 8,8' \
  -draw 'roundrectangle 181,54 213,200 8,8' \
  -strip PNG32:logo-mark.png
