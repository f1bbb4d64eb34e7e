#!/usr/bin/env bash
# Writes the seed corpora in fuzz/corpus from the texts the unit tests read. Each
# reader seed is one byte choosing the encoding (see reader_input.hpp) and then the text;
# each command-line seed is the argument words separated by NUL bytes.
set -euo pipefail
cd "$(dirname "$0")"

fasta=(
  $'>a some description\nACGT\nAC\n>b\nTTTTTT\n'
  $'>a x\r\nACG\r\n\r\nTAC\r\n'
  $'>a\r\n\r\nACG\r\nTAC\r\n'
  $'>  r \n AC \t\nGT \n'
  $'>a\nACG\nTAC'
  $'>a\nAC\n>b\n'
  $'>a\nAC\n\n>b\nGT\n'
  $'>a\nAC\n\n\n>b\nGT\n'
  $'>chr1 note\nA\n>\nC\n'
  $'>chr1 note\nacgtAC\n>r2\nGgcC\n'
  $'>ok\nACGT\n>chr1\n'
  $'>r1 x\r\nAC\r\nGT\r\n>r2\r\nTT\r\n'
  $'>r\nACG\nTTA\nG\n'
  $'>r\nAC GT\n'
  $'>r\nAC\tGT\n'
  $'>r\nAC-GT\n'
  $'>r\nACGTR\n'
  $'>r\nNACG\nT\n'
  $'>r\nAC\xc3\xa9\n'
  $'>r\n\x80\x41\n'
  $'>r\n\x01\x02\x03\n'
  $'>first\nACGTACGGTCA\n'
  $'>x\nACGT\n>y\nACGT\n'
  $'>a\nACGTTGCAACGTTGCAACGTA\n'
  $'junk before\n>a\nACGT\n'
  $'>'
  ''
)
fastq=(
  $'@a desc\nACGT\n+\nIIII\n'
  $'@a\r\nAC\r\nGT\r\n+a\r\nII\r\nII\r\n'
  $'@b\nACGT\n+'
  $'@b\nACGT\n+\n@III\n@b2\nTT\n+\nII\n'
  $'@b\nACGT\n+\nIIIII\n'
  $'@b\nACGT\n+\nII\n'
  $'@r1\nACGT\n+\nII\nII\n@r2\nGG\n+r2\nI#\n'
  $'@r1\nAC\n+\n@I\n@r2\nGT\n+\n+I\n@r3\nA\n+\nI'
  $'@r1\nAC\nGT\n+\nIIII\n'
  $'@r\n-A\n+\nII\n'
  $'@'
)

# Seeds are rewritten in place; inputs kept there as regression cases stay.
mkdir -p corpus/sequences corpus/cl_parser

# seed <mode character> <file name> <text>: the mode byte, then the text.
seed() { printf '%s' "$1" >"corpus/sequences/$2" && printf '%s' "$3" >>"corpus/sequences/$2"; }
# gzip_seed <mode character> <file name> <text> <bytes to cut>: the mode byte, then the
# text gzip-compressed with its last bytes cut off.
gzip_seed() {
  local size
  size=$(printf '%s' "$3" | gzip -9n | wc -c)
  printf '%s' "$1" >"corpus/sequences/$2"
  printf '%s' "$3" | gzip -9n | head -c $((size - $4)) >>"corpus/sequences/$2"
}

# every_encoding <prefix> <plain mode> <text>...: each text in all four encodings, whose
# mode bytes follow the plain one in steps of two.
every_encoding() {
  local prefix=$1 mode=$2 i=0 n text
  shift 2
  for text in "$@"; do
    n=$(printf '%02d' "$i")
    seed "$mode" "${prefix}_plain_$n" "$text"
    seed $((mode + 2)) "${prefix}_gzip_$n" "$text"
    seed $((mode + 4)) "${prefix}_truncated_$n" "$text"
    gzip_seed $((mode + 6)) "${prefix}_raw_gzip_$n" "$text" 0
    i=$((i + 1))
  done
}
every_encoding fa 0 "${fasta[@]}"
every_encoding fq 1 "${fastq[@]}"
# A record followed by a zero-filled tail, as a file written during a crash ends.
printf '0>z\nACGTACGT\n\0\0\0\0\0\0\0\0' >corpus/sequences/fa_plain_zero_filled_tail
# Records longer than the 16384-byte buffer of wfa_compare's reader, whose lines cross it.
long_line=$(printf 'ACGTTGCA%.0s' $(seq 2100))
seed 0 fa_plain_long_line $'>long\n'"$long_line"$'\n>next\nACGT\n'
seed 1 fq_plain_long_line $'@long\n'"$long_line"$'\n+\n'"${long_line//?/I}"$'\n'
# Raw gzip data cut inside the trailer and inside the compressed blocks.
gzip_seed 6 fa_raw_gzip_cut_trailer "${fasta[0]}" 4
gzip_seed 6 fa_raw_gzip_cut_blocks "${fasta[0]}" 12
gzip_seed 7 fq_raw_gzip_cut_trailer "${fastq[0]}" 4

# Command lines of the corvane program tests, and the option table's corner cases.
cl_seeds=(
  "--first a.fa -s b.fa -o out"
  "--first a.fa --second b.fa --output-dir out --max_count 7 --debug --force_highfreq_search"
  "-f 7 --first a.fa -s b.fa -o out"
  "--first --second b.fa -o out"
  "--first a.fa -s b.fa -o out --max-count 10 stray"
  "--first=a.fa -s b.fa -o out"
  "--debug=1 x --first a.fa"
  "- -- -x -ofoo"
  "stray words --first a.fa -s b.fa -o out -f"
  "--max_count 2147483648 --first a.fa -s b.fa -o out"
  "--unknown"
)
for i in "${!cl_seeds[@]}"; do
  printf '%s' "${cl_seeds[$i]}" | tr ' ' '\0' >"corpus/cl_parser/$(printf 'words_%02d' "$i")"
done
# An empty value for --max_count and for an undeclared option.
printf -- '--first\0a.fa\0-s\0b.fa\0-o\0out\0--max_count\0' >corpus/cl_parser/empty_value
printf -- '--first\0a.fa\0--aaa\0\0-s\0b.fa\0-o\0out' >corpus/cl_parser/undeclared_empty
