/* memsource.cpp: the default source of big blocks for the memory manager.
 *
 * Maps private anonymous memory in page-sized quanta, keeps the total mapped
 * (bigmem_total) under an optional ceiling (MaxSize, 0 = none) and, when the
 * manager trims without force, keeps at least KeepSize bytes mapped.  The
 * settings are read from the environment each time the manager initialises
 * the source.  Installed by start-up through set_memalloc_default unless the
 * embedding program installed its own hooks with vr_memman_set_hooks.
 *
 * A block that is expected to grow (the heap-and-local stack block) can be
 * mapped inside a reservation: ReserveSize bytes of address space mapped
 * inaccessible, of which the block's pages are the accessible front.
 * Growing or shrinking such a block within its reservation changes the
 * access of pages in place, so the block keeps its address and its owner
 * has nothing to relocate.  Only the accessible pages count in bigmem_total
 * and against MaxSize; the rest is address space, not memory.  A growth
 * past the reservation gives the unused rest back and moves the block as
 * any other (mremap), after which it is an ordinary block.
 * Engine thread only.
 */
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include "config.h"
#include "memman.h"

int memman_user_hooks_set = 0;

static std::size_t bigmem_total;
static std::size_t InitSize;
static std::size_t IncSize;
static std::size_t KeepSize;
static std::size_t MaxSize;     /* 0: no ceiling */
static std::size_t ReserveSize; /* address space for a growing block; 0: none */
static std::size_t SU_align;
static std::size_t SU_quanta;
static std::size_t pagesize;

constexpr std::size_t MIN_INIT_SIZE = 20480;
constexpr std::size_t MIN_MAX_SIZE = 0x100000;
/* The reservation when neither a setting nor the ceiling bounds it: a
   sixteenth of a 32-bit address space, room for a heap far larger than
   most programs build while leaving the rest to every other block.  Held
   address space is not memory, but under the emulator it is not free
   either: qemu-i386 keeps some 6 KB a megabyte of it (3 MB resident for
   512 MB reserved). */
constexpr std::size_t DEFAULT_RESERVE_SIZE = 0x10000000;

/* The reservations held: base address, accessible bytes at its front, and
   the address space held in all.  Few blocks grow (one heap-and-local block
   per engine), and a request with no free slot is mapped as usual. */
struct reservation {
  char *base;
  std::size_t committed;
  std::size_t reserved;
};
constexpr int MAX_RESERVATIONS = 4;
static reservation reservations[MAX_RESERVATIONS];

static reservation *reservation_of(void *mem)
{
  for (reservation &r : reservations)
    if (r.base != nullptr && r.base == mem)
      return &r;
  return nullptr;
}

void vr_memman_set_hooks(int hints, mm_init_hook init, mm_deinit_hook deinit,
                         mm_alloc_hook alloc, mm_free_hook free_, void *cookie)
{
  memman_user_hooks_set = 1;
  memman_set_hooks_raw(hints, init, deinit, alloc, free_, cookie);
}

void set_memalloc_default(void)
{
  if (!memman_user_hooks_set)
    memman_set_hooks_raw(0, SU_init_alloc_mem, SU_deinit_alloc_mem, SU_alloc_mem, SU_free_mem, nullptr);
}

/* The data-segment limit as a ceiling, 0 for none.  A limit that does not
   fit in 32 bits (RLIM_INFINITY included) is no ceiling at all: this process
   cannot map that much anyway, and reading only its low bits would turn
   "unlimited" into a tiny ceiling that makes start-up fail. */
static std::size_t data_segment_ceiling(std::uint64_t limit)
{
  if (limit == RLIM64_INFINITY || limit > 0xFFFFFFFFull)
    return 0;
  return static_cast<std::size_t>(limit);
}

/* Rounds up to a multiple of align in 32 bits; a value within align of 2^32
   wraps to 0 (for MaxSize that reads as no ceiling). */
static std::size_t round_to(std::size_t v, std::size_t align)
{
  return (v + align - 1) / align * align;
}

int SU_init_alloc_mem(std::size_t alignment, void *cookie)
{
  struct rlimit64 rl;
  std::uint64_t limit = RLIM64_INFINITY;
  if (getrlimit64(RLIMIT_DATA, &rl) == 0)
    limit = rl.rlim_cur;
  return su_init_with_data_limit(alignment, limit);
}

