#include "httprunner/replacer.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane::httprunner {

// How the replacement stays linear. "The longest form starting here" is what the scan needs
// at each position, and a forward automaton cannot tell it without reading on and then going
// back (a form may be the start of a longer one that fails much later), while walking a trie
// of the forms from every position costs the length of the longest form at every position of
// a hostile text ("aaaa…" against a secret "aaa…ab"). An Aho-Corasick automaton over the
// reversed forms, run from right to left, gives at every position the longest form starting
// there in constant amortised time per byte. The text is handled in blocks of at least the
// longest form's length: a block is first scanned backwards (reading on by at most one form
// length past its end, so a form that starts inside the block is seen whole), then its
// matches are applied from the left. Each byte is read at most three times, and the memory
// beyond the output stays within one block's worth of match positions.

namespace {
constexpr size_t kMinBlock = size_t{1} << 16;
// Complete transition rows go to the nodes at most this deep, and to at most this many of
// them (512 KiB), whatever the number of forms. Deeper nodes mostly have a single child.
constexpr size_t kDenseDepth = 2;
constexpr size_t kMaxDenseRows = 256;
// Contains runs the automaton over a stretch of at least this many bytes after a position
// that passed the filter.
constexpr size_t kMinContainsBlock = 1024;
}  // namespace

Replacer::Replacer() : Replacer(std::vector<std::string>()) {}

Replacer::Replacer(std::vector<std::string> forms) {
  forms.erase(std::remove_if(forms.begin(), forms.end(), [](const std::string& f) { return f.empty(); }), forms.end());
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  forms_ = std::move(forms);
  longestForm_ = forms_.empty() ? 0 : forms_.front().size();

  gramLength_ = forms_.empty() ? 0 : std::min<size_t>(forms_.back().size(), 4);
  if (!forms_.empty()) gramBits_.assign((size_t{1} << kGramBits) / 64, 0);
  for (const std::string& form : forms_) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(form.data());
    firstByte_[bytes[0]] = true;
    uint32_t word = 0;
    std::memcpy(&word, bytes, gramLength_);
    const uint32_t hash = GramHash(word);
    gramBits_[hash / 64] |= uint64_t{1} << (hash % 64);
  }
  std::vector<unsigned char> firstBytes;
  for (unsigned byte = 0; byte < 256; ++byte) {
    if (firstByte_[byte]) firstBytes.push_back(static_cast<unsigned char>(byte));
  }
  constexpr size_t kFewFirstBytes = 4;  // what the sixteen-wide filter compares with
  if (firstBytes.size() <= kFewFirstBytes) fewFirstBytes_ = firstBytes;
  if (firstBytes.size() == 1) {
    onlyFirstByte_ = firstBytes.front();
    for (size_t offset = gramLength_; offset-- > 1 && pairOffset_ == 0;) {
      const bool shared = std::all_of(forms_.begin(), forms_.end(),
                                      [&](const std::string& form) { return form[offset] == forms_[0][offset]; });
      if (shared) {
        pairOffset_ = offset;
        pairByte_ = static_cast<unsigned char>(forms_[0][offset]);
      }
    }
  }

  std::vector<std::string> reversed;
  reversed.reserve(forms_.size());
  for (const std::string& form : forms_) reversed.emplace_back(form.rbegin(), form.rend());
  std::sort(reversed.begin(), reversed.end());

  // The trie, built by inserting the reversed forms in sorted order: each one shares the
  // path of its common prefix with the one before, and every node's children come into
  // being in increasing byte order. Node ids are uint32_t: the forms are bounded far below
  // 4 GiB by the limits on variables and secrets.
  std::vector<uint32_t> parent{0};
  std::vector<unsigned char> byteOf{0};
  longestMatch_.assign(1, 0);
  std::vector<uint32_t> path{0};  // path[k]: the node after k bytes of the previous form
  std::string_view previous;
  for (const std::string& form : reversed) {
    size_t common = 0;
    while (common < previous.size() && common < form.size() && previous[common] == form[common]) ++common;
    path.resize(common + 1);
    for (size_t k = common; k < form.size(); ++k) {
      const auto id = static_cast<uint32_t>(parent.size());
      parent.push_back(path.back());
      byteOf.push_back(static_cast<unsigned char>(form[k]));
      longestMatch_.push_back(0);
      path.push_back(id);
    }
    longestMatch_[path.back()] = static_cast<uint32_t>(form.size());
    previous = form;
  }

  // Children grouped by parent, keeping creation (= byte) order.
  const size_t nodes = parent.size();
  edgeBegin_.assign(nodes + 1, 0);
  for (size_t id = 1; id < nodes; ++id) ++edgeBegin_[parent[id] + 1];
  std::partial_sum(edgeBegin_.begin(), edgeBegin_.end(), edgeBegin_.begin());
  edgeByte_.resize(nodes - 1);
  edgeTarget_.resize(nodes - 1);
  std::vector<uint32_t> nextSlot(edgeBegin_.begin(), edgeBegin_.end() - 1);
  for (size_t id = 1; id < nodes; ++id) {
    const uint32_t slot = nextSlot[parent[id]]++;
    edgeByte_[slot] = byteOf[id];
    edgeTarget_[slot] = static_cast<uint32_t>(id);
  }
  for (uint32_t e = edgeBegin_[0]; e < edgeBegin_[1]; ++e) rootNext_[edgeByte_[e]] = edgeTarget_[e];

  // Failure links in breadth-first order, so that a node's link and its longest match are
  // known before its children's.
  fail_.assign(nodes, 0);
  std::vector<uint32_t> queue;
  queue.reserve(nodes);
  size_t shallow = 1;  // the root and the nodes of depth up to kDenseDepth, a prefix of the queue
  for (uint32_t e = edgeBegin_[0]; e < edgeBegin_[1]; ++e) queue.push_back(edgeTarget_[e]);
  std::vector<uint32_t> depth(nodes, 1);
  for (size_t head = 0; head < queue.size(); ++head) {
    const uint32_t node = queue[head];
    if (depth[node] <= kDenseDepth) ++shallow;
    for (uint32_t e = edgeBegin_[node]; e < edgeBegin_[node + 1]; ++e) {
      const uint32_t child = edgeTarget_[e];
      fail_[child] = SparseNext(fail_[node], edgeByte_[e]);
      if (longestMatch_[child] == 0) longestMatch_[child] = longestMatch_[fail_[child]];
      depth[child] = depth[node] + 1;
      queue.push_back(child);
    }
  }

  // The root and the breadth-first queue's first nodes get complete rows. A node's failure
  // link is shallower, so it comes earlier in that order and its row is already complete.
  denseRow_.assign(nodes, kNoRow);
  const size_t rows = std::min(shallow, kMaxDenseRows);
  for (size_t row = 0; row < rows; ++row) denseRow_[row == 0 ? 0 : queue[row - 1]] = static_cast<uint32_t>(row);
  dense_.resize(rows * 256);
  for (size_t row = 0; row < rows; ++row) {
    const uint32_t node = row == 0 ? 0 : queue[row - 1];
    for (unsigned byte = 0; byte < 256; ++byte) {
      const uint32_t child = Child(node, static_cast<unsigned char>(byte));
      const uint32_t next = child != 0 || node == 0 ? child : dense_[denseRow_[fail_[node]] * 256 + byte].node;
      dense_[row * 256 + byte] = {next, denseRow_[next]};
    }
  }
}

