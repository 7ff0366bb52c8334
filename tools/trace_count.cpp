// Reads the execution log of `qemu-i386 -d nochain,exec[,in_asm]` from a
// named pipe as it is written, without storing it, and counts the guest
// machine instructions executed.  A native host program (tools/count-insns
// compiles and runs it; see there).
//
//   trace_count [--profile FILE [--labels FILE]] FIFO
//
// Two kinds of log are understood:
//  - with in_asm: every translation block is listed once ("IN: ..." and one
//    "0xADDR:  bytes  mnemonic" line per instruction) when it is translated,
//    and every execution is a "Trace N: 0xHOST [cs/PC/flags/cflags] sym"
//    line.  A block is known by its host address (bound to the listing that
//    precedes its first execution; bound again when the translation cache
//    is flushed and the address reused), and each execution counts all its
//    instructions.  Blocks are not chained (nochain), so every execution is
//    logged.
//  - without in_asm, under -singlestep: every block is one instruction, and
//    each "Trace" line counts one at its PC.
// A rep-prefixed string instruction counts once per iteration in both.
//
// Prints the instruction count on stdout.  With --profile, writes
// "PC COUNT" lines (hex, decimal) for every executed instruction address,
// and "anchor PC main" for the first executed address of the function main
// (qemu names the functions of the main program), from which the load
// address of a position-independent program follows.  --labels FILE gives
// code labels ("ADDR NAME" lines, hex link-time addresses, and "ADDR main"):
// every thread charges each instruction it executes to the label it entered
// last (a block starting at the label's address), and the profile gets
// "label NAME ENTRIES INSTRUCTIONS" lines; "(none)" holds what ran before
// any label.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct block {
  uint32_t pc = 0;
  std::vector<uint32_t> insns; // addresses
  uint64_t runs = 0;
};

std::vector<block> blocks;                    // every listing seen, in order
std::unordered_map<uint64_t, size_t> by_host; // host address -> block index
std::unordered_map<uint32_t, uint64_t> single; // singlestep: pc -> runs
bool listing = false;                          // inside an "IN:" listing
bool listing_open = false;                     // a listing not yet filed
std::unordered_map<uint32_t, std::deque<size_t>> unbound; // pc -> listings without a block
std::unordered_map<uint32_t, size_t> last_by_pc;           // pc -> last listing bound
uint64_t total = 0, unknown = 0;
bool anchored = false;
uint32_t anchor_pc = 0;
const bool debug = std::getenv("TRACE_COUNT_DEBUG") != nullptr;

// Handler labels (--labels): link-time addresses, relocated by the load
// address once main has run.  Each thread (qemu's cpu index) charges the
// instructions it executes to the label it last entered.
struct label {
  uint32_t link = 0;
  std::string name;
  uint64_t entries = 0, insns = 0;
};
std::vector<label> labels; // labels[0] is "(none)": before any label
uint32_t link_main = 0;
bool have_labels = false;
std::unordered_map<uint32_t, size_t> label_at; // run-time address -> label
std::unordered_map<int, size_t> current;       // cpu index -> label

void read_labels(const char *file)
{
  FILE *f = std::fopen(file, "r");
  if (f == nullptr) {
    std::perror(file);
    std::exit(1);
  }
  labels.push_back({0, "(none)", 0, 0});
  char name[512];
  unsigned a = 0;
  while (std::fscanf(f, "%x %511s", &a, name) == 2) {
    if (std::strcmp(name, "main") == 0)
      link_main = a;
    else
      labels.push_back({a, name, 0, 0});
  }
  std::fclose(f);
  have_labels = true;
}

void charge(int cpu, uint32_t pc, uint64_t n)
{
  if (label_at.empty() && anchored)
    for (size_t i = 1; i < labels.size(); i++)
      label_at.emplace(labels[i].link - link_main + anchor_pc, i);
  auto l = label_at.find(pc);
  size_t &cur = current[cpu];
  if (l != label_at.end()) {
    cur = l->second;
    ++labels[cur].entries;
  }
  labels[cur].insns += n;
}

uint64_t hex(const char *&p)
{
  uint64_t v = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    p += 2;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + static_cast<uint64_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + static_cast<uint64_t>(c - 'A' + 10);
    else
      return v;
  }
}

void close_listing()
{
  listing = false;
  listing_open = false;
  if (!blocks.back().insns.empty())
    unbound[blocks.back().pc].push_back(blocks.size() - 1);
}

