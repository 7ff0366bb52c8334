/* foreign_resources.cpp: the native half of loading and unloading foreign
 * resources.
 *
 * Holds the list of open resources (eglobal->open_resources, records in
 * engine memory), the entry-function protocol (VR_MAINFUN_PARAMS,
 * vostrel_foreign.h), the lookup of entry functions in the launcher's
 * pre-linkage tables and in shared objects (dlopen), the built-ins through
 * which module prolog's loader (Emulator/lib/foreign.pl) loads a resource,
 * takes its function addresses and unloads it, and the definition of
 * single predicates from foreign code (VR_define_c_predicate,
 * install_c_predicate).
 *
 * Invariants: a record is linked into the list before its entry function
 * runs, so a failing initialisation unloads it through the same path; a
 * resource's rname (its base name without suffix) is registered while it
 * is open and names at most one open record; a statically linked resource
 * is never closed with the dynamic loader.  Engine thread only.
 */
#include "foreign_resources.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "atoms.h"
#include "chartype.h"
#include "datadefs.h"
#include "errors.h"
#include "file_names.h"
#include "fli.h"
#include "globref.h"
#include "inline_builtins.h"
#include "memman.h"
#include "modules.h"
#include "predicates.h"
#include "stack_growth.h"
#include "terms.h"
#include "unify.h"
#include "url_objects.h"
#include "worker.h"

namespace {

constexpr char entry_prefix[] = "vr_main_VRENV_";

/* The base name without suffix of an atom's text, as an atom; 0 when the
   text has none. */
TAGGED base_atom(TAGGED name)
{
  if (!IsAtom(name))
    return 0;
  char *base = vr_basename(atom_name(name), 1);
  if (base == nullptr)
    return 0;
  const TAGGED a = *base != '\0' ? init_atom_check(base, 0) : 0;
  VR_free(base);
  return a;
}

open_resource *find_open(TAGGED name)
{
  const TAGGED base = base_atom(deref(name));
  for (open_resource *r = eglobal->open_resources; r != nullptr; r = r->next)
    if (base != 0 && r->rname == base)
      return r;
  return nullptr;
}

void unlink_resource(open_resource *res)
{
  for (open_resource **p = &eglobal->open_resources; *p != nullptr; p = &(*p)->next)
    if (*p == res) {
      *p = res->next;
      break;
    }
}

void free_resource(open_resource *res)
{
  VR_unregister_atom(res->rname);
  checkdealloc(res, sizeof *res, mm_code(MM_BIN_FOREIGN_RESOURCE));
}

bool statically_linked(const open_resource *res)
{
  return res->misc == nullptr;
}

int call_entry(open_resource *res, int flags)
{
  std::memset(&res->params, 0, sizeof res->params);
  res->params.version = VR_MAINFUN_PARAMS_VERSION;
  res->params.flags = flags;
  res->params.vrenv = &res->vrenv;
  return res->funcp(&res->params);
}

/* What an entry function must have given: success, the tables and one of
   the two calling conventions. */
bool entry_answer_ok(const open_resource *res, int rc)
{
  const VR_MAINFUN_PARAMS &p = res->params;
  return rc == 0 && p.funcs != nullptr && p.prednames != nullptr && p.arities != nullptr &&
         (p.flags & (VR_MAINFUN_WHEN_ONLY | VR_MAINFUN_LEADING_VRENV)) != 0;
}

int raise_for(const char *name)
{
  raise_error("prolog", name, 1, 1);
  return 0;
}

/* Shuts a resource down (unless it was tried before or when is -1): the
   entry function is asked for its tables again and, with a when code of 0
   or more, the deinit function runs.  False when the entry function
   refuses; *ok is the deinit function's answer. */
bool shut_down(worker *w, open_resource *res, int when, int *ok)
{
  *ok = 1;
  if (res->unload_attempted || when == -1)
    return true;
  res->unload_attempted = 1;
  const int rc = call_entry(res, VR_MAINFUN_UNLOADING);
  if (!entry_answer_ok(res, rc))
    return false;
  if (when >= 0)
    *ok = call_init_helper(w, res->params.deinit_fun,
                           (res->params.flags & VR_MAINFUN_LEADING_VRENV) ? &res->vrenv : nullptr, when);
  return true;
}

/* Closes a resource's shared object, unlinks and frees it. */
void close_resource(open_resource *res)
{
  if (!statically_linked(res))
    unload_foreign_resource(nullptr, res->misc);
  unlink_resource(res);
  free_resource(res);
}

/* Shuts a resource down and closes it.  The shutdown's answer, or 0 when
   the entry function refuses (the resource stays open). */
int unload_resource(worker *w, open_resource *res, int when)
{
  int ok;
  if (!shut_down(w, res, when, &ok)) {
    ff_fault("Foreign resource entry function API error");
    return raise_for("unload_foreign_resource");
  }
  close_resource(res);
  return ok;
}

} // namespace

