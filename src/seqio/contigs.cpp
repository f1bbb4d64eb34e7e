/*
 * Packs a text record, first collapsing its runs in place when asked.
 */
#include "seqio/contigs.hpp"

#include <algorithm>

void StringContig::compress() {
  seq.erase(std::unique(seq.begin(), seq.end()), seq.end());
}

Contig StringContig::makeContig() {
  if (needs_compressing) compress();
  return Contig(Sequence(seq), id);
}