// "Trace 0: 0x7f92fc0000c0 [00000000/08049570/104000b3/00000201] _start"
void trace_line(const char *p)
{
  if (listing_open)
    close_listing();
  const char *line_text = p;
  const int cpu = std::atoi(p + 6);
  p = std::strchr(p, ':');
  if (p == nullptr)
    return;
  p += 2;
  const uint64_t host = hex(p);
  p = std::strchr(p, '/');
  if (p == nullptr)
    return;
  ++p;
  const uint32_t pc = static_cast<uint32_t>(hex(p));
  if (!anchored) {
    p = std::strchr(p, ']');
    if (p != nullptr && std::strncmp(p, "] main", 6) == 0 && (p[6] == '\n' || p[6] == '\0')) {
      anchored = true;
      anchor_pc = pc;
    }
  }
  if (blocks.empty()) { // singlestep, no listings
    ++single[pc];
    ++total;
    if (have_labels)
      charge(cpu, pc, 1);
    return;
  }
  // A block is bound to the listing that precedes its first execution: the
  // oldest listing of its PC not yet bound (threads interleave, so it need
  // not be the last listing).  A listing of a known PC (a host address reused
  // after a flush, or the same code translated again) lists the same
  // instructions, so which of them is bound does not change a count.
  auto it = by_host.find(host);
  auto u = unbound.find(pc);
  if (u != unbound.end()) {
    const size_t index = u->second.front();
    u->second.pop_front();
    if (u->second.empty())
      unbound.erase(u);
    last_by_pc[pc] = index;
    it = by_host.insert_or_assign(host, index).first;
  } else if (it == by_host.end() || blocks[it->second].pc != pc) {
    auto l = last_by_pc.find(pc);
    if (l == last_by_pc.end()) {
      if (debug && unknown < 20)
        std::fprintf(stderr, "no listing: %s\n", line_text);
      ++unknown;
      ++total;
      return;
    }
    it = by_host.insert_or_assign(host, l->second).first;
  }
  block &b = blocks[it->second];
  ++b.runs;
  total += b.insns.size();
  if (have_labels)
    charge(cpu, pc, b.insns.size());
}

// The bytes of an instruction longer than 8 bytes continue on a line of
// their own: "0x08058cf9:  00 00", an address and bytes with no mnemonic.
bool continuation(const char *p)
{
  if (*p != ':')
    return false;
  ++p;
  for (;;) {
    while (*p == ' ')
      ++p;
    if (*p == '\0')
      return true;
    if (std::isxdigit(static_cast<unsigned char>(p[0])) && std::isxdigit(static_cast<unsigned char>(p[1])) &&
        (p[2] == ' ' || p[2] == '\0'))
      p += 2;
    else
      return false;
  }
}

void line(const char *p)
{
  if (p[0] == 'T' && std::strncmp(p, "Trace ", 6) == 0) {
    trace_line(p);
  } else if (p[0] == 'I' && std::strncmp(p, "IN:", 3) == 0) {
    if (listing_open)
      close_listing();
    blocks.emplace_back();
    listing = true;
    listing_open = true;
  } else if (listing && p[0] == '0' && p[1] == 'x') {
    const uint32_t a = static_cast<uint32_t>(hex(p));
    if (continuation(p))
      return;
    block &b = blocks.back();
    if (b.insns.empty())
      b.pc = a;
    b.insns.push_back(a);
  } else if (p[0] == '\n' || p[0] == '\0') {
    if (listing_open)
      close_listing();
  }
}

} // namespace

int main(int argc, char **argv)
{
  const char *profile = nullptr;
  int i = 1;
  for (;;) {
    if (i + 1 < argc && std::strcmp(argv[i], "--profile") == 0) {
      profile = argv[i + 1];
      i += 2;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--labels") == 0) {
      read_labels(argv[i + 1]);
      i += 2;
    } else {
      break;
    }
  }
  if (i + 1 != argc) {
    std::fprintf(stderr, "usage: trace_count [--profile FILE [--labels FILE]] FIFO\n");
    return 2;
  }
  const int fd = open(argv[i], O_RDONLY);
  if (fd < 0) {
    std::perror(argv[i]);
    return 1;
  }
#ifdef F_SETPIPE_SZ
  fcntl(fd, F_SETPIPE_SZ, 1 << 20); // fewer wake-ups of this reader
#endif
  std::vector<char> buf(1 << 22);
  std::string carry;
  for (;;) {
    const ssize_t n = read(fd, buf.data(), buf.size() - 1);
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    if (n == 0)
      break;
    buf[static_cast<size_t>(n)] = '\0';
    char *p = buf.data();
    char *end = p + n;
    while (p < end) {
      char *nl = static_cast<char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
      if (nl == nullptr) {
        carry.append(p, static_cast<size_t>(end - p));
        break;
      }
      *nl = '\0';
      if (!carry.empty()) {
        carry.append(p);
        line(carry.c_str());
        carry.clear();
      } else {
        line(p);
      }
      p = nl + 1;
    }
    // Let the writer fill the pipe rather than waking this reader per line.
    if (n < (1 << 16))
      usleep(2000);
  }
  if (!carry.empty())
    line(carry.c_str());
  if (listing_open)
    close_listing();
  close(fd);
  if (unknown > 0)
    std::fprintf(stderr, "trace_count: %llu executions of blocks without a listing (counted as 1 instruction)\n",
                 static_cast<unsigned long long>(unknown));
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  if (profile != nullptr) {
    std::unordered_map<uint32_t, uint64_t> counts = single;
    for (const block &b : blocks)
      if (b.runs > 0)
        for (uint32_t a : b.insns)
          counts[a] += b.runs;
    FILE *f = std::fopen(profile, "w");
    if (f == nullptr) {
      std::perror(profile);
      return 1;
    }
    if (anchored)
      std::fprintf(f, "anchor %x main\n", anchor_pc);
    for (const auto &[a, c] : counts)
      std::fprintf(f, "%x %llu\n", a, static_cast<unsigned long long>(c));
    for (const label &l : labels)
      std::fprintf(f, "label %s %llu %llu\n", l.name.c_str(), static_cast<unsigned long long>(l.entries),
                   static_cast<unsigned long long>(l.insns));
    std::fclose(f);
  }
  return 0;
}
