/* page_straddle.cpp: a loop whose third instruction crosses a page
 * boundary, for tools/profile-insns' own test (profile_insns_check.py).
 * qemu ends a block before such an instruction and starts the next block
 * with it; the profiler must count it once.  The loop runs
 * STRADDLE_ROUNDS times: 5 instructions a round, 2 more around it, so
 * straddle_loop executes exactly 5 * STRADDLE_ROUNDS + 2 instructions.
 */
#include <cstdio>

extern "C" int straddle_loop(void);

/* straddle_loop starts 12 bytes before a page boundary: mov (5 bytes),
   then the loop at -7: add (3), add (3), mov at -1 (5 bytes, crossing),
   dec (1), jnz (2); ret. */
asm(".text\n"
    ".p2align 12\n"
    ".skip 4084, 0x90\n"
    ".globl straddle_loop\n"
    ".type straddle_loop, @function\n"
    "straddle_loop:\n"
    "  movl $1000, %ecx\n"
    "1:\n"
    "  addl $1, %eax\n"
    "  addl $1, %edx\n"
    "  movl $0x12345678, %edx\n"
    "  decl %ecx\n"
    "  jnz 1b\n"
    "  ret\n"
    ".size straddle_loop, . - straddle_loop\n");

int main()
{
  std::printf("%d\n", straddle_loop() != 0);
  return 0;
}
