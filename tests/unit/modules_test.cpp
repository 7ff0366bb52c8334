// Modules: creation and look-up, module declarations and their export
// lists, importing by predicate indicator, the type-in module.
#include <gtest/gtest.h>

#include <string>

#include "database_fixture.h"

namespace modules_test {

namespace {

// Runs the module predicates on argument terms through call, then checks both the 1 or 0 they
// return and the records they leave behind. Modules are reached with find_module, whose second
// argument decides whether a missing one is created. A module's exports form a chain from
// public_lst through next_public, which exports_of flattens to text so that order and duplicates
// show in one comparison. The prolog module and the type-in module are reached through eglobal, so
// some tests also check what a call left unchanged there.
struct Modules : DatabaseFixture {
  // The export list of m as "name/arity ..." in list order.
  static std::string exports_of(mod_def *m)
  {
    std::string s;
    // The chain ends at the PUBLIC_END sentinel, not at a null pointer; a null next_public belongs
    // to a definition that is on no export list.
    for (definition *d = m->public_lst; d != PUBLIC_END; d = d->next_public) {
      if (!s.empty())
        s += ' ';
      s += atom_name(d->proc.printname);
      s += '/' + std::to_string(d->proc.arity);
    }
    return s;
  }
};

TEST_F(Modules, FindModuleCreatesOnlyWhenAskedAndHidesOnlyProlog)
{
  // This look-up has to come before the creating one, since afterwards the module exists and a
  // null result could no longer be observed.
  EXPECT_EQ(find_module(atom("fm_new"), 0), nullptr);
  mod_def *m = find_module(atom("fm_new"), 1);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(find_module(atom("fm_new"), 0), m);
  EXPECT_FALSE(module_hidden(m));
  EXPECT_TRUE(module_hidden(eglobal->prolog_module));
  EXPECT_EQ(m->public_lst, PUBLIC_END);
  EXPECT_EQ(m->filename, atom_nil);
  EXPECT_EQ(m->attr_no, 0);
  EXPECT_EQ(sw_slots(m->preds), 4u);
  EXPECT_EQ(sw_slots(m->names), 4u);
  EXPECT_EQ(sw_slots(m->bb), 2u);
  EXPECT_EQ(find_module(MakeSmall_checked(-5), 1), nullptr) << "a negative word cannot name a module";
  EXPECT_EQ(find_module(var(), 1), nullptr) << "an unbound variable cannot name a module";
  // A compound names the module of its functor.
  mod_def *f = find_module(structure(atom("fm_f"), {atom("x")}), 1);
  ASSERT_NE(f, nullptr);
  // The name keeps the arity: fm_f(x) gives the functor fm_f/1, not the plain atom fm_f.
  EXPECT_EQ(f->name, MakeFunctor(atom("fm_f"), 1));
}

TEST_F(Modules, ModuleDeclarationSetsExportsInListOrder)
{
  // The second b/2 stands after a/0, so keeping the later occurrence instead of the first would
  // give a/0 b/2 c/1.
  TAGGED exports = list({spec("b", 2), spec("a", 0), spec("b", 2), spec("c", 1)});
  ASSERT_EQ(call(prolog_module4, {atom("md"), exports, MakeAtom(atom_true_enum), atom("md.pl")}), 1);
  mod_def *m = find_module(atom("md"), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(exports_of(m), "b/2 a/0 c/1") << "a repeated entry is exported once";
  EXPECT_TRUE(module_hidden(m));
  EXPECT_EQ(m->filename, atom("md.pl"));
  EXPECT_EQ(call(prolog_module_hiding, {atom("md")}), 1);
  // Redeclaring replaces the list and unlinks the old members.
  ASSERT_EQ(call(prolog_module3, {atom("md"), list({spec("c", 1)}), atom_nil}), 1);
  EXPECT_EQ(exports_of(m), "c/1");
  // The record of b/2 outlives its export. Its link must go back to null, because PUBLIC_END would
  // mean it is still the last member of a list.
  EXPECT_EQ(insert_definition(m, atom("b"), 2, 0)->next_public, nullptr);
  // A malformed list changes nothing.
  EXPECT_EQ(call(prolog_module3, {atom("md"), list({spec("d", 1), atom("oops")}), atom_nil}), 0);
  // The valid d/1 stands before the bad entry, so applying entries while still reading the list
  // would have altered the exports before the failure.
  EXPECT_EQ(exports_of(m), "c/1");
  ASSERT_EQ(call(prolog_module4, {atom("md"), atom_nil, atom("false"), atom_nil}), 1);
  // A visible module and a missing one both give 0, so failure alone does not tell them apart.
  EXPECT_EQ(call(prolog_module_hiding, {atom("md")}), 0);
  EXPECT_EQ(call(prolog_module_hiding, {atom("md_missing")}), 0);
}

TEST_F(Modules, CurmodListsTheExports)
{
  ASSERT_EQ(call(prolog_module4, {atom("cm"), list({spec("x", 1), spec("y", 2)}), atom_nil, atom("cm.pl")}), 1);
  TAGGED file = var(), exports = var();
  ASSERT_EQ(call(prolog_curmod, {atom("cm"), file, exports}), 1);
  EXPECT_EQ(deref(file), atom("cm.pl"));
  TAGGED l = deref(exports);
  std::string got;
  while (IsList(l)) {
    // An element is a structure with its functor in word 0, the name in word 1 and the arity in
    // word 2. A list cell holds its head in word 0 and its tail in word 1.
    TAGGED s = deref(TagToLST(l)[0]);
    got += std::string(atom_name(TagToSTR(s)[1])) + "/" + std::to_string(GetSmall(TagToSTR(s)[2])) + " ";
    l = deref(TagToLST(l)[1]);
  }
  EXPECT_EQ(got, "x/1 y/2 ");
  // The loop stops at the first term that is not a list cell, so this check tells a proper list
  // from one with another tail.
  EXPECT_EQ(l, atom_nil);
  EXPECT_EQ(call(prolog_curmod, {atom("cm"), var(), atom_nil}), 0) << "bound Exports must fail";
}

TEST_F(Modules, ImportPredsImportsInOrderAndStopsAtSystemRecords)
{
  mod_def *from = module("ip_from");
  definition *p = insert_definition(from, atom("p"), 1, 1);
  redefine_predicate(p, ENTER_INTERPRETED);
  definition *sys = insert_definition(eglobal->prolog_module, atom("ip_sys"), 0, 1);
  // Links ip_sys in at the head by hand. It must point at the old head before public_lst moves, or
  // the rest of the chain would be lost.
  sys->next_public = eglobal->prolog_module->public_lst;
  eglobal->prolog_module->public_lst = sys;
  // q/0 gets no definition in this test and ip_to is not created beforehand; the import still
  // succeeds and creates the target module.
  EXPECT_EQ(call(prolog_import_preds, {atom("ip_from"), atom("ip_to"), list({spec("p", 1), spec("q", 0)})}), 1);
  mod_def *to = find_module(atom("ip_to"), 0);
  ASSERT_NE(to, nullptr);
  definition *tp = insert_definition(to, atom("p"), 1, 0);
  ASSERT_NE(tp, nullptr);
  EXPECT_EQ(tp->proc.code.any, p->proc.code.any);
  EXPECT_EQ(tp->imported_from, from);
  TAGGED from_name = var();
  EXPECT_EQ(call(prolog_imported, {structure(atom("p"), {var()}), atom("ip_to"), from_name}), 1);
  EXPECT_EQ(deref(from_name), atom("ip_from"));
  // A system record in From stops the walk, keeping what was done.
  EXPECT_EQ(call(prolog_import_preds, {atom("ip_from"), atom("ip_to2"), list({spec("q", 0), spec("ip_sys", 0),
                                                                            spec("p", 1)})}),
            0);
  mod_def *to2 = find_module(atom("ip_to2"), 0);
  EXPECT_NE(incore_gethash(to2->preds, pred_key(atom("q"), 0))->value.def, nullptr);
  // The result is dereferenced directly, so a key that was not entered has to yield an entry with
  // a null def, not a null pointer. p/1 comes after ip_sys and is therefore not reached.
  EXPECT_EQ(incore_gethash(to2->preds, pred_key(atom("p"), 1))->value.def, nullptr);
  EXPECT_EQ(predtyp(sys), unsigned(ENTER_UNDEFINED));
  EXPECT_EQ(sys->exported_to, nullptr) << "a system record must not be touched";
  // The empty list has nothing in it to reject, which leaves the missing source module as the
  // cause of failure.
  EXPECT_EQ(call(prolog_import_preds, {atom("ip_missing"), atom("ip_to"), atom_nil}), 0);
  EXPECT_EQ(call(prolog_import_preds, {atom("ip_from"), atom("ip_to"), atom("improper")}), 0);
}

TEST_F(Modules, TypeinModuleSwitchesAndCreates)
{
  TAGGED old = var();
  ASSERT_EQ(call(prolog_typein_module, {old, atom("tm_new")}), 1);
  EXPECT_EQ(deref(old), MakeAtom(atom_user_enum));
  ASSERT_NE(eglobal->typein_mod, nullptr);
  EXPECT_EQ(eglobal->typein_mod->name, atom("tm_new"));
  // The first argument has to match the current type-in module. Had this failing call switched
  // anyway, the next one, which passes tm_new, would fail too.
  EXPECT_EQ(call(prolog_typein_module, {atom("wrong"), atom("user")}), 0);
  ASSERT_EQ(call(prolog_typein_module, {atom("tm_new"), atom("user")}), 1);
  EXPECT_EQ(eglobal->typein_mod->name, MakeAtom(atom_user_enum));
}

TEST_F(Modules, AbolishUndefineAllAndPredicateFile)
{
  mod_def *m = module("ab");
  definition *p = insert_definition(m, atom("p"), 0, 1);
  redefine_predicate(p, ENTER_INTERPRETED);
  p->filename = atom("ab.pl");
  TAGGED file = var();
  EXPECT_EQ(call(prolog_predicate_file, {atom("p"), atom("ab"), file}), 1);
  EXPECT_EQ(deref(file), atom("ab.pl"));
  EXPECT_EQ(call(prolog_abolish, {atom("p"), atom("ab")}), 1);
  // Abolishing keeps the record and resets its type, so p can still be read here.
  EXPECT_EQ(predtyp(p), unsigned(ENTER_UNDEFINED));
  EXPECT_EQ(call(prolog_predicate_file, {atom("p"), atom("ab"), var()}), 0);
  EXPECT_EQ(call(prolog_abolish, {atom("p"), atom("ab_missing")}), 1) << "always succeeds";
  EXPECT_EQ(call(prolog_undefine_all, {atom("ab")}), 1);
  // Unlike prolog_abolish, this predicate fails when the module does not exist.
  EXPECT_EQ(call(prolog_undefine_all, {atom("ab_missing")}), 0);
}

} // namespace

} // namespace modules_test