#if defined(TRELIX_SANITIZE) && defined(__i386__)
/* The sanitizer build runs under the emulator with the guest kept below
   0xC0000000 (cmake/TrelixEmulator.cmake), and AddressSanitizer's check of
   a copy longer than 64 bytes tests the address one past its end: a
   block of ours ending at the very top would have every long copy into
   its last bytes reported as a wild access.  The top page is held,
   inaccessible, for the life of the process, so that no block ends
   there. */
static void hold_top_page()
{
  static bool held = false;
  if (held)
    return;
  held = true;
  void *const want = reinterpret_cast<void *>(0xC0000000u - pagesize);
  void *const p = mmap(want, pagesize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE,
                       -1, 0);
  if (p != MAP_FAILED && p != want)
    munmap(p, pagesize); /* placed elsewhere: the top is not ours to hold */
}
#endif

int su_init_with_data_limit(std::size_t alignment, std::uint64_t data_limit)
{
  long ps = sysconf(_SC_PAGESIZE);
  pagesize = ps > 0 ? static_cast<std::size_t>(ps) : 4096;
#if defined(TRELIX_SANITIZE) && defined(__i386__)
  hold_top_page();
#endif
  if (alignment == 0)
    alignment = 8;
  SU_align = alignment;

  IncSize = get_stack_size("PROLOGINCSIZE", pagesize, pagesize);
  InitSize = get_stack_size("PROLOGINITSIZE", MIN_INIT_SIZE, MIN_INIT_SIZE);
  KeepSize = get_stack_size("PROLOGKEEPSIZE", 0, 0);
  std::size_t ceiling = data_segment_ceiling(data_limit);
  if (ceiling != 0) {
    MaxSize = get_stack_size("PROLOGMAXSIZE", ceiling, MIN_MAX_SIZE);
  } else {
    /* Without a limit the default must stay "none": raising it to the
       minimum like an explicit setting would impose a 1 MiB ceiling. */
    MaxSize = get_stack_size("PROLOGMAXSIZE", 0, 0);
    if (MaxSize != 0 && MaxSize < MIN_MAX_SIZE)
      MaxSize = MIN_MAX_SIZE;
  }
  if (MaxSize != 0 && MaxSize < InitSize)
    InitSize = MaxSize;
  /* 0 turns reservations off.  None is larger than the ceiling: no block
     can grow beyond that anyway. */
  ReserveSize = get_stack_size("PROLOGRESERVESIZE", DEFAULT_RESERVE_SIZE, 0);
  if (MaxSize != 0 && ReserveSize > MaxSize)
    ReserveSize = MaxSize;

  IncSize = round_to(IncSize, SU_align);
  InitSize = round_to(InitSize, SU_align);
  KeepSize = round_to(KeepSize, SU_align);
  MaxSize = round_to(MaxSize, SU_align);
  SU_quanta = SU_align > pagesize ? SU_align : pagesize;
  ReserveSize = ReserveSize / SU_quanta * SU_quanta;
  bigmem_total = 0;
  return 1;
}

void SU_deinit_alloc_mem(void *cookie)
{
}

void *SU_alloc_mem(std::size_t size, std::size_t *actual, void *cookie)
{
  std::uint64_t s = size < IncSize ? IncSize : size;
  if (bigmem_total == 0 && s < InitSize)
    s = InitSize;
  if (MaxSize != 0 && bigmem_total + s > MaxSize)
    return nullptr;
  s = (s + SU_quanta - 1) / SU_quanta * SU_quanta;
  if (s == 0 || s > 0xFFFFFFFFull)
    return nullptr;
  /* Data only: nothing the engine runs lives in these blocks, so they are
     never mapped executable. */
  void *mem = mmap(nullptr, static_cast<std::size_t>(s), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED)
    return nullptr;
  if (MaxSize != 0 && bigmem_total + s > MaxSize) {
    munmap(mem, static_cast<std::size_t>(s));
    return nullptr;
  }
  bigmem_total += static_cast<std::size_t>(s);
  *actual = static_cast<std::size_t>(s);
  return mem;
}