/* ---- Functions ---- */

VR_MainFun *vr_is_statically_linked(const char *name)
{
  char **map = eglobal->persistent.fli_pre_map;
  void **linkage = eglobal->persistent.fli_pre_linkage;
  if (map == nullptr || linkage == nullptr || name == nullptr)
    return nullptr;
  for (std::size_t i = 0; map[i] != nullptr; i++)
    if (linkage[i] != nullptr && std::strcmp(map[i], name) == 0)
      return reinterpret_cast<VR_MainFun *>(linkage[i]);
  return nullptr;
}

void ff_fault(const char *format, ...)
{
  char buffer[2048];
  std::va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buffer, sizeof buffer, format, ap);
  va_end(ap);
  /* A message that does not fit whole is no message. */
  if (n < 0 || n >= static_cast<int>(sizeof buffer) - 1)
    buffer[0] = '\0';
  save_error(SYSTEM_ERROR, buffer, MakeSmall_checked(0));
}

VR_MainFun *load_foreign_resource(const char *path, const char *name, const char *mangled, void **handle)
{
  (void)name;
  const char *os_path = VR_to_os(path, 1);
  if (os_path == nullptr) {
    ff_fault("Path error in load_foreign_resource/1: %s", path);
    return nullptr;
  }
  void *h = dlopen(os_path, RTLD_NOW);
  if (h == nullptr) {
    const char *why = dlerror();
    ff_fault("dlopen(\"%s\") failed in load_foreign_resource/1: %s", path, why != nullptr ? why : "dlopen error");
    return nullptr;
  }
  const std::size_t len = sizeof entry_prefix + std::strlen(mangled) + 1;
  char *symbol = static_cast<char *>(VR_malloc(len));
  if (symbol == nullptr) {
    dlclose(h);
    ff_fault("out of memory in load_foreign_resource/1");
    return nullptr;
  }
  std::snprintf(symbol, len, "_%s%s", entry_prefix, mangled);
  void *entry = dlsym(h, symbol + 1);
  if (entry == nullptr)
    entry = dlsym(h, symbol);
  if (entry == nullptr) {
    const char *why = dlerror();
    ff_fault("dlsym(\"%s\") failed in load_foreign_resource/1: %s", symbol + 1, why != nullptr ? why : "dlsym error");
    VR_free(symbol);
    dlclose(h);
    return nullptr;
  }
  VR_free(symbol);
  *handle = h;
  return reinterpret_cast<VR_MainFun *>(entry);
}

void unload_foreign_resource(void *ignored, void *handle)
{
  (void)ignored;
  if (handle != nullptr)
    dlclose(handle);
}

void *get_resource_data(const char *name, int *size)
{
  *size = 0;
  char *mangled = vr_ensure_c_name(name);
  if (mangled == nullptr)
    return nullptr;
  const std::size_t len = sizeof "VostrelResource_" + std::strlen(mangled);
  char *symbol = static_cast<char *>(VR_malloc(len));
  void *data = nullptr;
  if (symbol != nullptr) {
    std::snprintf(symbol, len, "VostrelResource_%s", mangled);
    data = dlsym(RTLD_DEFAULT, symbol);
    VR_free(symbol);
  }
  VR_free(mangled);
  return data;
}

