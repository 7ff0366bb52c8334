# Convenience wrapper around CMake.  Each test target writes its results
# (JUnit XML) to BUILD/test-results-STAGE.xml; `make test-times` lists the
# slowest tests of each stage from them (tools/test-times).
#
#   make test                 the release build and every test but those
#                             labelled long (CI runs this); the generated
#                             oracle files an eighth of each family of
#                             their instances
#   make test-long            the release build's long tests (label long):
#                             the oracle files whole (prolog_full.*), the
#                             torture runs whole, the generator on 200
#                             free Booleans, the ten-million sort and
#                             deep terms
#   make test-sanitize        AddressSanitizer and UBSan: the tests where the
#                             sanitizers add to the release run, without
#                             their dearest items there
#                             (cmake/sanitize_leave_out.cmake; CI runs this)
#   make test-sanitize-full   every test and every item under
#                             AddressSanitizer and every UBSan check (a
#                             build of its own, build-asan-full)
#   make test-tsan            the I/O library's tests under ThreadSanitizer
#   make test-times           the slowest tests of each stage run so far
#   make oracle-kernel N=5000 the kernel oracle's large random run
#   make oracle-kernel N=5000 FAMILY=repeated   the same, a variable repeated within a constraint
#   make oracle-kernel N=5000 FAMILY=ends       the same, domains at an end of the range
#   make oracle-kernel N=20000 FAMILY=short     the same, three-term unit sums, offset
#                             equalities and all_different (tests/prolog/oracle_short.pl)
#   make oracle-open-bounds   the reified and factor families of the kernel
#                             oracle, 20000 instances each (N=n, SEED=n):
#                             constraints posted on open bounds
#   make oracle-fdset         the FD-set oracle, 20000 instances (N=n, SEED=n):
#                             every set predicate at both ends of the range
#   make oracle-past-range    the nonlinear_reified, merged and images families
#                             of the kernel oracle, 20000 instances each
#                             (N=n, SEED=n): values past the range's ends
#   make oracle-range-models  random small models at the ends of the range
#                             against a brute force of their own, 20000
#                             instances (N=n, SEED=n)
#   make range-ends-oracle    random comparisons at the ends of the range,
#                             plain and reified, posted in three orders,
#                             compiled and called, against exact integer
#                             arithmetic, 20000 instances (N=n, SEED=n)
#   make round-trip N=100000  the writer's large random round trip (SEED=n)
#   make random-wake N=20000  woken goals before inline instructions against
#                             a call between them, plain and under torture (SEED=n)
#   make random-events N=5000 random goals of the runtime's constructs under
#                             events from another thread that succeed, fail
#                             and raise, against their runs without (SEED=n)
#   make long-lists N=5000    dif/2, when/2 and '$mgu_variables'/3 on every
#                             length of lists to N, plain and under torture
#   make sweep-predicates     every predicate of the runtime and its libraries
#                             called with made-up arguments under the
#                             collector's torture mode: no call may end the
#                             process (JOBS processes at a time)
#   make random-reified       reified formulas compiled, called and read by the
#                             front end's general reading, against brute
#                             force, 20000 formulas (N=n, SEED=n; FAMILY=ends:
#                             constants and coefficients at the range's ends
#                             and past a word, domains at both ends)
#   make timeout-load         CPU-time limits on a busy machine: copies of
#                             timeout_short_limits.pl under the collector's
#                             torture mode on two processors beside two
#                             busy loops (tools/timeout_under_load.py)
#   make timeout-stress       CPU-time limits of 1 to 1000 ms cutting
#                             enumerations of every shape, SEEDS copies
#                             (3) of ROUNDS rounds (2000) plain and under
#                             four torture settings, then timeout_stress.pl's
#                             mix under torture; CHECKS=ON BUILD=build-check
#                             in a build with the INVARIANT checks on
#                             (tools/timeout_stress_runs.py)
#   make random-sums          three- and four-variable sums compiled, called
#                             and posted by the general posting, against
#                             brute force, 5000 cases (N=n, SEED=n),
#                             N/2 of equations sharing their variables and
#                             N/2 of sums of three to ten terms
#
# EMULATOR=qemu-i386 runs every built program under that emulator even where
# the kernel runs 32-bit programs itself (the default is to probe); OFF
# forces native runs.
#
# WERROR=ON makes every compiler warning on the project's own code an error
# (CMake's TRELIX_WERROR; CI builds so, so that a new warning fails it).
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_SAN ?= build-asan
BUILD_SAN_FULL ?= build-asan-full
BUILD_TSAN ?= build-tsan
EMULATOR ?=
WERROR ?= OFF
N ?= 5000
FAMILY ?= kernel
SEED ?= 20240611

