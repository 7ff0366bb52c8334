/* A plugin for qemu's user-mode emulator (qemu-i386 -plugin FILE[,out=PATH]):
 * counts the guest instructions executed per translation block and, at the
 * end of the run, writes one line per block that ran,
 *
 *     ADDRESS INSTRUCTIONS SYMBOL EXECUTIONS
 *
 * (hex address, instructions executed in the block in all, the function
 * qemu names for the block's first instruction or "?", times the block
 * was entered; the last instruction is counted where it runs, see translated).
 * The counting is inlined into the translated code, so a run takes
 * little longer than without the plugin, where the execution log of
 * tools/count-insns is some hundred times slower.  A host program, built
 * by tools/profile-insns; the few entry points of qemu's plugin interface
 * it uses are declared below.
 */
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef uint64_t qemu_plugin_id_t;
struct qemu_plugin_tb;
struct qemu_plugin_insn;
struct qemu_info_t;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*tb_trans_cb)(qemu_plugin_id_t id, struct qemu_plugin_tb *tb);
typedef void (*udata_cb)(qemu_plugin_id_t id, void *userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, tb_trans_cb cb);
uint64_t qemu_plugin_tb_vaddr(const struct qemu_plugin_tb *tb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb *tb);
struct qemu_plugin_insn *qemu_plugin_tb_get_insn(const struct qemu_plugin_tb *tb, size_t idx);
const char *qemu_plugin_insn_symbol(const struct qemu_plugin_insn *insn);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb *tb, enum qemu_plugin_op op, void *ptr,
                                              uint64_t imm);
void qemu_plugin_register_vcpu_insn_exec_inline(struct qemu_plugin_insn *insn, enum qemu_plugin_op op, void *ptr,
                                                uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, udata_cb cb, void *userdata);

/* The interface version the plugin is written against. */
__attribute__((visibility("default"))) int qemu_plugin_version = 1;

/* One counter per block (address and length: a block translated again
   with another length is another block). */
struct block {
  uint64_t vaddr;
  uint64_t ninsns;
  uint64_t runs; /* times the block was entered, added to by the translated code */
  uint64_t last; /* times its last instruction ran (see translated) */
  const char *symbol;
  struct block *next;
};

#define BUCKETS (1u << 20)
static struct block *table[BUCKETS];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static const char *out_path = "insn_profile.out";

static void translated(qemu_plugin_id_t id, struct qemu_plugin_tb *tb)
{
  (void)id;
  const uint64_t vaddr = qemu_plugin_tb_vaddr(tb);
  const size_t n = qemu_plugin_tb_n_insns(tb);
  pthread_mutex_lock(&lock);
  const unsigned h = (unsigned)((vaddr * 0x9E3779B97F4A7C15ull) >> 44) & (BUCKETS - 1);
  struct block *b = table[h];
  while (b != NULL && !(b->vaddr == vaddr && b->ninsns == n))
    b = b->next;
  if (b == NULL) {
    b = calloc(1, sizeof *b);
    if (b == NULL) {
      pthread_mutex_unlock(&lock);
      return;
    }
    b->vaddr = vaddr;
    b->ninsns = n;
    const char *s = qemu_plugin_insn_symbol(qemu_plugin_tb_get_insn(tb, 0));
    b->symbol = s != NULL ? strdup(s) : NULL;
    b->next = table[h];
    table[h] = b;
  }
  pthread_mutex_unlock(&lock);
  /* The last instruction counts on its own: where a later instruction
     of a block crosses into the next page, qemu (7.2) ends the block
     before it and translates it again as the next block's first, but
     still lists it here.  Its own counter goes with its code, so it is
     counted once, where it runs. */
  qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &b->runs, 1);
  qemu_plugin_register_vcpu_insn_exec_inline(qemu_plugin_tb_get_insn(tb, n - 1), QEMU_PLUGIN_INLINE_ADD_U64,
                                             &b->last, 1);
}

static void finished(qemu_plugin_id_t id, void *userdata)
{
  (void)id;
  (void)userdata;
  FILE *f = fopen(out_path, "w");
  if (f == NULL)
    return;
  for (unsigned i = 0; i < BUCKETS; i++)
    for (const struct block *b = table[i]; b != NULL; b = b->next)
      if (b->runs != 0)
        fprintf(f, "%llx %llu %s %llu\n", (unsigned long long)b->vaddr,
                (unsigned long long)(b->runs * (b->ninsns - 1) + b->last), b->symbol != NULL ? b->symbol : "?",
                (unsigned long long)b->runs);
  fclose(f);
}

__attribute__((visibility("default"))) int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t *info,
                                                               int argc, char **argv)
{
  (void)info;
  for (int i = 0; i < argc; i++)
    if (strncmp(argv[i], "out=", 4) == 0)
      out_path = strdup(argv[i] + 4);
  qemu_plugin_register_vcpu_tb_trans_cb(id, translated);
  qemu_plugin_register_atexit_cb(id, finished, NULL);
  return 0;
}
