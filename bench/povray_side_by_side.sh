#!/usr/bin/env bash
# Renders the tracer_bench frame's geometry (three shiny spheres in front of a
# 12 x 12 wall of textured tiles, two point lights with shadows, adaptive
# anti-aliasing of depth 2 at threshold 0.12, 640x480) with POV-Ray on one
# thread, then runs tracer_bench, so that both times come from the same run.
# POV-Ray is optional: the build and CI never need it (apt-get install povray).
#
#   bench/povray_side_by_side.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
command -v povray >/dev/null || { echo "povray is not installed" >&2; exit 1; }
[[ -x $build/tracer_bench ]] || { echo "no $build/tracer_bench: build with -DFX_BENCH=ON" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
    echo 'camera { perspective location <0, 0, -10.125> direction <0, 0, 1>'
    echo '         right <0.8, 0, 0> up <0, 0.6, 0> }'
    echo 'light_source { <-4, 4, -8> color rgb 1 }'
    echo 'light_source { <5, 2, -6> color rgb 1 }'
    echo '#declare Shiny = finish { ambient 0.2 diffuse 0.7 phong 0.3 phong_size 4 reflection 0.3 }'
    for c in "-1.6, -0.4, 0" "0.3, 0.2, 0.8" "1.8, -0.6, -0.5"; do
        echo "sphere { <$c>, 0.9 pigment { rgb <0.9, 0.2, 0.1> } finish { Shiny } }"
    done
    # The wall: 144 four-sided tiles in the plane z = 3, each its own object.
    for i in $(seq 0 11); do
        for j in $(seq 0 11); do
            awk -v i="$i" -v j="$j" 'BEGIN {
                x0 = -6 + j; y0 = -6 + i;
                printf "polygon { 5, <%g, %g, 3>, <%g, %g, 3>, <%g, %g, 3>, <%g, %g, 3>, <%g, %g, 3>\n",
                       x0, y0, x0, y0 + 1, x0 + 1, y0 + 1, x0 + 1, y0, x0, y0;
                printf "  pigment { checker rgb <0.3, 0.3, 0.3> rgb 1 scale 1.333 }\n";
                printf "  finish { ambient 0.3 diffuse 0.7 } }\n" }'
        done
    done
} > "$work/bench.pov"

start=$(date +%s.%N)
povray +WT1 -D +W640 +H480 +A0.12 +R2 +FN +I"$work/bench.pov" +O"$work/bench.png" >/dev/null 2>&1
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "POV-Ray, one thread: %.2f s\n", e - s }'
"$build/tracer_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/BM_RayTraceFrame_mean/ { printf "tracer_bench frame: %s %s (mean of 3)\n", $2, $3 }'
