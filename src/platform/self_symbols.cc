/*
 * Maps the running program's static symbol table and its string table from /proc/self/exe,
 * read-only, so that function_at can name the function whose code holds an address. open checks
 * the ELF header, then compares each program header with the ones the kernel reports for the
 * running image, and derives bias_ from where those headers sit in memory. It then takes the first
 * SHT_SYMTAB section and the string table it links to, and maps both. A mismatch or a missing
 * table gives an object that names nothing; only failures reported by the system come back as
 * errors. function_at scans every symbol in turn.
 */
#include "src/platform/self_symbols.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "src/platform/file.h"

namespace velt::platform {
namespace {

// Reads exactly `size` bytes at `offset`; false when the file is shorter or cannot be read
// (errno is then 0 for a short file).
bool read_at(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* to = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, to, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A short file leaves errno at 0, which open's unreadable lambda takes to mean "names
      // nothing" rather than an I/O error.
      if (n == 0) errno = 0;
      return false;
    }
    to += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// Closes the descriptor on every return from open; the mappings made from it stay valid after
// close.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

void SelfSymbols::unmap(Mapped& m) {
  if (m.pages != nullptr) ::munmap(m.pages, m.length);
  // Resetting to empty makes a second unmap of the same member do nothing, as the destructor may
  // follow a move assignment.
  m = Mapped{};
}

// The source is left with empty mappings so that its destructor unmaps nothing this object now
// owns.
SelfSymbols::SelfSymbols(SelfSymbols&& o) noexcept
    : symbols_(std::exchange(o.symbols_, Mapped{})),
      names_(std::exchange(o.names_, Mapped{})),
      bias_(o.bias_) {}

SelfSymbols& SelfSymbols::operator=(SelfSymbols&& o) noexcept {
  if (this != &o) {
    unmap(symbols_);
    unmap(names_);
    symbols_ = std::exchange(o.symbols_, Mapped{});
    names_ = std::exchange(o.names_, Mapped{});
    bias_ = o.bias_;
  }
  return *this;
}

SelfSymbols::~SelfSymbols() {
  unmap(symbols_);
  unmap(names_);
}

IoResult<SelfSymbols> SelfSymbols::open() {
  SelfSymbols self;
  Fd file;
  do {
    file.fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  } while (file.fd < 0 && errno == EINTR);
  file.fd = above_standard_streams(file.fd);
  if (file.fd < 0) return Err{last_os_error()};
  struct stat st;
  if (::fstat(file.fd, &st) != 0) return Err{last_os_error()};
  const auto file_size = static_cast<std::uint64_t>(st.st_size);

  // Every read below that fails for want of bytes means a file that is not what we take it
  // for: it names nothing. A failing read is an error.
  const auto unreadable = [](SelfSymbols& s) -> IoResult<SelfSymbols> {
    // errno 0 means too few bytes: the object is returned as it stands, with no tables mapped yet.
    if (errno != 0) return Err{last_os_error()};
    return std::move(s);
  };

  Elf64_Ehdr header;
  if (!read_at(file.fd, &header, sizeof header, 0)) return unreadable(self);
  // Only 64-bit ELF with the standard header entry sizes is read, since the loops below step by
  // sizeof(Elf64_Phdr) and sizeof(Elf64_Shdr).
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_shentsize != sizeof(Elf64_Shdr)) {
    return self;
  }

  // The file must be the image that runs: its program headers are the ones the kernel mapped.
  const auto* loaded = reinterpret_cast<const Elf64_Phdr*>(::getauxval(AT_PHDR));
  const unsigned long loaded_count = ::getauxval(AT_PHNUM);
  if (loaded == nullptr || loaded_count != header.e_phnum) return self;
  std::uintptr_t headers_at = 0;  // where the file's program headers are in its address space
  bool headers_found = false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr ph;
    if (!read_at(file.fd, &ph, sizeof ph, header.e_phoff + i * sizeof ph)) return unreadable(self);
    // Any byte differing from the loaded headers means this file is not the running image.
    if (std::memcmp(&ph, &loaded[i], sizeof ph) != 0) return self;
    if (ph.p_type == PT_LOAD && ph.p_offset <= header.e_phoff &&
        header.e_phoff < ph.p_offset + ph.p_filesz) {
      // Example: a PT_LOAD with p_offset 0 and p_vaddr 0 that holds headers at e_phoff 0x40 gives
      // headers_at 0x40; with AT_PHDR at 0x555555554040, bias_ becomes 0x555555554000.
      headers_at = ph.p_vaddr + (header.e_phoff - ph.p_offset);
      headers_found = true;
    }
  }
  if (!headers_found) return self;
  self.bias_ = reinterpret_cast<std::uintptr_t>(loaded) - headers_at;

