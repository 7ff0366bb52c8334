// prolog_tests: runs a Prolog test file in a fresh runtime instance.
//
//   prolog_tests FILE.pl
//
// The file is consulted into `user`; every load error counts as a failed
// test.  Then the file is read again for its test items:
//
//   test(Name) :- Body.                  passes when Body succeeds (once);
//   expect(Name, Goal, [S1, S2, ...]).   Goal's solutions, each written as
//                                        the instantiated Goal, must be
//                                        exactly S1, S2, ... in this order;
//   expect(Name, Template, Goal, Sols).  the same, writing Template;
//   uncaught(Name, Goal, Ball).          Goal ends with the exception Ball
//                                        uncaught at the query boundary
//                                        (compared as text).
//
// Solutions are compared as canonical text with variables written `_`, so
// `[f(_)]` expects one solution with an unbound argument.  Finally the
// clause verifier runs over every compiled clause of every module, and a
// clause it rejects is a failure too.  Prints one line per failure and
// "N passed, N failed"; exits 0 only when nothing failed and some item ran
// or was left out by name (a file whose only item cannot run in a mode).
// With TRELIX_TEST_ITEM_TIMES set it also prints each item's name and its
// wall time, to see where a long file spends its time.
//
// The file runs in a directory of its own, made under TMPDIR (else /tmp)
// and removed at the end, so that the files a test writes by a relative
// name go neither into the source tree nor into whatever directory the
// runner was started from, and two runs of one file never share them.
// That directory is the process's working directory and its TMPDIR too
// (child processes and temporary files land there).  A test writes only
// there: a file left behind in the directory the runner was started from,
// in TMPDIR when one was given, or in /tmp under a name holding the
// runner's process id, is a failure ("left behind"), found by comparing
// those directories' entries at the start and at the end.  (CTest gives
// each run a working directory and TMPDIR of its own, so nothing else
// writes there meanwhile; other runs' own directories are not counted.)
//
// TRELIX_TEST_LEAVE_OUT=name,name,... names items not to run (the build
// sets it where a file's dearest items only repeat, many times slower,
// what another build runs; see CMakeLists.txt).  Each name must be an
// item of the file (a stale name is a failure), and the summary says how
// many were left out: "N passed, N failed, N left out".
//
// TRELIX_TEST_SHARE=N runs a deterministic Nth of the file's numbered
// items, counted among those left out: items named NAME_K (K digits) form
// a family per NAME, and of each family in file order the first and every
// Nth after it run; items without a number at the end all run.  The
// generated oracle files, hundreds of random instances each in families of
// one kind, run so in the default test set (every family still checked);
// their whole runs are labelled long (see CMakeLists.txt).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <dirent.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "file_names.h"
#include "atoms.h"
#include "compiler.h"
#include "datadefs.h"
#include "globref.h"
#include "indexing.h"
#include "inline_builtins.h"
#include "initial_atoms.h"
#include "modules.h"
#include "predicates.h"
#include "query.h"
#include "library.h"
#include "runtime_boot.h"
#include "exception_store.h"
#include "term_reader.h"
#include "term_text.h"
#include "terms.h"
#include "tokenizer.h"
#include "verifier.h"
#include "worker.h"

