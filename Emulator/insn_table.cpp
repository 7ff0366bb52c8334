/* insn_table.cpp: the instruction tables expanded from insns.def,
 * insn_formats.def and entry_kinds.def, and the instruction length rule
 * that every code walker uses. */
#include "insn_table.h"

#include <array>
#include <string_view>

// Turns the rows of the .def files into arrays indexed by instruction, format or entry number, and
// answers questions about single instructions from them. An index here is a row's position, as the
// number column is dropped, so rows must stand in number order without gaps. insn_length goes from
// opcode to format to operand letters. The fused rows feed both a table built at compile time and
// the search in insn_fused_tail.
const char *const insnname[INSN_COUNT + 1] = {
#define INSN(n, name, fmt, cls) #name,
#include "insns.def"
#undef INSN
    nullptr};

const int insn_fmt[INSN_COUNT + 1] = {
#define INSN(n, name, fmt, cls) fmt,
#include "insns.def"
#undef INSN
    0};

const int insn_class[INSN_COUNT + 1] = {
#define INSN(n, name, fmt, cls) cls,
#include "insns.def"
#undef INSN
    0};

void *inst_tab[2 * INSN_COUNT + 1];
void *pred_tab[ENTRY_KIND_COUNT + 1];

const char *const pred_type_name[ENTRY_KIND_COUNT] = {
#define ENTRY_KIND(n, name) #name,
#include "entry_kinds.def"
#undef ENTRY_KIND
};

const char *const fmt_letters[FMT_COUNT] = {
#define FORMAT(n, name) #name + 4,
#include "insn_formats.def"
#undef FORMAT
};

int insn_by_name(const char *name)
{
  for (int i = 0; i < INSN_COUNT; i++)
    if (std::strcmp(insnname[i], name) == 0)
      return i;
  return -1;
}

namespace {
// insnname is const but not constexpr, so compile-time functions cannot read it; this copy serves
// them.
constexpr const char *insn_names[INSN_COUNT] = {
#define INSN(n, name, fmt, cls) #name,
#include "insns.def"
#undef INSN
};

/* A Q form is NAMEQ immediately before its twin NAME. */
constexpr bool is_q_pair(int q, int plain)
{
  const std::string_view qn = insn_names[q], pn = insn_names[plain];
  return qn.size() == pn.size() + 1 && qn.back() == 'Q' && qn.substr(0, pn.size()) == pn;
}

struct fused_row {
  int insn, stands_for, tail;
};
constexpr fused_row fused_rows[] = {
#define INSN(n, name, fmt, cls)
#define FUSED(name, stands_for, tail) {name, stands_for, tail},
#include "insns.def"
#undef FUSED
#undef INSN
};

constexpr std::array<signed char, INSN_COUNT + 1> q_twins()
{
  std::array<signed char, INSN_COUNT + 1> r{};
  // Stops one short because the last instruction has no successor to be its twin; entries not
  // reached stay 0.
  for (int i = 0; i + 1 < INSN_COUNT; i++)
    r[i] = is_q_pair(i, i + 1) ? 1 : 0;
  return r;
}

constexpr std::array<short, INSN_COUNT + 1> stands_for_rows()
{
  // Starts as the identity, so only fused instructions need overwriting below.
  std::array<short, INSN_COUNT + 1> r{};
  for (int i = 0; i <= INSN_COUNT; i++)
    r[i] = static_cast<short>(i);
  for (const fused_row &f : fused_rows)
    r[f.insn] = static_cast<short>(f.stands_for);
  return r;
}
} // namespace

/* Worked out when the program is compiled (see insn_table.h). */
constinit const std::array<signed char, INSN_COUNT + 1> insn_q_twin = q_twins();
constinit const std::array<short, INSN_COUNT + 1> insn_stands_for_table = stands_for_rows();

int insn_fused_tail(int insn)
{
  for (const fused_row &f : fused_rows)
    if (f.insn == insn)
      return f.tail;
  return -1;
}

unsigned insn_length(const INSN *p)
{
  unsigned len = 1;
  // Each width is read at p + len because L, Z, G and s take theirs from the code itself. Opcode,
  // Q and t give 1 + 1 + 2 = 4.
  for (const char *f = fmt_letters[insn_fmt[INSN_OF(*p)]]; *f != '\0'; f++)
    len += operand_halfwords(*f, p + len);
  return len;
}