# Configure quietly, but show the lines that say how programs will run.
configure = cmake -S . -B $(1) -DTRELIX_EMULATOR=$(EMULATOR) -DTRELIX_WERROR=$(WERROR) $(2) > $(1).configure.log 2>&1 \
	|| { cat $(1).configure.log; exit 1; }; grep '^-- trelix' $(1).configure.log || true

# Every target is a command, not a file: each is declared phony beside
# its rule.
.PHONY: all

all: build

.PHONY: build
build:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS)

# ctest, its results written for tools/test-times: $(call ctest,DIR,STAGE,ARGS)
ctest = cd $(1) && ctest --output-on-failure -j $(JOBS) --output-junit $(abspath $(1))/test-results-$(2).xml $(3)

.PHONY: test
test: build
	$(call ctest,$(BUILD),test,-LE '^long$$')

.PHONY: test-long
test-long: build
	$(call ctest,$(BUILD),long,-L '^long$$')

.PHONY: build-sanitize
build-sanitize:
	@$(call configure,$(BUILD_SAN),-DCMAKE_BUILD_TYPE=Debug -DTRELIX_SANITIZE=ON)
	cmake --build $(BUILD_SAN) -j $(JOBS)

.PHONY: test-sanitize
test-sanitize: build-sanitize
	$(call ctest,$(BUILD_SAN),sanitize,-LE '^long$$')

.PHONY: test-sanitize-full
test-sanitize-full:
	@$(call configure,$(BUILD_SAN_FULL),-DCMAKE_BUILD_TYPE=Debug -DTRELIX_SANITIZE=ON -DTRELIX_SANITIZE_ALL_CHECKS=ON)
	cmake --build $(BUILD_SAN_FULL) -j $(JOBS)
	$(call ctest,$(BUILD_SAN_FULL),sanitize-full,)

# The I/O library alone, native 64-bit, under ThreadSanitizer (no 32-bit
# runtime exists for it).
.PHONY: test-tsan
test-tsan:
	@cmake -S tests/vrio_tsan -B $(BUILD_TSAN) -DTRELIX_WERROR=$(WERROR) > $(BUILD_TSAN).configure.log 2>&1 \
		|| { cat $(BUILD_TSAN).configure.log; exit 1; }
	cmake --build $(BUILD_TSAN) -j $(JOBS)
	$(call ctest,$(BUILD_TSAN),tsan,)

.PHONY: test-times
test-times:
	@python3 tools/test-times

# trelix with its embedded states (only what it needs is built), run in the
# scratch folder build/run, made anew each time (through the emulator where
# the build uses one).
.PHONY: run
run:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target run_trelix

# The generator's benchmark: trelix on the real models and on generated
# ones of up to 400 features; prints pairs, configurations beside those of
# a plain greedy yardstick (tools/plain_greedy.py, kept under
# build/bench_generator/yardstick), times and the peak memory
# (tools/bench_generator.py).  BENCH_BEFORE=path/to/an/older/trelix
# runs every model with that build first, for figures before and after a
# change in one run.  A benchmark, not a test.
.PHONY: bench-generator
bench-generator:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_generator

