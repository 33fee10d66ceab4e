#include "src/platform/capture.h"

#include <locale.h>
#include <stdio.h>
#include <unistd.h>
#include <velt/test.h>
#include <velt/thread.h>
#include <wchar.h>

#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/capture_inheritance.h"

namespace {

using velt::platform::CaptureBuffer;
using velt::platform::CaptureHandle;
using velt::platform::set_output_capture;

// Gives the calling thread `buffer` as its capture until the end of the scope, then puts back
// the one it had (the running test's), even when an assertion fails inside.
struct ScopedCapture {
  explicit ScopedCapture(CaptureHandle buffer)
      : previous(
            (velt::platform::install_output_capture(), set_output_capture(std::move(buffer)))) {}
  ~ScopedCapture() { set_output_capture(std::move(previous)); }
  CaptureHandle previous;
};

using velt::testing::ScopedInheritance;

template <class F>
std::string captured(F&& print) {
  auto buffer = std::make_shared<CaptureBuffer>();
  {
    ScopedCapture scope(buffer);
    print();
  }
  return buffer->contents();
}

}  // namespace

VELT_TEST(capture::streams_in_order) {
  const struct {
    const char* name;
    void (*print)();
    std::string want;
  } cases[] = {
      {"cout", [] { std::cout << "n=" << 42 << ' ' << 1.5 << std::endl; }, "n=42 1.5\n"},
      {"cerr and clog",
       [] {
         std::cerr << "e";
         std::clog << "l";
       },
       "el"},
      {"printf", [] { printf("%s-%d\n", "p", 7); }, "p-7\n"},
      {"puts and putchar",
       [] {
         puts("line");
         putchar('c');
       },
       "line\nc"},
      {"stderr",
       [] {
         fputs("f", stderr);
         fprintf(stderr, "%c", 'g');
       },
       "fg"},
      {"fwrite with a NUL", [] { fwrite("a\0b", 1, 3, stdout); }, std::string("a\0b", 3)},
      // Past the sizes the C calls format or copy on the stack.
      {"a long puts", [] { puts(std::string(300, 'x').c_str()); }, std::string(300, 'x') + "\n"},
      {"a long printf", [] { printf("%0700d|%s", 7, "end"); }, std::string(699, '0') + "7|end"},
      // No stream may hold bytes back: the interleaving survives exactly.
      {"mixed",
       [] {
         printf("1");
         std::cout << "2";
         fputs("3", stderr);
         std::cerr << '4';
         puts("5");
         std::cout.write("6", 1);
       },
       "12345\n6"},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(captured(c.print), c.want, "case {}", c.name);
  }
}

VELT_TEST(capture::megabytes_are_kept_whole) {
  std::string chunk;
  for (int i = 0; i < 4096; ++i) chunk += static_cast<char>('a' + i % 26);
  const int rounds = 512;  // 2 MiB through each of the two paths
  const std::string got = captured([&] {
    for (int i = 0; i < rounds; ++i) {
      fwrite(chunk.data(), 1, chunk.size(), stdout);
      std::cout << chunk;
    }
  });
  VELT_ASSERT_EQ(got.size(), chunk.size() * rounds * 2);
  for (std::size_t at = 0; at < got.size(); at += chunk.size()) {
    if (got.compare(at, chunk.size(), chunk) != 0) VELT_PANIC("chunk at byte {} differs", at);
  }
}

VELT_TEST(capture::threads_started_by_a_test_share_its_buffer) {
  ScopedInheritance inherit(true);
  auto buffer = std::make_shared<CaptureBuffer>();
  {
    ScopedCapture scope(buffer);
    printf("before ");
    velt::test::thread helper([] {
      printf("helper ");
      velt::test::thread nested([] { std::cout << "nested "; });
      nested.join();
    });
    helper.join();
    printf("after");
  }
  VELT_ASSERT_EQ(buffer->contents(), "before helper nested after");
}

// Once its test was reported, the buffer takes nothing more: a thread that outlived the test
// prints elsewhere, neither into output nobody reads nor into the next test's.
VELT_TEST(capture::a_closed_buffer_takes_nothing_more) {
  CaptureBuffer buffer;
  VELT_ASSERT(buffer.append("kept", 4));
  buffer.close();
  VELT_ASSERT(!buffer.append(" refused", 8));
  VELT_ASSERT_EQ(buffer.take(), "kept");
  VELT_ASSERT(!buffer.append("still refused", 13));
  VELT_ASSERT_EQ(buffer.contents(), "");
}

VELT_TEST(capture::threads_without_inheritance_print_elsewhere) {
  ScopedInheritance inherit(false);
  auto buffer = std::make_shared<CaptureBuffer>();
  auto elsewhere = std::make_shared<CaptureBuffer>();
  {
    ScopedCapture scope(buffer);
    velt::test::thread helper([&] {
      // The helper must start with no capture; it picks its own so nothing reaches the console.
      VELT_ASSERT(velt::platform::current_output_capture() == nullptr);
      ScopedCapture own(elsewhere);
      printf("helper");
    });
    helper.join();
  }
  VELT_ASSERT_EQ(buffer->contents(), "");
  VELT_ASSERT_EQ(elsewhere->contents(), "helper");
}

