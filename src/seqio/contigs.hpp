// Sequence records: as read (name and text) and as kept (name and packed Sequence).
#pragma once

#include <string>
#include <utility>

#include "seqio/sequence.hpp"

class Contig;

/// A record as text, straight from the input file.
class StringContig {
 public:
  /// When set, makeContig collapses runs of equal characters first.
  static inline bool needs_compressing = false;

  StringContig() = default;
  StringContig(std::string id, std::string seq) : id(std::move(id)), seq(std::move(seq)) {}

  bool isNull() const { return id.empty() && seq.empty(); }
  size_t size() const { return seq.size(); }

  /// Collapses every run of equal characters of `seq` to one.
  void compress();
  /// The record with its text packed; throws UserError when the text cannot be packed.
  Contig makeContig();

  std::string id;
  std::string seq;
};

/// A name and a packed sequence; `T` is the concrete record type.
template <class T>
class NamedSequence {
 public:
  NamedSequence(Sequence seq, std::string id) : id(std::move(id)), seq(std::move(seq)) {}

  std::string str() const { return seq.str(); }

  std::string id;
  Sequence seq;
};

class Contig : public NamedSequence<Contig> {
 public:
  Contig(Sequence seq, std::string id) : NamedSequence<Contig>(std::move(seq), std::move(id)) {}
};