# The kernel oracle's large run (tools/gen_kernel_oracle.py): N random
# small problems (default 5000) over the solver's arithmetic, reified and
# small global constraints, written to BUILD/oracle_kernel_run.pl and
# labeled under three option sets each; prints every labeling whose
# solutions differ from the brute force's, with its instance, then a
# summary; fails when there is one.  tests/prolog/oracle_kernel.pl is the
# small set the tests run.  FAMILY=repeated draws instead problems with a
# variable repeated across the arguments of one global constraint (small
# set: tests/prolog/oracle_repeated.pl); FAMILY=ends problems whose
# domains sit at an end of the range (small set: tests/prolog/oracle_ends.pl);
# FAMILY=short sums of three terms with coefficients 1 and -1, offset
# equalities X #= Y + K and all_different, near 0 and at the ends (small
# set: tests/prolog/oracle_short.pl; N=20000 is its large run).
.PHONY: oracle-kernel
oracle-kernel:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	ORACLE_KERNEL_N=$(N) ORACLE_KERNEL_FAMILY=$(FAMILY) cmake --build $(BUILD) -j $(JOBS) --target oracle_kernel

# The kernel oracle's families of constraints posted on open bounds, large
# (tools/gen_kernel_oracle.py): reified and negated linear comparisons at
# the ends of the range, each instance posted with its domains first and
# with its formula first (FAMILY=reified), and equations whose
# coefficients share a factor, with unbounded, half-open and closed
# variables (FAMILY=factor); 20000 instances of each unless N is given,
# from the family's own seed unless SEED is.  tests/prolog/oracle_reified.pl
# and oracle_factor.pl are the small sets the tests run.
open_n = $(if $(filter command line environment,$(origin N)),$(N),20000)
open_seed = $(if $(filter command line environment,$(origin SEED)),$(SEED),)
# The large run of the kernel oracle's family $(1), open_n instances.
oracle_family = ORACLE_KERNEL_N=$(open_n) ORACLE_KERNEL_SEED=$(open_seed) ORACLE_KERNEL_FAMILY=$(1) \
	cmake --build $(BUILD) -j $(JOBS) --target oracle_kernel
.PHONY: oracle-open-bounds
oracle-open-bounds:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	$(call oracle_family,reified)
	$(call oracle_family,factor)

# The kernel oracle's families of values past the range, large
# (tools/gen_kernel_oracle.py), each instance posted with its domains first
# and with its constraint first: reified comparisons holding a nonlinear
# part beside a linear side that passes the range (FAMILY=nonlinear_reified),
# linear constraints whose repeated variables' coefficients add up past it
# (FAMILY=merged), and equations whose expression passes it for values at
# its ends (FAMILY=images); 20000 instances of each unless N is given, from
# the family's own seed unless SEED is.  tests/prolog/oracle_nonlinear_reified.pl,
# oracle_merged.pl and oracle_images.pl are the small sets the tests run.
.PHONY: oracle-past-range
oracle-past-range:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	$(call oracle_family,nonlinear_reified)
	$(call oracle_family,merged)
	$(call oracle_family,images)

# The FD-set oracle's large run (tools/gen_fdset_oracle.py): N random
# instances (20000 unless N is given, from the tool's seed unless SEED is)
# of sets at both ends of the range, open and closed there, put through
# every set predicate and compared with the tool's model of the sets,
# written to BUILD/oracle_fdset_run_K.pl and run; prints every answer that
# differs, with its instance, then a summary; fails when there is one.
# tests/prolog/oracle_fdset.pl is the small set the tests run.
.PHONY: oracle-fdset
oracle-fdset:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	ORACLE_FDSET_N=$(open_n) ORACLE_FDSET_SEED=$(open_seed) \
		cmake --build $(BUILD) -j $(JOBS) --target oracle_fdset