uint32_t Replacer::Child(uint32_t node, unsigned char byte) const {
  if (node == 0) return rootNext_[byte];
  const auto first = edgeByte_.begin() + edgeBegin_[node];
  const auto last = edgeByte_.begin() + edgeBegin_[node + 1];
  const auto it = std::lower_bound(first, last, byte);
  return it != last && *it == byte ? edgeTarget_[static_cast<size_t>(it - edgeByte_.begin())] : 0;
}

uint32_t Replacer::SparseNext(uint32_t node, unsigned char byte) const {
  while (true) {
    if (const uint32_t child = Child(node, byte); child != 0) return child;
    if (node == 0) return 0;
    node = fail_[node];
  }
}

uint32_t Replacer::Next(uint32_t node, unsigned char byte) const {
  // The root has a row, so following failure links always ends in one.
  while (true) {
    if (const uint32_t row = denseRow_[node]; row != kNoRow) return dense_[row * 256 + byte].node;
    if (const uint32_t child = Child(node, byte); child != 0) return child;
    node = fail_[node];
  }
}

Replacer::Step Replacer::Advance(Step state, unsigned char byte) const {
  if (state.row != kNoRow) return dense_[state.row * 256 + byte];
  const uint32_t node = Next(state.node, byte);
  return {node, denseRow_[node]};
}

size_t Replacer::NextCandidate(std::string_view text, size_t from, size_t until) const {
  if (forms_.empty() || text.size() < forms_.back().size() || until == 0) return std::string_view::npos;
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t last = std::min(text.size() - forms_.back().size(), until - 1);  // no form fits after it
  if (pairOffset_ != 0) {
#if defined(__SSE2__)
    // Sixteen positions at a time: those with the shared first byte and, pairOffset_ bytes
    // on, the other shared byte.
    const __m128i first16 = _mm_set1_epi8(static_cast<char>(onlyFirstByte_));
    const __m128i pair16 = _mm_set1_epi8(static_cast<char>(pairByte_));
    for (; from + 16 + pairOffset_ <= text.size() && from + 16 <= last + 1; from += 16) {
      const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
      const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from + pairOffset_));
      auto hits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(head, first16), _mm_cmpeq_epi8(ahead, pair16))));
      for (; hits != 0; hits &= hits - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctz(hits));
        if (GramMayStart(s + at)) return at;
      }
    }