int call_init_helper(worker *w, VR_GlueFun fun, VREnv *vrenv, int when)
{
  const VR_term_ref mark = VR_new_term_refs(0);
  const int saved = w->fli_data->excp_flag;
  w->fli_data->excp_flag = 1;
  if (fun != nullptr) {
    if (vrenv != nullptr)
      reinterpret_cast<void (*)(VREnv *, int)>(fun)(vrenv, when);
    else
      reinterpret_cast<void (*)(int)>(fun)(when);
  }
  VR_reset_term_refs(mark);
  const int ok = w->fli_data->excp_flag;
  w->fli_data->excp_flag = saved;
  return ok != 0;
}

/* ---- Built-ins ---- */

/* $foreign_resource_suffix(-Suffix) */
int prolog_foreign_resource_suffix(worker *w)
{
  return cunify(w, w->term[0], init_atom_check(".so", 0));
}

/* $VR_MAINFUN_PARAMS_VERSION(-Version) */
int prolog_mainfun_params_version(worker *w)
{
  return cunify(w, w->term[0], MakeSmall_checked(VR_MAINFUN_PARAMS_VERSION));
}

/* $VR_MAIN_PREFIX(-Prefix): the prefix of entry-function names (a row of
   the development system's table). */
int prolog_vr_main_prefix(worker *w)
{
  return cunify(w, w->term[0], init_atom_check("vr_main_VRENV_", 0));
}

/* $prelinked_foreign_resource(+Name) */
int prolog_prelinked_foreign_resource(worker *w)
{
  const TAGGED base = base_atom(deref(w->term[0]));
  return base != 0 && vr_is_statically_linked(atom_name(base)) != nullptr;
}

/* $load_foreign_resource(+Name, +Module, +When) */
int prolog_load_foreign_resource(worker *w)
{
  const TAGGED name = deref(w->term[0]);
  const TAGGED when_t = deref(w->term[2]);
  if (!IsAtom(name) || !IsSmall(when_t))
    return 0;
  if (find_open(name) != nullptr)
    return 1;
  const TAGGED base = base_atom(name);
  if (base == 0)
    return 0;
  const char *base_text = atom_name(base);
  VR_MainFun *entry = vr_is_statically_linked(base_text);
  void *handle = nullptr;
  if (entry == nullptr) {
    char *mangled = vr_ensure_c_name(base_text);
    if (mangled == nullptr) {
      ff_fault("out of memory in load_foreign_resource/1");
      return raise_for("load_foreign_resource");
    }
    entry = load_foreign_resource(atom_name(name), base_text, mangled, &handle);
    VR_free(mangled);
    if (entry == nullptr)
      return raise_for("load_foreign_resource");
  }
  auto *res = static_cast<open_resource *>(checkalloc(sizeof(open_resource), mm_code(MM_BIN_FOREIGN_RESOURCE)));
  std::memset(res, 0, sizeof *res);
  res->rname = base;
  VR_register_atom(base);
  res->misc = handle;
  res->funcp = entry;
  init_vrenv(&w->fli_data, &res->vrenv, nullptr);
  open_resource **tail = &eglobal->open_resources;
  while (*tail != nullptr)
    tail = &(*tail)->next;
  *tail = res;

  const int rc = call_entry(res, VR_MAINFUN_LOADING);
  if (!entry_answer_ok(res, rc)) {
    ff_fault("Foreign resource entry function API error");
    /* Raised after the release below: its goal is built now. */
    raise_for("load_foreign_resource");
    unload_resource(w, res, -1);
    return 0;
  }
  const bool lead = (res->params.flags & VR_MAINFUN_LEADING_VRENV) != 0;
  if (lead)
    res->vrenv.stash = &res->vrenv;
  if (!call_init_helper(w, res->params.init_fun, lead ? &res->vrenv : nullptr, GetSmall(when_t))) {
    unload_resource(w, res, -2);
    return 0;
  }
  return 1;
}

namespace {

/* The head of a declaration fallback(Head, Name), Name an atom, and Name
   in *name (when asked); 0 for any other term. */
TAGGED fallback_head(TAGGED t, TAGGED *name)
{
  t = deref(t);
  if (!IsStructure(t) || IsBoxHeader(TagToSTR(t)[0]) || Arity(TagToSTR(t)[0]) != 2 ||
      std::strcmp(atom_name(FunctorName(TagToSTR(t)[0])), "fallback") != 0)
    return 0;
  const TAGGED n = deref(TagToSTR(t)[2]);
  if (!IsAtom(n))
    return 0;
  if (name != nullptr)
    *name = n;
  return deref(TagToSTR(t)[1]);
}

} // namespace

