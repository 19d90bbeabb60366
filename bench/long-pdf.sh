#!/usr/bin/env bash
# A long PDF: quillary-cli export against a plain `qpdf in out` rewrite, and how soon Ctrl+C
# ends the export at any moment of it.
#  * time: PAIRS rounds (6) of `qpdf in out` then `quillary-cli export` (stamp annotations),
#    back to back so that both see the same load; medians of wall and CPU time (user +
#    system, GNU time) and of the rounds' ratios;
#  * Ctrl+C: the export started STOPS times (12), SIGINT sent at evenly spaced moments from
#    the start to about the end of a run; for each, the time from the signal to the
#    process's end and its exit status (130 when stopped, 0 when it had finished).
#
# The PDF: LONG_PDF=file, else R's 2415-page reference manual (r-doc-pdf), else at least 2415
# pages joined from the documentation PDFs on this machine.
#
# Usage: bench/long-pdf.sh [build folder]
# Writes nothing outside a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
cli="$build/bin/quillary-cli"
[ -x "$cli" ] || { echo "build first: $cli is missing" >&2; exit 1; }
for tool in qpdf python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" # default settings

long=${LONG_PDF:-/usr/share/R/doc/manual/refman.pdf}
if [ ! -f "$long" ]; then
    mapfile -t docs < <(find /usr/share/doc -name '*.pdf' -size +50k 2>/dev/null | sort | head -5)
    [ "${#docs[@]}" -gt 0 ] || { echo "no PDF to build the long PDF from" >&2; exit 1; }
    joined=() total=0
    while [ "$total" -lt 2415 ]; do
        for doc in "${docs[@]}"; do
            joined+=("$doc")
            total=$((total + $(qpdf --show-npages "$doc")))
            [ "$total" -ge 2415 ] && break
        done
    done
    # Object streams, as the long documents of TeX and office programs have them.
    qpdf --empty --object-streams=generate --pages "${joined[@]}" -- "$work/joined.pdf"
    qpdf --object-streams=generate "$work/joined.pdf" --pages . 1-2415 -- "$work/long.pdf"
    long=$work/long.pdf
fi
pages=$(qpdf --show-npages "$long")
echo "long PDF: $long, $pages pages"
qpdf "$long" "$work/warm.pdf" # page cache

pairs=${PAIRS:-6}
: >"$work/times"
for _ in $(seq "$pairs"); do
    /usr/bin/time -f "qpdf %e %U %S" -a -o "$work/times" qpdf "$long" "$work/plain.pdf"
    /usr/bin/time -f "quillary %e %U %S" -a -o "$work/times" \
        "$cli" export "$long" -o "$work/stamped.pdf" >/dev/null
done
python3 - "$work/times" <<'PY'
import statistics, sys
runs = {"qpdf": [], "quillary": []}
for line in open(sys.argv[1]):
    tool, wall, user, system = line.split()
    runs[tool].append((float(wall), float(user) + float(system)))
for tool, label in (("qpdf", "qpdf in out"), ("quillary", "quillary-cli export")):
    print(f"{label:<20} wall {statistics.median(r[0] for r in runs[tool]):6.2f} s  "
          f"CPU {statistics.median(r[1] for r in runs[tool]):6.2f} s")
pairs = list(zip(runs["quillary"], runs["qpdf"]))
for field, name in ((0, "wall"), (1, "CPU")):
    print(f"quillary-cli / qpdf, {name} (median of {len(pairs)} pairs): "
          f"{statistics.median(ours[field] / theirs[field] for ours, theirs in pairs):.2f} x")
PY

# Ctrl+C at evenly spaced moments of a run as long as the median export.
python3 - "$cli" "$long" "$work" "${STOPS:-12}" <<'PY'
import signal, statistics, subprocess, sys, time
cli, source, work, stops = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
def run(delay=None):
    start = time.monotonic()
    # A shell without job control starts background commands with SIGINT ignored; the
    # export gets it as a terminal's Ctrl+C would.
    process = subprocess.Popen([cli, "export", source, "-o", f"{work}/stopped.pdf"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
    if delay is None:
        process.wait()
        return time.monotonic() - start, None, process.returncode
    time.sleep(delay)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    process.wait()
    return sent - start, time.monotonic() - sent, process.returncode
whole = run()[0]
answers = []
for index in range(stops):
    at, answer, status = run(whole * index / stops)
    answers.append(answer)
    print(f"SIGINT at {at:5.2f} s of {whole:.2f} s: ended {answer:.3f} s later, status {status}")
print(f"answer to SIGINT: median {statistics.median(answers):.3f} s, longest {max(answers):.3f} s")
PY
