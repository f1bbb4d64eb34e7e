# Helpers of the corvane workflow: read the pairs (a sample sheet, or assemblies with a BED
# of regions each), check them, estimate each job's memory, and write the combined table
# and the index page. Every path is taken relative to the working directory as given.

import gzip
import html
import os
import re
import shlex
import shutil
import struct
import subprocess
import urllib.parse

# Pair, assembly and region names become folder names under results/.
SAFE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")
PAIR_COLUMNS = ["pair", "first", "second"]
OPTIONAL_COLUMNS = ["first_region", "second_region", "strand"]
STRANDS = {"forward", "reverse"}
# A region with coordinates: NAME:START-END, 1-based, inclusive, commas allowed.
REGION_RANGE = re.compile(r"^(?P<name>.+):(?P<start>[0-9,]+)-(?P<end>[0-9,]+)$")

# Memory of one corvane run, as peak RSS (GNU time %M) of corvane on simulated pairs of
# bench/suite/simulate_pair (lengths of each sequence; total = both together):
#   family      length    total bases  peak RSS
#   centromere  100 kb    0.2 Mb        58 MB
#   centromere  1 Mb      2.0 Mb       107 MB
#   centromere  3 Mb      6.1 Mb       167 MB
#   centromere  10 Mb     20 Mb        398 MB
#   partial     100 kb    0.2 Mb        77 MB
#   partial     1 Mb      2.0 Mb       232 MB
#   partial     3 Mb      6.0 Mb       236 MB
#   unrelated   1 Mb      2.0 Mb        72 MB
#   real chrY DYZ3 pair   0.8 Mb        82 MB
#   unique      10 Mb     20 Mb        769 MB   (later code, b20e8c1)
# The growth is at most about 28 bytes per base between sizes (centromere 0.2 -> 2 Mb),
# 17 on the longer steps; the constant part is about 60 MB. The estimate
# 256 MB + 32 bytes per base of both inputs lies above every measurement of the repetitive
# families by 1.4x or more (partial 1 Mb: 320 MB against 232 MB; centromere 10 Mb: 896 MB
# against 398 MB). Unrepeated sequence needs more, about 38 bytes per base (its rarest
# class has an anchor every few bases): 1.17x at 10 Mb, and a unique pair of some 20 Mb or
# more would exceed it. A retry after a failure asks for the estimate times the attempt
# number.
DEFAULT_MEM_BASE_MB = 256
DEFAULT_MEM_BYTES_PER_BASE = 32


class PairError(Exception):
    """A problem in the pairs the user gave; the message names the file and the entry."""


def check_name(kind, name, where):
    if not SAFE_NAME.match(name):
        raise PairError(
            f"{where}: {kind} name {name!r} is not safe for a path: use letters, digits, "
            f"'.', '_' and '-', starting with a letter or digit"
        )


def optional_text(value):
    """An empty cell, '.' or 'NA' means the value is not given."""
    value = (value or "").strip()
    return None if value in ("", ".", "NA") else value


def read_pair_sheet(path):
    """Pairs of a TSV sheet with header 'pair first second [first_region second_region strand]'."""
    if not os.path.isfile(path):
        raise PairError(f"{path}: the pairs sheet does not exist")
    with open(path) as stream:
        lines = [line.rstrip("\r\n") for line in stream]
    rows = [(number, line) for number, line in enumerate(lines, 1) if line.strip() and not line.startswith("#")]
    if not rows:
        raise PairError(f"{path}: the pairs sheet is empty (it needs the header 'pair first second')")
    header = rows[0][1].split("\t")
    if header[:3] != PAIR_COLUMNS:
        raise PairError(f"{path}: the header must start with 'pair<TAB>first<TAB>second', not {rows[0][1]!r}")
    unknown = [column for column in header[3:] if column not in OPTIONAL_COLUMNS]
    if unknown or len(set(header)) != len(header):
        raise PairError(
            f"{path}: unknown or repeated columns {unknown or header}; "
            f"the optional columns are {' '.join(OPTIONAL_COLUMNS)}"
        )
    pairs = []
    for number, line in rows[1:]:
        cells = line.split("\t")
        where = f"{path} line {number}"
        if len(cells) != len(header):
            raise PairError(f"{where}: {len(cells)} columns where the header has {len(header)}")
        row = dict(zip(header, cells))
        strand = optional_text(row.get("strand")) or "forward"
        if strand not in STRANDS:
            raise PairError(f"{where}: strand {strand!r} is neither 'forward' nor 'reverse'")
        for column in PAIR_COLUMNS[1:]:
            if not row[column].strip():
                raise PairError(f"{where}: the column {column} is empty")
        pairs.append(
            {
                "pair": row["pair"],
                "first": row["first"],
                "second": row["second"],
                "first_region": optional_text(row.get("first_region")),
                "second_region": optional_text(row.get("second_region")),
                "strand": strand,
                "where": where,
            }
        )
    return pairs