/* $foreign_resource_symbols(+Name, +Specs, -Stash): Specs is a list of
   compound terms whose third argument is the predicate (its name and
   arity; for fallback(Head, Name), Head's) and whose fourth receives the
   function's address. */
int prolog_foreign_resource_symbols(worker *w)
{
  open_resource *res = find_open(w->term[0]);
  if (res == nullptr)
    return 0;
  TAGGED specs = deref(w->term[1]);
  int count = 0;
  for (TAGGED l = specs; IsList(l); l = deref(TagToLST(l)[1]))
    count++;
  if (heap_short(w, 132 + 3 * count)) {
    call_overflow(w, 131 + 3 * count, 3);
    specs = deref(w->term[1]);
  }
  const VR_MAINFUN_PARAMS &p = res->params;
  /* The table's names as atoms, looked up (never made) once a call: each
     spec is then found by comparing words, where a text comparison with
     every entry before it made the whole call quadratic in the table (a
     hundred entries for the finite-domain library).  A name no atom has
     matches no spec's name; the first entry that matches is the same. */
  std::vector<TAGGED> names;
  for (int i = 0; p.funcs[i] != nullptr; i++)
    names.push_back(init_atom_check(p.prednames[i], 1));
  for (; IsList(specs); specs = deref(TagToLST(specs)[1])) {
    const TAGGED spec = deref(TagToLST(specs)[0]);
    if (!IsStructure(spec) || Arity(TagToSTR(spec)[0]) < 4)
      return 0;
    TAGGED pred = deref(TagToSTR(spec)[3]);
    if (TAGGED head = fallback_head(pred, nullptr))
      pred = head;
    TAGGED pname;
    int arity;
    if (IsAtom(pred)) {
      pname = pred;
      arity = 0;
    } else if (IsStructure(pred) && !IsBoxHeader(TagToSTR(pred)[0])) {
      pname = FunctorName(TagToSTR(pred)[0]);
      arity = static_cast<int>(Arity(TagToSTR(pred)[0]));
    } else {
      return 0;
    }
    std::size_t i = 0;
    while (i < names.size() && !(names[i] == pname && p.arities[i] == arity))
      i++;
    if (i == names.size()) {
      ff_fault("failed to resolve symbol \"%s\": not in table", atom_name(pname));
      return raise_for("load_foreign_resource");
    }
    const TAGGED address = make_integer_term(w, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(p.funcs[i])));
    if (!cunify(w, TagToSTR(spec)[4], address))
      return 0;
  }
  const TAGGED stash = (p.flags & VR_MAINFUN_LEADING_VRENV)
                           ? make_integer_term(w, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(&res->vrenv)))
                           : MakeSmall_checked(0);
  return cunify(w, w->term[2], stash);
}

/* ---- The stub's items ---- */

namespace {

/* A declared argument type's kind (0 float, 1 integer or address, 2 term,
   3 atom, 4 string, 5 codes), -1 for anything else. */
int type_kind(TAGGED t)
{
  t = deref(t);
  if (IsAtom(t)) {
    static constexpr const char *names[] = {"float", "integer", "address", "term", "atom", "string", "codes"};
    static constexpr int kinds[] = {0, 1, 1, 2, 3, 4, 5};
    const char *text = atom_name(t);
    for (std::size_t i = 0; i < std::size(names); i++)
      if (std::strcmp(text, names[i]) == 0)
        return kinds[i];
    return -1;
  }
  if (IsStructure(t) && !IsBoxHeader(TagToSTR(t)[0]) && Arity(TagToSTR(t)[0]) == 1 &&
      std::strcmp(atom_name(FunctorName(TagToSTR(t)[0])), "address") == 0)
    return 1;
  return -1;
}

/* The inner term of +T or -T with the sign's text, or 0. */
TAGGED signed_type(TAGGED t, const char *sign)
{
  t = deref(t);
  if (!IsStructure(t) || IsBoxHeader(TagToSTR(t)[0]) || Arity(TagToSTR(t)[0]) != 1 ||
      std::strcmp(atom_name(FunctorName(TagToSTR(t)[0])), sign) != 0)
    return 0;
  return TagToSTR(t)[1];
}

} // namespace

