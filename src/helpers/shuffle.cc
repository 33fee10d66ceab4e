// Reproducible shuffling of the test order from a 64-bit seed.
#include "src/helpers/shuffle.h"

#include <bit>
#include <string>

#include "src/platform/panic.h"
#include "src/platform/process.h"

namespace velt {
namespace {

// The key-independent constants ("somepseudorandomlygeneratedbytes").
constexpr std::uint64_t INIT0 = 0x736f6d6570736575;
constexpr std::uint64_t INIT1 = 0x646f72616e646f6d;
constexpr std::uint64_t INIT2 = 0x6c7967656e657261;
constexpr std::uint64_t INIT3 = 0x7465646279746573;

// TestName's alternatives in declaration order; an aligned name also hashes its padding.
constexpr std::size_t ALIGNED_NAME_INDEX = 2;

// One SipHash round over the four 64-bit lanes. SipHasher13 applies one round per 8-byte block and
// three more at the end.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// Hashes the whole list in its current order: its size, then, for each test, the name's
// alternative index, its text, a terminator and, for aligned names, the padding. The same seed
// therefore produces different permutations for lists that differ in any of these.
std::uint64_t hash_names(const std::vector<std::pair<TestId, TestDescAndFn>>& tests) {
  SipHasher13 h;
  h.write_u64(tests.size());
  for (const auto& [id, test] : tests) {
    const TestName& name = test.desc.name;
    h.write_u64(name.index());
    h.write(name.as_slice());
    h.write("\xff");  // ends the text, so "ab","c" and "a","bc" hash apart
    if (name.index() == ALIGNED_NAME_INDEX) h.write_u64(static_cast<std::uint64_t>(name.padding()));
  }
  return h.finish();
}

}  // namespace

// Each key word is mixed into two lanes with the fixed initial constants.
SipHasher13::SipHasher13(std::uint64_t k0, std::uint64_t k1)
    : v0(k0 ^ INIT0), v1(k1 ^ INIT1), v2(k0 ^ INIT2), v3(k1 ^ INIT3) {}

void SipHasher13::write(std::string_view bytes) {
  length += bytes.size();
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Bytes are gathered little-endian, with the k-th byte of a block at bits 8k. Each full 8-byte
    // block is compressed immediately, so `tail` holds only the 0–7 bytes left over.
    tail |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i++])) << (8 * tail_len);
    if (++tail_len == 8) {
      v3 ^= tail;
      sip_round(v0, v1, v2, v3);
      v0 ^= tail;
      tail = 0;
      tail_len = 0;
    }
  }
}

void SipHasher13::write_u64(std::uint64_t v) {
  char bytes[8];
  for (char& b : bytes) {
    b = static_cast<char>(v & 0xff);
    v >>= 8;
  }
  write(std::string_view(bytes, sizeof bytes));
}

// Works on copies of the lanes, so the hasher keeps its state after finishing. The last block is
// the low byte of the total length in the top byte, with the leftover tail bytes below it. For
// example, after 3 bytes it is 0x03 << 56 | tail.
std::uint64_t SipHasher13::finish() const {
  std::uint64_t a = v0, b = v1, c = v2, d = v3;
  std::uint64_t last = (length & 0xff) << 56 | tail;
  d ^= last;
  sip_round(a, b, c, d);
  a ^= last;
  c ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(a, b, c, d);
  return a ^ b ^ c ^ d;
}

// An explicit seed is returned even when shuffling is not requested. Otherwise shuffling draws its
// seed from the wall clock, and no shuffle gives no seed.
std::optional<std::uint64_t> get_shuffle_seed(const TestOpts& opts) {
  if (opts.shuffle_seed) return opts.shuffle_seed;
  if (!opts.shuffle) return std::nullopt;
  auto nanos = platform::wall_clock_nanos();
  if (!nanos)
    platform::raise_panic(
        "Failed to get system time: the system clock reads before the Unix epoch");
  return static_cast<std::uint64_t>(*nanos);  // keeps the low 64 bits
}

// A Fisher–Yates shuffle from the front. Each step's state is the hash of the previous state and
// the list hash, and it picks j in [i, n). For n = 3 and i = 0, state % 3 chooses any of the three
// positions; at i = n - 1 the modulus is 1, so j = i. An empty list never reaches the modulo.
void shuffle_tests(std::uint64_t seed, std::vector<std::pair<TestId, TestDescAndFn>>& tests) {
  std::uint64_t list_hash = hash_names(tests);
  std::uint64_t state = seed;
  std::size_t n = tests.size();
  for (std::size_t i = 0; i < n; ++i) {
    SipHasher13 h;
    h.write_u64(state);
    h.write_u64(list_hash);
    state = h.finish();
    std::size_t j = i + static_cast<std::size_t>(state % (n - i));
    if (j != i) std::swap(tests[i], tests[j]);
  }
}

}  // namespace velt
