// Replacing many substrings at once: every occurrence of any of a set of forms is replaced by
// one marker, scanning the text from the left; at each position the longest form that
// matches there wins, and the scan continues after it, so replacements never overlap. The
// cost grows with the length of the text, not with the number of forms or their shapes:
// results hide thousands of secret forms in bodies of several MiB.
//
// Thread-safety: immutable once built; Replace may run on any number of threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::httprunner {

class Replacer {
 public:
  Replacer();
  // Empty forms are dropped and duplicates removed.
  explicit Replacer(std::vector<std::string> forms);

  // The forms in the order they are tried at one position: longest first, equal lengths in
  // byte order.
  const std::vector<std::string>& forms() const { return forms_; }
  bool empty() const { return forms_.empty(); }

  // Writes the text with every match replaced by the marker to `out` and reports whether
  // anything was replaced.
  bool Replace(std::string_view text, std::string_view marker, std::string& out) const;
  std::string Replace(std::string_view text, std::string_view marker) const;
  // Whether any form occurs in the text.
  bool Contains(std::string_view text) const;
  // The first position in [from, until) where a form may start, or npos: every position
  // where one does start passes, and a few where none does.
  size_t NextCandidate(std::string_view text, size_t from, size_t until = std::string_view::npos) const;

 private:
  uint32_t Next(uint32_t node, unsigned char byte) const;
  // Next without the complete rows, for building them.
  uint32_t SparseNext(uint32_t node, unsigned char byte) const;
  uint32_t Child(uint32_t node, unsigned char byte) const;

  // Whether the filter lets a form start at `at` (gramLength_ bytes can be read there).
  bool GramMayStart(const unsigned char* at) const {
    uint32_t word = 0;
    std::memcpy(&word, at, gramLength_);
    const uint32_t hash = GramHash(word);
    return (gramBits_[hash / 64] >> (hash % 64) & 1) != 0;
  }
  static uint32_t GramHash(uint32_t word) { return (word * 2654435761u) >> (32 - kGramBits); }
  static constexpr unsigned kGramBits = 16;

  std::vector<std::string> forms_;
  size_t longestForm_ = 0;
  // The filter: the first bytes of the forms, and a bit per hash of their first gramLength_
  // bytes (as many as the shortest form has, at most 4).
  size_t gramLength_ = 0;
  std::array<bool, 256> firstByte_{};
  int onlyFirstByte_ = -1;  // the first byte of every form, when they share one
  // The first bytes of the forms when there are a few of them (a secret and the header value
  // that carries it: "abc…" and "Bearer abc…"), else empty.
  std::vector<unsigned char> fewFirstBytes_;
  // Another byte that every form has at the same offset (within the first gramLength_
  // bytes), when they share one besides the first: offset 0 when none.
  size_t pairOffset_ = 0;
  unsigned char pairByte_ = 0;
  std::vector<uint64_t> gramBits_;
  // An Aho-Corasick automaton over the reversed forms. Node 0 is the root; the children of
  // node n are edgeByte_/edgeTarget_[edgeBegin_[n], edgeBegin_[n + 1]), sorted by byte.
  std::vector<uint32_t> edgeBegin_;
  std::vector<unsigned char> edgeByte_;
  std::vector<uint32_t> edgeTarget_;
  std::vector<uint32_t> fail_;
  // Length of the longest reversed form that ends the node's string, 0 when none does.
  std::vector<uint32_t> longestMatch_;
  std::array<uint32_t, 256> rootNext_{};  // 0 (the root) where the root has no child
  // Complete transitions (failure links already followed) of the shallowest nodes, where a
  // scan of ordinary text spends nearly all its time: 256 steps per row, rows in
  // breadth-first order. denseRow_[node] is the node's row, or kNoRow. A step names the
  // next node and that node's row, so that the scan needs one memory access per byte.
  static constexpr uint32_t kNoRow = UINT32_MAX;
  struct Step {
    uint32_t node;
    uint32_t row;
  };
  std::vector<uint32_t> denseRow_;
  std::vector<Step> dense_;

  // One byte of the backward scan.
  Step Advance(Step state, unsigned char byte) const;
};

}  // namespace corvane::httprunner