/* $fli_stub_items(+Head, +Address, +Lead, +Pred, -Items, -Bytes): what
   foreign.pl's arg_kinds/4 and compile_c_call/7 make of Head's declared
   arguments, the items of $make_bytecode_object/4 and the code's size,
   computed here because every foreign predicate of every resource a
   program or library loads takes them (some hundred for the
   finite-domain library: a good part of its load).  The two must agree
   item for item (tests/prolog/foreign_stub_items.pl compares them).
   Fails for whatever that path would not take as it is (a type it does
   not know, two return values, too many arguments, an Address or Lead
   that is not an integer), which the caller then leaves to it, errors
   included.  Head may be fallback(Head1, Name): the items of
   fallback_items/9, Pred Module:Name1/Arity1 for Head1. */
int prolog_fli_stub_items(worker *w)
{
  enum { in, out, ret };
  struct farg {
    int mode;
    int kind;
  };
  TAGGED fallback = 0;
  TAGGED head = deref(w->term[0]);
  if (TAGGED h = fallback_head(head, &fallback))
    head = deref(h);
  unsigned arity = 0;
  if (!IsAtom(head)) {
    if (!IsStructure(head) || IsBoxHeader(TagToSTR(head)[0]))
      return 0;
    arity = Arity(TagToSTR(head)[0]);
  }
  if (!is_integer_term(deref(w->term[1])) || !is_integer_term(deref(w->term[2])))
    return 0;
  farg args[256];
  if (arity > std::size(args))
    return 0;
  int n_in = 0, n_out = 0, n_term = 0, n_ret = 0, n_double = 0;
  for (unsigned i = 0; i < arity; i++) {
    const TAGGED t = deref(TagToSTR(head)[i + 1]);
    TAGGED type;
    farg a{};
    if ((type = signed_type(t, "+")) != 0) {
      a.mode = in;
    } else if ((type = signed_type(t, "-")) != 0) {
      a.mode = out;
    } else if (IsList(t) && deref(TagToLST(t)[1]) == atom_nil && (type = signed_type(TagToLST(t)[0], "-")) != 0) {
      a.mode = ret;
    } else {
      return 0;
    }
    if ((a.kind = type_kind(type)) < 0)
      return 0;
    n_in += a.mode == in;
    n_out += a.mode == out;
    n_ret += a.mode == ret;
    n_term += a.kind == 2 && a.mode != ret;
    n_double += a.kind == 0 && a.mode != out;
    args[i] = a;
  }
  if (n_ret > 1 || n_in + n_out + 1 > 513 || n_term > 256)
    return 0;
  const TAGGED pred = deref(w->term[3]);
  if (fallback != 0 &&
      (n_term != static_cast<int>(arity) || !IsStructure(pred) || IsBoxHeader(TagToSTR(pred)[0]) ||
       Arity(TagToSTR(pred)[0]) != 2))
    return 0;
  /* Items: 6 to open, 2 a push, 4 for the call, 2 a pop, 1 to close; each
     a list cell and at most a structure of one argument. */
  const long words = 4 * (6 + 4 * static_cast<long>(arity) + 4 + 1) + 16 + 8;
  if (heap_short(w, words))
    call_overflow(w, static_cast<int>(words), 6);
  const TAGGED address = deref(w->term[1]), lead = deref(w->term[2]);
  const bool no_lead = IsSmall(lead) && GetSmall(lead) == 0;
  const unsigned arity1 = no_lead ? arity : arity + 1;
  const int call = arity1 <= 8 && n_double == 0 ? 299 : 297;
  /* Parameters that are all terms, a returned value (if any) after them:
     CALL_FOREIGN_TERMS opens the call and passes them. */
  bool terms_first = call == 299 && n_out == 0;
  if (fallback != 0 && !terms_first)
    return 0;
  for (unsigned i = 0; terms_first && i < arity; i++)
    terms_first = (args[i].mode == in && args[i].kind == 2) || (args[i].mode == ret && i + 1 == arity);
  const TAGGED f_o = MakeFunctor(init_atom_check("o", 0), 1), f_x = MakeFunctor(init_atom_check("x", 0), 1),
               f_y = MakeFunctor(init_atom_check("y", 0), 1), f_long = MakeFunctor(init_atom_check("long", 0), 1),
               f_entry = MakeFunctor(init_atom_check("emul_entry", 0), 1);
  TAGGED *h = w->global_top;
  auto one = [&h](TAGGED f, TAGGED a) {
    h[0] = f;
    h[1] = a;
    h += 2;
    return MakeSTR(h - 2);
  };
  auto small = [](long v) { return MakeSmall_checked(static_cast<VR_INTEGER>(v)); };
  TAGGED items[6 + 4 * 256 + 4 + 3];
  std::size_t n = 0;
  items[n++] = one(f_o, small(!terms_first ? 293 : fallback != 0 ? 361 : 357));
  items[n++] = small(0);
  items[n++] = small(arity);
  items[n++] = small(n_term);
  items[n++] = one(f_entry, deref(w->term[3]));
  items[n++] = one(f_long, lead);
  long pos = 8;
  for (unsigned i = 0; !terms_first && i < arity; i++) {
    if (args[i].mode == in) {
      items[n++] = one(f_o, small(300 + args[i].kind));
      items[n++] = one(f_x, small(i));
      pos += 2;
    } else if (args[i].mode == out) {
      items[n++] = one(f_o, small(306 + args[i].kind));
      pos += 1;
    }
  }
  if (pos % 2 == 1) {
    items[n++] = one(f_o, small(call));
    items[n++] = one(f_long, address);
    items[n++] = small(8 + 4 * static_cast<long>(arity));
    pos += 4;
  } else {
    items[n++] = one(f_o, small(call - 1));
    items[n++] = small(0);
    items[n++] = one(f_long, address);
    items[n++] = small(8 + 4 * static_cast<long>(arity));
    pos += 5;
  }
  for (unsigned i = 0; i < arity; i++) {
    if (args[i].mode == out || args[i].mode == ret) {
      items[n++] = one(f_o, small((args[i].mode == out ? 312 : 318) + args[i].kind));
      items[n++] = one(f_y, small(i));
      pos += 2;
    }
  }
  if (fallback != 0) {
    /* FOREIGN_FALLBACK(Q) and Module:Name/(Arity + 1). */
    h[0] = MakeFunctor(init_atom_check("/", 0), 2);
    h[1] = fallback;
    h[2] = small(arity + 1);
    h[3] = MakeFunctor(init_atom_check(":", 0), 2);
    h[4] = TagToSTR(pred)[1];
    h[5] = MakeSTR(h);
    const TAGGED target = MakeSTR(h + 3);
    h += 6;
    if (pos % 2 == 1) {
      items[n++] = one(f_o, small(360));
      pos += 3;
    } else {
      items[n++] = one(f_o, small(359));
      items[n++] = small(0);
      pos += 4;
    }
    items[n++] = one(f_entry, target);
  }
  items[n++] = one(f_o, small(295));
  const long end = pos + 1 + (pos + 1) % 2;
  TAGGED list = atom_nil;
  for (std::size_t k = n; k-- > 0;) {
    h[0] = items[k];
    h[1] = list;
    list = MakeLST(h);
    h += 2;
  }
  w->global_top = h;
  return cunify(w, w->term[4], list) && cunify(w, w->term[5], small(2 * end));
}