#endif
    // The same eight at a time, for what is left.
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
    const auto zeroBytes = [](uint64_t v) { return ~(((v & kLow7) + kLow7) | v | kLow7); };
    const uint64_t first = kOnes * static_cast<unsigned char>(onlyFirstByte_);
    const uint64_t pair = kOnes * pairByte_;
    for (; from + 8 + pairOffset_ <= text.size() && from + 8 <= last + 1; from += 8) {
      uint64_t head;
      uint64_t ahead;
      std::memcpy(&head, s + from, 8);
      std::memcpy(&ahead, s + from + pairOffset_, 8);
      for (uint64_t hits = zeroBytes(head ^ first) & zeroBytes(ahead ^ pair); hits != 0; hits &= hits - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctzll(hits)) / 8;
        if (GramMayStart(s + at)) return at;
      }
    }
  }
  if (onlyFirstByte_ >= 0) {
    while (from <= last) {
      const void* hit = std::memchr(s + from, onlyFirstByte_, last - from + 1);
      if (hit == nullptr) break;
      const size_t at = static_cast<size_t>(static_cast<const unsigned char*>(hit) - s);
      if (GramMayStart(s + at)) return at;
      from = at + 1;
    }
    return std::string_view::npos;
  }
#if defined(__SSE2__)
  if (!fewFirstBytes_.empty()) {
    // Sixteen positions at a time: those with one of the few first bytes.
    // Four comparisons whatever their number: the unused ones repeat the first byte.
    const auto firstByte = [&](size_t k) {
      return _mm_set1_epi8(static_cast<char>(fewFirstBytes_[k < fewFirstBytes_.size() ? k : 0]));
    };
    const __m128i first0 = firstByte(0), first1 = firstByte(1), first2 = firstByte(2), first3 = firstByte(3);
    for (; from + 16 <= last + 1; from += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
      const __m128i any = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, first0), _mm_cmpeq_epi8(block, first1)),
                                       _mm_or_si128(_mm_cmpeq_epi8(block, first2), _mm_cmpeq_epi8(block, first3)));
      for (auto hits = static_cast<unsigned>(_mm_movemask_epi8(any)); hits != 0; hits &= hits - 1) {
        const size_t at = from + static_cast<size_t>(__builtin_ctz(hits));
        if (GramMayStart(s + at)) return at;
      }
    }
  }
#endif
  for (size_t at = from; at <= last; ++at) {
    if (firstByte_[s[at]] && GramMayStart(s + at)) return at;
  }
  return std::string_view::npos;
}

bool Replacer::Replace(std::string_view text, std::string_view marker, std::string& out) const {
  out.clear();
  if (forms_.empty() || text.size() < forms_.back().size()) {
    out.assign(text);
    return false;
  }
  const size_t size = text.size();
  const size_t block = std::max(longestForm_, kMinBlock);
  std::vector<std::pair<uint32_t, uint32_t>> matches;  // (offset in block, length), right to left
  size_t copied = 0;                                   // text before this is written out; no match may start before it
  bool replaced = false;
  size_t candidate = NextCandidate(text, 0);
  for (size_t blockBegin = 0; blockBegin < size && candidate != std::string_view::npos; blockBegin += block) {
    const size_t blockEnd = std::min(size, blockBegin + block);
    if (blockEnd <= copied) continue;
    const size_t scanEnd = std::min(size, blockEnd - 1 + longestForm_);
    const size_t lowest = std::max(blockBegin, copied);
    if (candidate < lowest) candidate = NextCandidate(text, lowest);
    if (candidate >= blockEnd) continue;  // no form starts in this block (npos is past every block)
    matches.clear();
    Step state{0, 0};  // the root, whose row is 0
    for (size_t i = scanEnd; i-- > lowest;) {
      state = Advance(state, static_cast<unsigned char>(text[i]));
      if (const uint32_t length = longestMatch_[state.node]; length != 0 && i < blockEnd) {
        matches.emplace_back(static_cast<uint32_t>(i - blockBegin), length);
      }
    }
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
      const size_t start = blockBegin + it->first;
      if (start < copied) continue;
      out.append(text, copied, start - copied);
      out.append(marker);
      copied = start + it->second;
      replaced = true;
    }
  }
  out.append(text, copied);
  return replaced;
}

bool Replacer::Contains(std::string_view text) const {
  // The automaton reads the stretch after each position that passed the filter, backwards
  // from one form length past its end, so that every form starting in it is seen whole.
  const size_t block = std::max(longestForm_, kMinContainsBlock);
  for (size_t begin = NextCandidate(text, 0); begin != std::string_view::npos;) {
    const size_t end = std::min(text.size(), begin + block);
    Step state{0, 0};
    for (size_t i = std::min(text.size(), end - 1 + longestForm_); i-- > begin;) {
      state = Advance(state, static_cast<unsigned char>(text[i]));
      if (i < end && longestMatch_[state.node] != 0) return true;
    }
    begin = end < text.size() ? NextCandidate(text, end) : std::string_view::npos;
  }
  return false;
}

std::string Replacer::Replace(std::string_view text, std::string_view marker) const {
  std::string out;
  Replace(text, marker, out);
  return out;
}

}  // namespace corvane::httprunner