# The range-models oracle's large run (tools/gen_range_models.py): N
# random small models (20000 unless N is given, from the tool's seed
# unless SEED is) with variables in windows at both ends of the range and
# in its middle, their constraints (linear with repeated variables and
# coefficients past a word, nonlinear parts, reified formulas, element,
# table, relation, case, all_different, minimum, maximum, disjoint1,
# cumulative) posted in a random order, domains first and constraints
# first, labeled, against the tool's brute force (the solutions exactly,
# or the overflow where some assignment of the domains makes a part pass
# the range); prints every disagreement and fails when there is one.
# Two documented faults are printed apart (KNOWN) and do not fail it:
# ac_linear/3's overflow (its walk holds partial sums within the range),
# and a time limit reached in one posting order where the other ends
# (creeping propagation on a variable still open).  JOBS files run at
# once.
# tests/prolog/oracle_range_models.pl is the small set the tests run.
.PHONY: oracle-range-models
oracle-range-models:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	RANGE_MODELS_N=$(open_n) RANGE_MODELS_SEED=$(open_seed) RANGE_MODELS_JOBS=$(JOBS) \
		cmake --build $(BUILD) -j $(JOBS) --target oracle_range_models

# The range-ends oracle's large run (tools/random_range_ends.py): N random
# comparisons (20000 unless N is given, from the tool's seed unless SEED
# is) whose sides hold abs, *, //, mod, rem, min, max, unary minus and
# sums, plain and under every connective, over domains of a few values at
# both ends of the range and in its middle; each posted six ways (the
# domains first, the constraint first, one domain after it; compiled and
# called) and labeled, JOBS processes at a time.  The solutions must be
# exact integer arithmetic's, or the overflow error where a part can pass
# the range; prints the counts of each class of outcome, the first faults
# and shrunk reproductions, and fails on any fault (the test
# clpfd.range_ends_oracle runs a small sample).  Batch files stay in
# BUILD/range_ends_run.
.PHONY: range-ends-oracle
range-ends-oracle:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	RANGE_ENDS_N=$(open_n) RANGE_ENDS_SEED=$(open_seed) RANGE_ENDS_JOBS=$(JOBS) \
		cmake --build $(BUILD) -j $(JOBS) --target range_ends_oracle

# The writer's large random round trip (tools/round_trip.pl over the
# generator of tests/prolog/term_io_random.pl, whose small run the tests
# make): N random terms from SEED written by writeq/1, write_canonical/1
# and write_term/2 with quoted(true) and read back; prints every term whose
# text reads back as another term or not at all, and fails when there is
# one.  100000 terms take about two minutes under the emulator.
.PHONY: round-trip
round-trip:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	TRELIX_ROUND_TRIP_TERMS=$(N) TRELIX_ROUND_TRIP_SEED=$(SEED) cmake --build $(BUILD) -j $(JOBS) --target round_trip

# The wake-up comparison's large run (tools/random_wake_inline.py): N
# programs from SEED that bind a waiting variable right before an inline
# instruction that can raise, each beside the same clause with a call
# between, written to BUILD/random_wake_run.pl and run plainly and under
# the collector's torture mode; prints every program whose outcomes
# differ and fails when there is one.  tests/prolog/random_wake_inline.pl
# is the small set the tests run.
.PHONY: random-wake
random-wake:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	RANDOM_WAKE_N=$(N) RANDOM_WAKE_SEED=$(SEED) cmake --build $(BUILD) -j $(JOBS) --target random_wake

# The event comparison's large run (tests/iface/iface_test.cpp,
# Events.NoEventChangesAnAnswerOfTheLibrary, whose 150 goals the tests
# run): N random goals of throw and catch, call/N, findall, setof,
# negation, if-then-else, forall, call_cleanup and arithmetic that escapes
# to the evaluator, from SEED, each run under events posted from another
# thread that succeed, fail and raise, against its runs without events;
# fails on the first goal whose outcome no event could give.
.PHONY: random-events
random-events:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	TRELIX_EVENT_GOALS=$(N) TRELIX_EVENT_SEED=$(SEED) cmake --build $(BUILD) -j $(JOBS) --target random_events