void unload_all_foreign_resources(worker *w, int when)
{
  /* Newest first: a resource loaded after another may use it (the
     finite-domain library the timeout library), also while it shuts
     down. */
  while (eglobal->open_resources != nullptr) {
    open_resource *res = eglobal->open_resources;
    while (res->next != nullptr)
      res = res->next;
    int ok;
    /* An entry function that refuses to unload is closed anyway: the
       program (or the engine) that had it is gone. */
    (void)shut_down(w, res, when, &ok);
    close_resource(res);
  }
}

/* $unload_foreign_resource(+Name, +Module, +When) */
int prolog_unload_foreign_resource(worker *w)
{
  const TAGGED when_t = deref(w->term[2]);
  open_resource *res = find_open(w->term[0]);
  if (res == nullptr) {
    save_error(EXISTENCE_ERROR + (4 << 8), "", deref(w->term[0]));
    return raise_for("unload_foreign_resource");
  }
  return unload_resource(w, res, IsSmall(when_t) ? GetSmall(when_t) : 0);
}

/* ---- Single predicates from foreign code ---- */

namespace {

struct simple_pred_stash {
  TAGGED name;
  int arity;
  VR_CPredFun *fun;
  void *stash;
};

} // namespace

int simple_pred_dispatcher(void *record, VR_term_ref base)
{
  auto *r = static_cast<simple_pred_stash *>(record);
  worker *w = self;
  const VR_term_ref mark = VR_new_term_refs(0);
  const VR_term_ref goal = VR_new_term_ref();
  VR_term_ref args[255];
  for (int i = 0; i < r->arity && i < 255; i++)
    args[i] = base + i;
  const int built = r->arity == 0 ? VR_put_atom(goal, r->name) : VR_cons_functor_array(goal, r->name, r->arity, args);
  const int saved = w->fli_data->excp_flag;
  int rc = 0;
  bool flag_kept = false;
  if (built) {
    w->fli_data->excp_flag = 1;
    rc = r->fun(goal, r->stash);
    flag_kept = w->fli_data->excp_flag != 0;
  }
  VR_reset_term_refs(mark);
  if (built && flag_kept && rc == 1) {
    w->fli_data->excp_flag = saved;
    return 1;
  }
  w->fli_data->excp_flag = 0;
  return 0;
}