namespace {

worker *w = nullptr;
int passed = 0, failed = 0;

void fail_test(const std::string &name, const std::string &why)
{
  failed++;
  std::printf("FAIL %s: %s\n", name.c_str(), why.c_str());
}


// Every term the runner writes lies in the heap (read, solved or loaded
// there), and the checked writer writes whatever a fault may have left in
// it without faulting itself.
std::string text_of(TAGGED t) { return without_variable_numbers(heap_term_to_text(t)); }

// Reads one term from text (no full stop needed); 0 on a syntax error.
TAGGED read_text(const std::string &text)
{
  std::string full = text + " .";
  text_source src;
  text_source_init(&src, full.c_str(), full.size());
  read_result r{};
  if (read_clause_term(w, &src.base, 0, &r) != READ_OK)
    return 0;
  return deref(r.term);
}

bool is(TAGGED t, const char *name, unsigned arity)
{
  return IsStructure(t) && TagToSTR(t)[0] == MakeFunctor(init_atom_check(name, 0), arity);
}
TAGGED arg(TAGGED t, unsigned i) { return deref(TagToSTR(t)[i]); }

struct item {
  enum { TEST, EXPECT, UNCAUGHT } kind;
  std::string name;
  std::string text; // test: the name term; expect: the whole expect term
  // The name holds a variable: `test(Name) :- case(Name), ...` would run
  // once, for whichever name came first, and pass when any one case does.
  bool unground = false;
};

std::vector<item> collect_items(const std::string &path)
{
  std::vector<item> items;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  text_source src;
  text_source_init(&src, text.c_str(), text.size());
  for (;;) {
    std::ptrdiff_t mark = w->global_top - w->heap_start;
    read_result r{};
    int status = read_clause_term(w, &src.base, 0, &r);
    if (status == READ_IO_ERROR)
      break;
    if (status != READ_OK)
      continue;
    TAGGED t = deref(r.term);
    if (t == MakeAtom(atom_end_of_file_enum))
      break;
    TAGGED head = is(t, ":-", 2) ? arg(t, 1) : t;
    if (is(head, "test", 1))
      items.push_back({item::TEST, heap_term_to_text(arg(head, 1)), heap_term_to_text(arg(head, 1))});
    else if (head == t && (is(t, "expect", 3) || is(t, "expect", 4)))
      items.push_back({item::EXPECT, heap_term_to_text(arg(t, 1)), heap_term_to_text(t)});
    else if (head == t && is(t, "uncaught", 3))
      items.push_back({item::UNCAUGHT, heap_term_to_text(arg(t, 1)), heap_term_to_text(t)});
    else
      head = 0;
    if (head != 0)
      items.back().unground = !bu1_ground(w, arg(head, 1));
    w->global_top = w->heap_start + mark;
  }
  return items;
}

// Which items a run of one Nth of the numbered items makes (see the
// file's head): the family of NAME_K is NAME, and a family's items are
// counted in file order.
std::vector<bool> share_of(const std::vector<item> &items, long share)
{
  std::vector<bool> runs(items.size(), true);
  if (share == 1)
    return runs;
  std::map<std::string, long> seen;
  for (std::size_t i = 0; i < items.size(); i++) {
    const std::string &name = items[i].name;
    std::size_t digits = name.find_last_not_of("0123456789");
    if (digits == std::string::npos || digits + 1 == name.size() || name[digits] != '_')
      continue;
    runs[i] = seen[name.substr(0, digits)]++ % share == 0;
  }
  return runs;
}

std::string exception_text()
{
  TAGGED ball = load_stored_exception(w);
  std::string e = ball != 0 ? text_of(ball) : std::string("?");
  erase_stored_exception();
  return e;
}

void run_test(const item &it)
{
  TAGGED name = read_text(it.text);
  definition *d = insert_definition(find_module(init_atom_check("user", 0), 1), init_atom_check("test", 0), 1, 0);
  if (name == 0 || d == nullptr) {
    fail_test(it.name, "cannot run");
    return;
  }
  query q;
  int res = query_open(w, &q, d, &name);
  if (query_undo(w, &q) < 0 && res >= 0)
    res = -1;
  if (res == 1)
    passed++;
  else if (res == 0)
    fail_test(it.name, "failed");
  else
    fail_test(it.name, "uncaught exception " + exception_text());
}

// Compiles '$expect'(Template) :- Goal into user, replacing the previous
// one; false (and a failure reported) when that cannot be done.
bool compile_goal(const item &it, TAGGED templ, TAGGED goal, compiled_clause *cc)
{
  mod_def *user = find_module(init_atom_check("user", 0), 1);
  TAGGED *h = w->global_top;
  w->global_top += 5;
  h[0] = MakeFunctor(init_atom_check("$expect", 0), 1);
  h[1] = templ;
  h[2] = MakeFunctor(init_atom_check(":-", 0), 2);
  h[3] = MakeSTR(h);
  h[4] = goal;
  std::string message;
  if (!compile_clause(w, MakeSTR(h + 2), user, cc, &message)) {
    fail_test(it.name, "cannot compile the goal: " + message);
    return false;
  }
  undefine_predicate(cc->def);
  redefine_predicate(cc->def, ENTER_COMPACTCODE);
  insert_compactcode(cc->def, cc->clause, static_cast<int>(cc->ix), cc->key);
  std::string why;
  if (!verify_clause(cc->clause, 1, &why)) {
    fail_test(it.name, "verifier: " + why);
    return false;
  }
  return true;
}

void run_uncaught(const item &it)
{
  TAGGED t = read_text(it.text);
  if (t == 0) {
    fail_test(it.name, "cannot read the test back");
    return;
  }
  const std::string expected = text_of(arg(t, 3));
  compiled_clause cc;
  if (!compile_goal(it, atom_nil, arg(t, 2), &cc))
    return;
  query q;
  TAGGED a = atom_nil;
  int res = query_open(w, &q, cc.def, &a);
  if (query_undo(w, &q) < 0 && res >= 0)
    res = -1;
  if (res >= 0) {
    fail_test(it.name, std::string("expected the uncaught exception ") + expected + " but the goal " +
                           (res == 1 ? "succeeded" : "failed"));
    return;
  }
  const std::string got = exception_text();
  if (got == expected)
    passed++;
  else
    fail_test(it.name, "expected the uncaught exception " + expected + " but got " + got);
}

void run_expect(const item &it)
{
  TAGGED t = read_text(it.text);
  if (t == 0) {
    fail_test(it.name, "cannot read the test back");
    return;
  }
  const bool four = is(t, "expect", 4);
  TAGGED templ = four ? arg(t, 2) : arg(t, 2);
  TAGGED goal = four ? arg(t, 3) : arg(t, 2);
  TAGGED sols = four ? arg(t, 4) : arg(t, 3);
  std::vector<std::string> expected;
  for (TAGGED l = sols; IsList(l); l = deref(TagToLST(l)[1]))
    expected.push_back(text_of(TagToLST(l)[0]));
  compiled_clause cc;
  if (!compile_goal(it, templ, goal, &cc))
    return;

  VR_globref held = VR_alloc_globrefs(1);
  held->term = w->global_top[0] = PointerToTerm(w->global_top);
  w->global_top++;
  std::vector<std::string> got;
  query q;
  TAGGED a = held->term;
  int res = query_open(w, &q, cc.def, &a);
  while (res == 1 && got.size() <= expected.size()) {
    got.push_back(text_of(held->term));
    res = query_next(w, &q);
  }
  if (query_undo(w, &q) < 0 && res >= 0)
    res = -1;
  VR_free_globrefs(held);
  if (res < 0) {
    fail_test(it.name, "uncaught exception " + exception_text());
    return;
  }
  if (got == expected) {
    passed++;
    return;
  }
  std::string g, e;
  for (const std::string &s : got)
    g += (g.empty() ? "" : ", ") + s;
  for (const std::string &s : expected)
    e += (e.empty() ? "" : ", ") + s;
  fail_test(it.name, "expected [" + e + "] but got [" + g + (res == 1 ? ", ..." : "") + "]");
}

void verify_module(mod_def *m, void *)
{
  for_each_predicate(m, [](definition *d, void *) {
    if (!is_compiled_type(predtyp(d)) || d->proc.code.incoreinfo == nullptr || d->module != d->defined_in)
      return;
    incore_info *info = d->proc.code.incoreinfo;
    emul_info *end = *info->clauses_tail;
    for (emul_info *c = info->clauses; c != end; c = c->next) {
      std::string why;
      if (!verify_clause(c, d->proc.arity, &why))
        fail_test(std::string("verify ") + atom_name(d->proc.printname) + "/" + std::to_string(d->proc.arity), why);
    }
  }, nullptr);
}

} // namespace