// Threads printing at once each keep their own bytes, none lost or strayed.
VELT_TEST(capture::concurrent_captures_stay_apart) {
  constexpr int THREADS = 8;
  constexpr int LINES = 2000;
  velt::platform::install_output_capture();
  std::shared_ptr<CaptureBuffer> buffers[THREADS];
  std::thread threads[THREADS];
  for (int t = 0; t < THREADS; ++t) {
    buffers[t] = std::make_shared<CaptureBuffer>();
    threads[t] = std::thread([t, buffer = buffers[t]] {
      set_output_capture(buffer);
      for (int i = 0; i < LINES; ++i) {
        if (i % 2 == 0) {
          printf("%d\n", t);
        } else {
          std::cerr << t << '\n';
        }
      }
      set_output_capture(nullptr);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < THREADS; ++t) {
    std::string want;
    for (int i = 0; i < LINES; ++i) want += std::to_string(t) + "\n";
    VELT_ASSERT(buffers[t]->contents() == want, "thread {}", t);
  }
}

// Past its head, a buffer keeps only the tail of what it is given, and says how much it left
// out between them, however the output arrives: in small pieces or in one large one.
VELT_TEST(platform::capture::bounded_keeps_head_and_tail) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string want;
  } cases[] = {
      {"under the limits", {"abc", "de"}, "abcde"},
      {"head exactly full", {"0123", "45678"}, "012345678"},
      {"one byte over", {"0123456789"}, "0123\n[1 bytes of captured output left out]\n56789"},
      {"small pieces",
       {"0123", "ab", "cd", "ef", "gh", "ij", "kl"},
       "0123\n[7 bytes of captured output left out]\nhijkl"},
      {"head ends a line",
       {"012\n", "abcdefgh", "XYZ"},
       "012\n[6 bytes of captured output left out]\nghXYZ"},
      {"one huge piece",
       {std::string(100, 'x') + "tail!"},
       "xxxx\n[96 bytes of captured output left out]\ntail!"},
  };
  for (const auto& c : cases) {
    CaptureBuffer buffer(4, 5);
    for (const std::string& p : c.pieces) buffer.append(p.data(), p.size());
    VELT_ASSERT_EQ(buffer.contents(), c.want, "case {}", c.name);
  }
}

// The abort path writes the same text, and returns at once when the buffer is held by the
// thread that aborts.
VELT_TEST(platform::capture::written_for_abort) {
  int fds[2];
  VELT_ASSERT_EQ(::pipe(fds), 0);
  CaptureBuffer buffer(4, 5);
  const std::string text = "0123" + std::string(20, '-') + "tail!";
  buffer.append(text.data(), text.size());
  buffer.write_for_abort(fds[1]);
  ::close(fds[1]);
  std::string got;
  char chunk[256];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) got.append(chunk, n);
  ::close(fds[0]);
  VELT_ASSERT_EQ(got, buffer.contents());
}

// Wide text reaches the capture as the calling thread's locale converts it, however long, in
// order with narrow text; a character the locale cannot write fails the call after the text
// before it.
VELT_TEST(capture::wide_text_is_converted) {
  const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  VELT_ASSERT(utf8 != nullptr);
  const locale_t before = ::uselocale(utf8);
  std::wstring long_text;
  std::string long_bytes;
  for (int i = 0; i < 1000; ++i) {
    long_text += L"\u00e9\u20ac";  // two bytes, then three, so pieces end mid-character
    long_bytes += "\xc3\xa9\xe2\x82\xac";
  }
  int printed = 0;
  int printed_long = 0;
  const std::string got = captured([&] {
    std::puts("narrow");
    std::putwchar(L'\u03b1');
    std::wcout << L" wcout " << long_text << std::endl;
    printed = std::fwprintf(stderr, L"%ls %d\n", L"\u2713", 7);
    printed_long = std::wprintf(L"%ls|\n", long_text.c_str());
  });
  ::uselocale(before);
  ::freelocale(utf8);
  VELT_ASSERT_EQ(printed, 4);
  VELT_ASSERT_EQ(printed_long, 2002);
  VELT_ASSERT_EQ(
      got, "narrow\n\xce\xb1 wcout " + long_bytes + "\n\xe2\x9c\x93 7\n" + long_bytes + "|\n");

  int failed = 0;
  const std::string ascii = captured([&] {
    failed = std::fputws(L"ab\u00e9cd", stdout);
    velt::platform::write_output(STDOUT_FILENO, "|").ok();
  });
  VELT_ASSERT_EQ(failed, -1);
  VELT_ASSERT_EQ(ascii, "ab|");
}