# dif/2, when/2 and '$mgu_variables'/3 on every length of lists to N
# (tests/prolog/coroutine_long_lists.pl, whose default run takes a sample).
.PHONY: long-lists
long-lists:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	LONG_LISTS_N=$(N) cmake --build $(BUILD) -j $(JOBS) --target long_lists

# The predicate sweep (tools/sweep_predicates.py): every predicate the
# runtime and its libraries define, some 2,300 found at run time in every
# module, each called with arguments of 38 kinds (every argument of one
# kind, each argument of each kind alone, mixes, each argument of each
# cyclic kind beside valid values; 562,000 calls) under the collector's
# torture mode, JOBS processes at a time; prints the outcomes and every
# call that ended its process (crash, halt), never ended (hang, memory),
# or took more than twice its CPU limit or 100 MB, named with its
# arguments, and a summary of a line per fault; fails when there is one.
# sweep.sample in `make test` makes every 140th call.  KINDS=K1,K2,...
# makes the calls of those kinds only, among them the large ones the
# default leaves out (deep_term, long_list, long_partial_list,
# huge_integer, long_atom: megabytes each; run them with
# `tools/sweep_predicates.py --torture "" --limit 500 --memory 512M`
# directly, since under torture a call takes seconds).
.PHONY: sweep-predicates
sweep-predicates:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	SWEEP_JOBS=$(JOBS) SWEEP_KINDS=$(KINDS) cmake --build $(BUILD) -j $(JOBS) --target sweep_predicates

# The reified formulas' large random run (tools/random_reified.py): N
# formulas (20000 unless N is given) from SEED, each posted by its
# compiled clause, through call/1 and by the front end's general reading
# under four bindings, written to BUILD/random_reified_run.pl and run;
# prints every formula whose ways differ or whose solutions are not the
# brute force's, and fails when there is one.  FAMILY=ends draws most
# constants and coefficients at the range's ends and past a machine word
# and most domains in windows at both ends.
# tests/prolog/clpfd_reified_random.pl is the small set the tests run.
reified_n = $(if $(filter command line environment,$(origin N)),$(N),20000)
.PHONY: random-reified
random-reified:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	RANDOM_REIFIED_N=$(reified_n) RANDOM_REIFIED_SEED=$(open_seed) RANDOM_REIFIED_FAMILY=$(FAMILY) cmake --build $(BUILD) -j $(JOBS) --target random_reified

# CPU-time limits on a busy machine (tools/timeout_under_load.py): six
# copies of tests/prolog/timeout_short_limits.pl, 300 rounds each, under
# the collector's torture mode, held to two processors beside two busy
# loops; fails when a copy reports a limit that did not stop its goal.
.PHONY: timeout-load
timeout-load:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target timeout_under_load

# The time limits' long stresses (tools/timeout_stress_runs.py):
# tools/timeout_enumeration_stress.pl, searches of every shape (a
# choicepoint a step, kept heap, older bindings, attributed and domain
# variables, labeling) cut by limits of 1 to 1000 ms inside findall/3, \+,
# call_cleanup/2 and limits of their own, in SEEDS copies (3 unless
# given) of ROUNDS rounds (2000) per setting: plain and under
# TRELIX_GC_TORTURE 250, 37, 1000 and 250,1,check; then
# tools/timeout_stress.pl's variants 0,1,6-10,13-16 the same way under
# the three torture settings.  JOBS copies at a time (keep it to the
# processors free: the limits are CPU time, but a copy starved of
# processor time runs for hours).  Prints the rounds run per setting and
# every copy that failed (its exit status names the fault, see the
# programs' opening comments), and fails when one did.  Some two hours
# on three processors under the emulator.  CHECKS=ON configures BUILD
# with the INVARIANT checks on: `make timeout-stress CHECKS=ON
# BUILD=build-check`.
ROUNDS ?= 2000
SEEDS ?= 3
CHECKS ?= OFF
.PHONY: timeout-stress
timeout-stress:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(filter ON,$(CHECKS)),-DTRELIX_CHECKS=ON))
	TIMEOUT_STRESS_ROUNDS=$(ROUNDS) TIMEOUT_STRESS_SEEDS=$(SEEDS) TIMEOUT_STRESS_JOBS=$(JOBS) \
		cmake --build $(BUILD) -j $(JOBS) --target timeout_stress_runs

