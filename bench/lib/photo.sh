# Sourced by the benchmark scripts: photo-like test pictures made with vips, since no real
# photo of every size is at hand. Smooth noise at three scales, one per colour band, plus
# grain, saved as JPEG at quality 90. Needs $work, a scratch folder.

photo() { # width height output.jpg
    vips perlin "$work/r.v" "$1" "$2" --cell-size 96 --uchar --seed 1
    vips perlin "$work/g.v" "$1" "$2" --cell-size 160 --uchar --seed 2
    vips perlin "$work/b.v" "$1" "$2" --cell-size 256 --uchar --seed 3
    vips gaussnoise "$work/n.v" "$1" "$2" --sigma 6 --mean 0
    vips bandjoin "$work/r.v $work/g.v $work/b.v" "$work/rgb.v"
    vips add "$work/rgb.v" "$work/n.v" "$work/grain.v"
    vips cast "$work/grain.v" "$3[Q=90]" uchar
}

# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