int VR_define_c_predicate(const char *name, int arity, const char *module, VR_CPredFun *fun, void *stash)
{
  mod_def *m = eglobal->typein_mod;
  if (module != nullptr && *module != '\0') {
    if (!wci_valid_string(module))
      return 0;
    const TAGGED mname = init_atom_check(module, 1);
    m = mname != 0 ? find_module(mname, 0) : nullptr;
    if (m == nullptr)
      return 0;
  }
  if (name == nullptr || !wci_valid_string(name)) {
    vr_set_errno(14);
    return 0;
  }
  const TAGGED atom = init_atom_check(name, 0);
  if (atom == 0)
    return 0;
  VR_register_atom(atom);
  if (static_cast<unsigned>(arity) > 255 || fun == nullptr) {
    VR_unregister_atom(atom);
    return 0;
  }
  auto *record = static_cast<simple_pred_stash *>(VR_malloc(sizeof(simple_pred_stash)));
  if (record == nullptr) {
    VR_unregister_atom(atom);
    return 0;
  }
  *record = {atom, arity, fun, stash};
  /* The two addresses may need boxes: each is made with heap room, and
     the words are read only when both are made. */
  TAGGED args[5];
  VR_term_ref mark = VR_new_term_refs(0);
  const VR_term_ref dref = VR_new_term_ref(), rref = VR_new_term_ref();
  VR_put_integer(dref, static_cast<long>(reinterpret_cast<std::uintptr_t>(&simple_pred_dispatcher)));
  VR_put_integer(rref, static_cast<long>(reinterpret_cast<std::uintptr_t>(record)));
  args[0] = atom;
  args[1] = MakeSmall_checked(arity);
  args[2] = m->name;
  args[3] = vr_ref_term(dref);
  args[4] = vr_ref_term(rref);
  VR_reset_term_refs(mark);
  definition *d = insert_definition(eglobal->prolog_module, init_atom_check("fli_define_stash_predicate", 0), 5, 0);
  const int rc = d != nullptr ? vr_query_once(d, args, false, true) : 0;
  if (rc == 1)
    return 1;
  vr_set_errno(16);
  VR_unregister_atom(atom);
  VR_free(record);
  return 0;
}

void install_c_predicate(const char *name, int arity, const char *module, int install, c_predicate_fn function)
{
  mod_def *m = module == nullptr ? eglobal->prolog_module : find_module(init_atom_check(module, 0), 1);
  if (m == nullptr)
    return;
  definition *d = insert_definition(m, init_atom_check(name, 0), arity, 1);
  if (d == nullptr)
    return;
  undefine_predicate(d);
  if (install) {
    redefine_predicate(d, ENTER_C);
    d->proc.code.cinfo = function;
    update_exports(d, ENTER_C);
  }
}