# The linear sums' large random run (tools/random_sums.py): N cases (5000
# unless N is given) from SEED of three- and four-variable sums (D #= Y - X,
# X + Y #= Z, scaled), each posted by its compiled clause, through call/1
# and by the front end's general posting in Prolog under four bindings,
# then N/2 cases of two or three three-term equations sharing variables
# (RANDOM_SUMS_PAIRS=n to change),
# written to BUILD/random_sums_run.pl and run; prints every case whose ways
# differ (outcome or fd_statistics counters) or whose solutions are not
# the brute force's, and fails when there is one.
# tests/prolog/clpfd_sums_random.pl is the small set the tests run.
sums_n = $(if $(filter command line environment,$(origin N)),$(N),5000)
.PHONY: random-sums
random-sums:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	RANDOM_SUMS_N=$(sums_n) RANDOM_SUMS_SEED=$(open_seed) cmake --build $(BUILD) -j $(JOBS) --target random_sums

# The all-different family's benchmark (tests/bench/fd_alldiff.pl through
# tools/bench_fd.py): time, backtracks and memory per problem.  A
# benchmark, not a test.
.PHONY: bench-alldiff
bench-alldiff:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_alldiff

# The classic small problems' benchmark (tests/bench/fd_classic.pl, the
# same way): queens, SEND + MORE, magic squares, sudoku, knapsacks, magic
# series, each answer checked; a wrong one gives a non-zero exit status.
# Each search stops after 600 s (BENCH_LIMIT=seconds for less).  A
# benchmark, not a test.
.PHONY: bench-fd-classic
bench-fd-classic:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_fd_classic

# The memory findall/3, findall/4, bagof/3 and setof/3 take to collect
# many solutions (tests/bench/findall_memory.pl, a process per case): the
# process's peak growth, the heap the result takes.  A benchmark, not a
# test.
.PHONY: bench-findall-memory
bench-findall-memory:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_findall_memory

# Costs that must grow linearly with their input, at sizes that double up
# to a million (tests/bench/scaling.pl, a process per case): the
# collector's time at stack depths under catch/3, call_cleanup/2,
# if-then-else, disjunctions and rethrows, the clean-ups one cut leaves
# due, sub_atom/5's time on long texts, and the posting of table/2 on
# rows of one value each.  A benchmark, not a test.
.PHONY: bench-scaling
bench-scaling:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_scaling

# The engine's figures (tools/bench_engine.py): executed instructions per
# iteration of the classic and the finite-domain programs, of start-up
# (prolog_main, with library(clpfd), trelix) and the memory of findall/3.
# Counted under the emulator's logging, so independent of the load; the
# finite-domain programs take tens of minutes.  A benchmark, not a test.
.PHONY: bench-engine
bench-engine:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target prolog_main trelix bench_programs
	python3 tools/bench_engine.py --build $(BUILD)

# The collector's share of a deep search (all_distinct labeling over 1000
# and 2000 variables, whole runs) and of a posting loop whose constraints
# stay live (instructions a post); tools/bench_engine.py's collector
# section.  A benchmark, not a test.
.PHONY: bench-collector
bench-collector:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target prolog_main
	python3 tools/bench_engine.py --build $(BUILD) --sections collector

# The user-style finite-domain programs and the posting of each
# constraint kind (tests/bench/fd_user, tools/bench_fd_user.py), work less
# null by whole runs here and, where gplc and qemu-x86_64 are installed,
# in GNU Prolog (tools/gprolog-insns), with the ratio.  A benchmark, not a
# test.
.PHONY: bench-fd-user
bench-fd-user:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target prolog_main
	python3 tools/bench_fd_user.py --build $(BUILD)