def read_regions(assembly, path):
    """Regions of one assembly's BED file by name: (record, start, end, strand), 0-based half-open."""
    if not os.path.isfile(path):
        raise PairError(f"{path}: the regions of assembly {assembly} do not exist")
    regions = {}
    with open(path) as stream:
        for number, line in enumerate(stream, 1):
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith(("#", "track", "browser")):
                continue
            where = f"{path} line {number}"
            cells = line.split("\t")
            if len(cells) < 4:
                raise PairError(f"{where}: a region needs four columns (record, start, end, name)")
            record, start, end, name = cells[:4]
            if not (start.isdigit() and end.isdigit()) or int(start) >= int(end):
                raise PairError(f"{where}: start {start!r} and end {end!r} are not a non-empty range")
            check_name("region", name, where)
            if name in regions:
                raise PairError(f"{where}: the region name {name} occurs twice in this file")
            strand = cells[5] if len(cells) > 5 else "."
            if strand not in ("+", "-", "."):
                raise PairError(f"{where}: strand {strand!r} is not '+', '-' or '.'")
            regions[name] = (record, int(start), int(end), strand)
    return regions


def pairs_of_assemblies(config):
    """Pairs of the same region name: the reference against each other assembly, or all against all."""
    assemblies = config["assemblies"]
    if not isinstance(assemblies, dict) or not assemblies:
        raise PairError("config key assemblies: give a mapping of names to {fasta: ..., regions: ...}")
    regions = {}
    for name, entry in assemblies.items():
        check_name("assembly", str(name), "config key assemblies")
        if not isinstance(entry, dict) or not entry.get("fasta") or not entry.get("regions"):
            raise PairError(f"config key assemblies: assembly {name} needs both fasta and regions")
        regions[name] = read_regions(name, entry["regions"])
    names = list(assemblies)
    reference = config.get("reference")
    everything = bool(config.get("all_against_all", False))
    if everything == (reference is not None):
        raise PairError("config: give exactly one of the keys reference and all_against_all: true")
    if everything:
        couples = [(a, b) for i, a in enumerate(names) for b in names[i + 1 :]]
    else:
        if reference not in assemblies:
            raise PairError(f"config key reference: {reference!r} is not one of the assemblies ({', '.join(names)})")
        couples = [(reference, other) for other in names if other != reference]
    pairs = []
    for first, second in couples:
        for region in regions[first]:
            if region not in regions[second]:
                continue
            record_a, start_a, end_a, strand_a = regions[first][region]
            record_b, start_b, end_b, strand_b = regions[second][region]
            opposite = {strand_a, strand_b} == {"+", "-"}
            pairs.append(
                {
                    "pair": f"{first}_vs_{second}.{region}",
                    "first": assemblies[first]["fasta"],
                    "second": assemblies[second]["fasta"],
                    "first_region": f"{record_a}:{start_a + 1}-{end_a}",
                    "second_region": f"{record_b}:{start_b + 1}-{end_b}",
                    "strand": "reverse" if opposite else "forward",
                    "where": f"region {region} of assemblies {first} and {second}",
                }
            )
    if not pairs:
        raise PairError("config key assemblies: no region name is shared by any two assemblies compared")
    return pairs


def load_pairs(config):
    """All pairs of the configuration by name, checked: names safe for paths and distinct."""
    if ("pairs" in config) == ("assemblies" in config):
        raise PairError("config: give exactly one of the keys pairs (a TSV sheet) and assemblies")
    pairs = read_pair_sheet(config["pairs"]) if "pairs" in config else pairs_of_assemblies(config)
    by_name = {}
    for pair in pairs:
        check_name("pair", pair["pair"], pair["where"])
        if pair["pair"] in by_name:
            raise PairError(f"{pair['where']}: the pair name {pair['pair']} is used twice")
        by_name[pair["pair"]] = pair
    return by_name


def config_bool(config, key, default):
    value = config.get(key, default)
    if not isinstance(value, bool):
        raise PairError(f"config key {key}: {value!r} is not true or false")
    return value