namespace {

int remove_entry(const char *path, const struct stat *, int, struct FTW *) { return std::remove(path); }

/* The run's own working directory, removed with what the tests left in it
   at the end of the run or when main returns. */
struct scratch_directory {
  std::string path;
  void remove()
  {
    if (!path.empty())
      nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
    path.clear();
  }
  ~scratch_directory() { remove(); }
};

constexpr const char scratch_prefix[] = "prolog_tests_";

/* The entries of a directory, but the own directories of runs of this
   runner, which runs started beside this one make and remove meanwhile. */
std::set<std::string> entries_of(const std::string &dir)
{
  std::set<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (const dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name.compare(0, sizeof scratch_prefix - 1, scratch_prefix) != 0)
        names.insert(name);
    }
    closedir(d);
  }
  return names;
}

/* Whether a name holds the number n as a whole run of digits. */
bool names_number(const std::string &name, long n)
{
  const std::string digits = std::to_string(n);
  for (std::size_t at = name.find(digits); at != std::string::npos; at = name.find(digits, at + 1)) {
    const std::size_t end = at + digits.size();
    if ((at == 0 || !std::isdigit(static_cast<unsigned char>(name[at - 1]))) &&
        (end == name.size() || !std::isdigit(static_cast<unsigned char>(name[end]))))
      return true;
  }
  return false;
}