int SU_free_mem(void *mem, std::size_t size, int force, void *cookie)
{
  if (!force && bigmem_total - size < KeepSize)
    return 0;
  if (reservation *r = reservation_of(mem)) {
    if (munmap(r->base, r->reserved) != 0)
      return force ? 1 : 0;
    bigmem_total -= r->committed;
    *r = reservation{};
    return 1;
  }
  if (munmap(mem, size) != 0)
    return force ? 1 : 0;
  bigmem_total -= size;
  return 1;
}

void *SU_alloc_reserved(std::size_t size, std::size_t *actual, void *cookie)
{
  std::uint64_t s = size < IncSize ? IncSize : size;
  if (bigmem_total == 0 && s < InitSize)
    s = InitSize;
  s = (s + SU_quanta - 1) / SU_quanta * SU_quanta;
  reservation *slot = nullptr;
  for (reservation &r : reservations)
    if (r.base == nullptr)
      slot = &r;
  /* Nothing gained from a reservation no larger than the block. */
  if (slot == nullptr || s == 0 || s >= ReserveSize || (MaxSize != 0 && bigmem_total + s > MaxSize))
    return SU_alloc_mem(size, actual, cookie);
  void *mem = mmap(nullptr, ReserveSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mem == MAP_FAILED)
    return SU_alloc_mem(size, actual, cookie);
  if (mprotect(mem, static_cast<std::size_t>(s), PROT_READ | PROT_WRITE) != 0) {
    munmap(mem, ReserveSize);
    return SU_alloc_mem(size, actual, cookie);
  }
  *slot = reservation{static_cast<char *>(mem), static_cast<std::size_t>(s), ReserveSize};
  bigmem_total += static_cast<std::size_t>(s);
  *actual = static_cast<std::size_t>(s);
  return mem;
}

/* A reserved block resized to s bytes where it stands; false when the
   pages' access could not be changed, the block then as it was. */
static bool resize_in_reservation(reservation &r, std::size_t s)
{
  if (s > r.committed) {
    if (mprotect(r.base + r.committed, s - r.committed, PROT_READ | PROT_WRITE) != 0)
      return false;
  } else if (s < r.committed) {
    /* Fresh inaccessible pages over the tail: the memory goes back, the
       address space stays held. */
    void *tail = mmap(r.base + s, r.committed - s, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
    if (tail == MAP_FAILED)
      return false;
  }
  bigmem_total = bigmem_total - r.committed + s;
  r.committed = s;
  return true;
}

void *SU_remap_mem(void *mem, std::size_t old_size, std::size_t size, std::size_t *actual, void *cookie)
{
  std::uint64_t s = size < IncSize ? IncSize : size;
  s = (s + SU_quanta - 1) / SU_quanta * SU_quanta;
  if (s == 0 || s > 0xFFFFFFFFull)
    return nullptr;
  if (MaxSize != 0 && s > old_size && bigmem_total - old_size + s > MaxSize)
    return nullptr;
  if (reservation *r = reservation_of(mem)) {
    if (s <= r->reserved && resize_in_reservation(*r, static_cast<std::size_t>(s))) {
      *actual = static_cast<std::size_t>(s);
      return mem;
    }
    /* Past the reservation: the unused address space goes back, and the
       block moves like any other. */
    if (r->reserved > r->committed && munmap(r->base + r->committed, r->reserved - r->committed) != 0)
      return nullptr;
    *r = reservation{};
  }
  void *p = mremap(mem, old_size, static_cast<std::size_t>(s), MREMAP_MAYMOVE);
  if (p == MAP_FAILED)
    return nullptr;
  bigmem_total = bigmem_total - old_size + static_cast<std::size_t>(s);
  *actual = static_cast<std::size_t>(s);
  return p;
}

su_state su_get_state(void)
{
  return su_state{bigmem_total, InitSize, IncSize, KeepSize, MaxSize, SU_quanta, ReserveSize};
}

void su_set_state(const su_state &state)
{
  bigmem_total = state.bigmem_total;
  InitSize = state.init_size;
  IncSize = state.inc_size;
  KeepSize = state.keep_size;
  MaxSize = state.max_size;
  SU_quanta = state.quanta;
  ReserveSize = state.reserve_size;
}

std::size_t su_reserved_bytes(void *mem)
{
  const reservation *r = reservation_of(mem);
  return r != nullptr ? r->reserved : 0;
}