  if (header.e_shoff == 0) return self;
  std::uint64_t section_count = header.e_shnum;
  if (section_count == 0) {  // too many to count here: the first section header holds the count
    Elf64_Shdr first;
    if (!read_at(file.fd, &first, sizeof first, header.e_shoff)) return unreadable(self);
    section_count = first.sh_size;
  }
  Elf64_Shdr table{};
  bool table_found = false;
  for (std::uint64_t i = 0; i < section_count && !table_found; ++i) {
    if (!read_at(file.fd, &table, sizeof table, header.e_shoff + i * sizeof table)) {
      return unreadable(self);
    }
    table_found = table.sh_type == SHT_SYMTAB;
  }
  // sh_link indexes the section header read next, so it must lie within the table.
  if (!table_found || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= section_count) {
    return self;
  }
  Elf64_Shdr strings;
  if (!read_at(file.fd, &strings, sizeof strings,
               header.e_shoff + table.sh_link * sizeof strings)) {
    return unreadable(self);
  }
  if (strings.sh_type != SHT_STRTAB) return self;

  const auto map = [&](const Elf64_Shdr& section, Mapped& out) -> IoResult<bool> {
    // Comparing size with file_size minus offset avoids overflowing offset plus size; an empty
    // section counts as absent.
    if (section.sh_offset > file_size || section.sh_size > file_size - section.sh_offset ||
        section.sh_size == 0) {
      return false;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned offset. Example: with 4096-byte pages and sh_offset 10000, start
    // is 8192 and data begins 1808 bytes into the mapping.
    const std::uint64_t start = section.sh_offset / page * page;
    const std::size_t length = section.sh_offset + section.sh_size - start;
    void* pages =
        ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, file.fd, static_cast<off_t>(start));
    if (pages == MAP_FAILED) return Err{last_os_error()};
    out.pages = pages;
    out.length = length;
    out.data = static_cast<const char*>(pages) + (section.sh_offset - start);
    out.size = section.sh_size;
    return true;
  };
  IoResult<bool> mapped = map(table, self.symbols_);
  if (!mapped.ok()) return Err{std::move(mapped).error()};
  if (!*mapped) return self;
  mapped = map(strings, self.names_);
  if (!mapped.ok()) return Err{std::move(mapped).error()};
  // Without names the symbols are useless, so both tables are left unmapped and the object names
  // nothing.
  if (!*mapped) unmap(self.symbols_);
  return self;
}

std::string_view SelfSymbols::function_at(std::uintptr_t address) const {
  if (symbols_.data == nullptr || names_.data == nullptr) return {};
  const std::uintptr_t at = address - bias_;
  const std::size_t count = symbols_.size / sizeof(Elf64_Sym);
  for (std::size_t i = 0; i < count; ++i) {
    Elf64_Sym sym;
    std::memcpy(&sym, symbols_.data + i * sizeof sym, sizeof sym);
    const unsigned type = ELF64_ST_TYPE(sym.st_info);
    // A symbol covers [st_value, st_value + st_size); one of size 0 never matches. Example: value
    // 0x1000 and size 0x20 cover 0x1000 through 0x101f.
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || sym.st_shndx == SHN_UNDEF ||
        sym.st_value > at || at - sym.st_value >= sym.st_size || sym.st_name >= names_.size) {
      continue;
    }
    const char* name = names_.data + sym.st_name;
    // Bounded by the rest of the string table, so a name without a terminator stays inside the
    // mapping.
    const std::size_t length = ::strnlen(name, names_.size - sym.st_name);
    if (length == 0) continue;
    return {name, length};
  }
  return {};
}

}  // namespace velt::platform