/* The directories where a test must leave nothing, as they were when the
   run started: the one it was started from, TMPDIR if given, and /tmp,
   where only names holding this process's id count (other programs write
   there at any time). */
struct outside_directories {
  struct watched {
    std::string path;
    bool own_pid_only;
    std::set<std::string> before;
  };
  std::vector<watched> dirs;

  void watch(const std::string &path, bool own_pid_only)
  {
    for (const watched &d : dirs)
      if (d.path == path)
        return;
    dirs.push_back({path, own_pid_only, entries_of(path)});
  }

  /* Each entry made meanwhile, reported as a failure. */
  void check()
  {
    const long pid = static_cast<long>(getpid());
    for (const watched &d : dirs)
      for (const std::string &name : entries_of(d.path))
        if (d.before.count(name) == 0 && (!d.own_pid_only || names_number(name, pid)))
          fail_test("left behind", d.path + "/" + name + ": a test wrote outside the run's own directory");
  }
};

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: prolog_tests FILE.pl\n");
    return 2;
  }
  // The test file by its absolute name, read after the move to the
  // run's own directory.
  char *absolute = realpath(argv[1], nullptr);
  if (absolute == nullptr) {
    std::printf("cannot read %s\n", argv[1]);
    return 2;
  }
  std::string file_name = absolute;
  std::free(absolute);
  argv[1] = file_name.data();
  // The run's own directory, made before the runtime starts so that the
  // runtime takes it as its current directory and its TMPDIR.
  outside_directories outside;
  scratch_directory scratch;
  {
    const char *tmp = std::getenv("TMPDIR");
    const bool tmp_given = tmp != nullptr && *tmp != '\0';
    const std::string parent = tmp_given ? tmp : "/tmp";
    // /tmp first: wherever else it comes, only names with this process's
    // id count there.
    outside.watch("/tmp", true);
    char *started_in = getcwd(nullptr, 0);
    if (started_in != nullptr)
      outside.watch(started_in, false);
    std::free(started_in);
    if (tmp_given)
      outside.watch(parent, false);
    std::string pattern = parent + "/" + scratch_prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0 ||
        setenv("TMPDIR", pattern.c_str(), 1) != 0) {
      std::fprintf(stderr, "prolog_tests: no working directory of its own under %s\n", parent.c_str());
      return 2;
    }
    scratch.path = pattern;
  }
  if (runtime_start(argc - 1, argv + 1) != 1) {
    fail_test("start-up", "the runtime with its library did not start");
    std::printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }
  if (VR_set_current_dir(scratch.path.c_str()) < 0) {
    std::fprintf(stderr, "prolog_tests: cannot work in %s\n", scratch.path.c_str());
    return 2;
  }
  w = self;
  std::vector<std::string> errors;
  int n = consult_file(w, argv[1], find_module(init_atom_check("user", 0), 1), &errors);
  if (n == CONSULT_HALTED) {
    // halt or abort while loading: the tests cannot run.
    erase_stored_exception();
    for (const std::string &e : errors)
      fail_test("load", e);
    fail_test("load", "halt or abort ended the load");
    runtime_stop();
    std::printf("%d passed, %d failed\n", passed, failed);
    return 1;
  }
  if (n < 0) {
    std::printf("cannot read %s\n", argv[1]);
    return 2;
  }
  for (const std::string &e : errors)
    fail_test("load", e);
  const bool item_times = std::getenv("TRELIX_TEST_ITEM_TIMES") != nullptr;
  std::vector<std::string> leave_out;
  if (const char *names = std::getenv("TRELIX_TEST_LEAVE_OUT")) {
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');)
      if (!name.empty())
        leave_out.push_back(name);
  }
  const std::vector<item> items = collect_items(argv[1]);
  for (const std::string &name : leave_out)
    if (std::none_of(items.begin(), items.end(), [&](const item &it) { return it.name == name; }))
      fail_test(name, "named in TRELIX_TEST_LEAVE_OUT but no item of the file");
  long share = 1;
  if (const char *n = std::getenv("TRELIX_TEST_SHARE")) {
    char *end = nullptr;
    share = std::strtol(n, &end, 10);
    if (end == n || *end != '\0' || share < 1) {
      std::fprintf(stderr, "prolog_tests: TRELIX_TEST_SHARE must be a positive integer, not \"%s\"\n", n);
      return 2;
    }
  }
  const std::vector<bool> in_share = share_of(items, share);
  int left_out = 0;
  for (std::size_t i = 0; i < items.size(); i++) {
    const item &it = items[i];
    if (!in_share[i] || std::find(leave_out.begin(), leave_out.end(), it.name) != leave_out.end()) {
      left_out++;
      continue;
    }
    auto started = std::chrono::steady_clock::now();
    // Each item's query is undone (query_undo), so what it posted is
    // released with its trail: a constraint left live at the end of a test
    // would otherwise keep global references into the heap given back
    // below, for the next collection to follow into whatever the heap
    // holds there then.  What the runner put on the heap around the query
    // (the compiled goal, the template's variable) is garbage as well;
    // give it back at once unless a collection has moved the heap
    // meanwhile (the collector reclaims it then).  The trail top is left
    // where undoing put it: a trail tidied during the item (which happens
    // without any collection) has moved its older entries down, and an
    // offset remembered from before would now lie past its end, inside
    // words the item wrote there.
    std::ptrdiff_t mark = w->global_top - w->heap_start;
    std::int64_t collections = eglobal->stats.gc_count;
    if (it.unground)
      fail_test(it.name, "an item's name must hold no variable");
    else if (it.kind == item::TEST)
      run_test(it);
    else if (it.kind == item::EXPECT)
      run_expect(it);
    else
      run_uncaught(it);
    if (eglobal->stats.gc_count == collections)
      w->global_top = w->heap_start + mark;
    if (item_times)
      std::printf("item %s: %.2f s\n", it.name.c_str(),
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
  for_each_module(verify_module, nullptr);
  // What the tests wrote to the runtime's streams reaches its devices
  // before the runner's own summary.
  runtime_stop();
  scratch.remove();
  outside.check();
  if (left_out > 0)
    std::printf("%d passed, %d failed, %d left out\n", passed, failed, left_out);
  else
    std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 && passed + left_out > 0 ? 0 : 1;
}