def corvane_accepts(program, option):
    """Whether the corvane program's usage text lists the option (False when it cannot run)."""
    path = shutil.which(program)
    if path is None:
        return False
    try:
        usage = subprocess.run([path, "--help"], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return False
    return re.search(rf"(^|\s){re.escape(option)}(\s|$)", usage) is not None


def corvane_arguments(pair, extra):
    """Region, strand and extra options of one pair, quoted for the shell."""
    words = []
    if pair["first_region"]:
        words += ["--first-region", pair["first_region"]]
    if pair["second_region"]:
        words += ["--second-region", pair["second_region"]]
    if pair["strand"] == "reverse":
        words += ["--second-strand", "reverse"]
    return " ".join(shlex.quote(word) for word in words + list(extra))


def record_length_in_index(fasta, record):
    index = fasta + ".fai"
    if not os.path.isfile(index):
        return None
    with open(index) as stream:
        for line in stream:
            cells = line.split("\t")
            if len(cells) >= 2 and cells[0] == record:
                return int(cells[1])
    return None


def file_bases(fasta):
    """Bases of a FASTA file, bounded from above by its size (uncompressed size for gzip)."""
    size = os.path.getsize(fasta)
    if not fasta.endswith(".gz"):
        return size
    # A plain gzip file ends with its uncompressed size modulo 2^32; a bgzip file ends with
    # an empty block, so its last field is 0. DNA compresses about 4-fold at most.
    with open(fasta, "rb") as stream:
        stream.seek(max(size - 4, 0))
        tail = stream.read(4)
    trailer = struct.unpack("<I", tail)[0] if len(tail) == 4 else 0
    return trailer if size < 2**32 and trailer >= size else 4 * size


def input_bases(fasta, region):
    """Bases corvane reads from one input: the region's length, else the file's size."""
    if region:
        match = REGION_RANGE.match(region)
        if match and record_length_in_index(fasta, region) is None:
            start = int(match["start"].replace(",", ""))
            end = int(match["end"].replace(",", ""))
            return max(end - start + 1, 0)
        length = record_length_in_index(fasta, region)
        if length is not None:
            return length
    return file_bases(fasta)


def memory_mb(pair, base_mb, bytes_per_base, attempt=1):
    """mem_mb of one pair's job: the fit above on both inputs' lengths, times the attempt."""
    try:
        bases = input_bases(pair["first"], pair["first_region"]) + input_bases(pair["second"], pair["second_region"])
    except OSError:
        bases = 0  # the missing input is reported by the job itself
    return (base_mb + (bases * bytes_per_base + 2**20 - 1) // 2**20) * attempt


def read_summary(path):
    with open(path) as stream:
        lines = [line.rstrip("\n") for line in stream if line.strip()]
    if len(lines) != 2:
        raise PairError(f"{path}: expected a header and one row, found {len(lines)} lines")
    return lines[0], lines[1]


def write_summary_table(input, output, log):
    """results/summary.tsv: the common header once with a first column pair, one row per pair."""
    summaries, output, log = list(input), output[0], log[0]
    names = [os.path.basename(os.path.dirname(path)) for path in summaries]
    header = None
    rows = []
    for name, path in zip(names, summaries):
        this_header, row = read_summary(path)
        if header is not None and this_header != header:
            raise PairError(f"{path}: its columns differ from those of the other pairs")
        header = this_header
        rows.append(f"{name}\t{row}")
    with open(output, "w") as stream:
        stream.write("\n".join([f"pair\t{header}"] + rows) + "\n")
    with open(log, "w") as stream:
        stream.write(f"{output}: {len(rows)} pairs\n")


PAGE_FILES = [
    "alignment.svg",
    "summary.tsv",
    "alignment.paf",
    "cigar_polished.txt",
    "large_indels.bed",
    "identity.bed",
    "alignment.bam",
    "corvane.log",
]


def write_index_page(input, params, output, log):
    """results/index.html, beside the pairs' folders: per pair its summary numbers, its figure
    and links to its files."""
    pairs = {pair["pair"]: pair for pair in params.pairs}
    names = [pair["pair"] for pair in params.pairs]
    output, log = output[0], log[0]
    results_dir = os.path.dirname(output)
    parts = [
        "<!DOCTYPE html>",
        '<html><head><meta charset="utf-8"><title>corvane alignments</title>',
        "<style>body{font-family:sans-serif} table{border-collapse:collapse}"
        " td,th{border:1px solid #ccc;padding:2px 6px} img{max-width:900px}</style>",
        "</head><body>",
        f"<h1>corvane alignments: {len(names)} pairs</h1>",
        '<p>The combined table: <a href="summary.tsv">summary.tsv</a>.</p>',
    ]
    for name in names:
        pair = pairs[name]
        folder = urllib.parse.quote(name)
        header, row = read_summary(os.path.join(results_dir, name, "summary.tsv"))
        cells = dict(zip(header.split("\t"), row.split("\t")))
        e = html.escape
        parts.append(f'<h2 id="{e(name)}">{e(name)}</h2>')
        first = e(pair["first"]) + (f" ({e(pair['first_region'])})" if pair["first_region"] else "")
        second = e(pair["second"]) + (f" ({e(pair['second_region'])})" if pair["second_region"] else "")
        parts.append(f"<p>first: {first}<br>second: {second}, strand {e(pair['strand'])}</p>")
        shown = ["first_length", "second_length", "blast_identity", "gap_compressed_identity", "long_indels"]
        parts.append(
            "<table><tr>"
            + "".join(f"<th>{e(key)}</th>" for key in shown)
            + "</tr><tr>"
            + "".join(f"<td>{e(cells.get(key, ''))}</td>" for key in shown)
            + "</tr></table>"
        )
        links = [
            f'<a href="{folder}/{file}">{file}</a>'
            for file in PAGE_FILES
            if os.path.exists(os.path.join(results_dir, name, file))
        ]
        parts.append(f"<p>files: {' | '.join(links)}</p>")
        parts.append(f'<p><img src="{folder}/alignment.svg" alt="dot plot of {e(name)}"></p>')
    parts.append("</body></html>")
    with open(output, "w") as stream:
        stream.write("\n".join(parts) + "\n")
    with open(log, "w") as stream:
        stream.write(f"{output}: {len(names)} pairs\n")