# The eight reference programs (tests/bench/fd_reference/models.pl), work
# less null by whole runs, beside their reference counts; and the null
# file's whole run.  tools/bench_engine.py's reference section.  A
# benchmark, not a test.
.PHONY: bench-reference
bench-reference:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target prolog_main
	python3 tools/bench_engine.py --build $(BUILD) --sections reference

# The cardinality constraints' benchmark (tests/bench/fd_gcc.pl, the same
# way).  A benchmark, not a test.
.PHONY: bench-gcc
bench-gcc:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_gcc

# sorting/3's benchmark (tests/bench/fd_sorting.pl, the same way).  A
# benchmark, not a test.
.PHONY: bench-sorting
bench-sorting:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_sorting

# The lexicographic chain's benchmark (tests/bench/fd_lex.pl, the same
# way).  A benchmark, not a test.
.PHONY: bench-lex
bench-lex:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_lex

# assignment/3's benchmark (tests/bench/fd_assignment.pl, the same way).
# A benchmark, not a test.
.PHONY: bench-assignment
bench-assignment:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_assignment

# disjoint1/2's benchmark (tests/bench/fd_disjoint1.pl, the same way): the
# job shops read from the public instances beside the source tree, each
# stopped after 600 s (BENCH_LIMIT=seconds for less).  A benchmark, not a
# test.
.PHONY: bench-disjoint1
bench-disjoint1:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_disjoint1

# cumulative/2's benchmark (tests/bench/fd_cumulative.pl, the same way):
# the project-scheduling instances read from the public instances beside
# the source tree, each stopped after 600 s (BENCH_LIMIT=seconds for
# less).  A benchmark, not a test.
.PHONY: bench-cumulative
bench-cumulative:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_cumulative

# cumulatives/3's benchmark (tests/bench/fd_cumulatives.pl, the same way):
# project scheduling on parallel machines from the public instances beside
# the source tree, each stopped after 600 s (BENCH_LIMIT=seconds for
# less), and tasks on five machines.  A benchmark, not a test.
.PHONY: bench-cumulatives
bench-cumulatives:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_cumulatives

# Branch and bound's benchmark (tests/bench/fd_optimise.pl, the same way):
# labeling/2 with minimize(Makespan) on the job shops ft06, la01, la03,
# la05 and the five project-scheduling instances beside the source tree,
# under several search orders, each stopped after 600 s (BENCH_LIMIT=
# seconds for less).  BENCH_BEFORE=path/to/an/older/prolog_main runs every
# problem with that build first, for figures before and after a change in
# one run.  A benchmark, not a test.
.PHONY: bench-optimise
bench-optimise:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_optimise

# disjoint2/2's benchmark (tests/bench/fd_disjoint2.pl, the same way):
# square packing, plain and with global(true), a problem per size
# (squares10 .. squares18, squaresglobal10 .. squaresglobal18) and the
# perfect tiling (perfect, perfectglobal), each stopped after 600 s
# (BENCH_LIMIT=seconds for less; tools/bench_fd.py --only picks some).
# A benchmark, not a test.
.PHONY: bench-disjoint2
bench-disjoint2:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_disjoint2

# geost's benchmark (tests/bench/fd_geost.pl, the same way): disjoint2's
# square packing with geost, plain and with task_intervals(true)
# (squares10 .. squares18, squaresintervals10 .. squaresintervals18,
# perfect, perfectintervals), a cube cut into 20, 40 and 60 boxes packed
# into a container a fifth larger (boxes20 .. boxes60, turning:
# boxesrot20 .. boxesrot60) and the pentominoes (pentominoes3 ..
# pentominoes5, pentominoes), each stopped after 600 s
# (BENCH_LIMIT=seconds for less).  A benchmark, not a test.
.PHONY: bench-geost
bench-geost:
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	cmake --build $(BUILD) -j $(JOBS) --target bench_geost

.PHONY: clean
clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_TSAN) $(BUILD).configure.log $(BUILD_SAN).configure.log \
		$(BUILD_TSAN).configure.log
