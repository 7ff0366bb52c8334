// External objects: an object put into a term and got back from it is the
// same link; its name spells the link's address with the letters A to P,
// least significant digit first; a name with another letter or of another
// link finds nothing; unlinking finalizes exactly when asked, once.
// Through the interface table as foreign code calls them: collection
// finalizes exactly the objects whose name atom is gone, once, also when
// a finalizer unlinks another object; the registry walk's three modes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "external_objects.h"
#include "fli.h"
#include "runtime_fixture.h"

namespace external_objects_test {

namespace {

using ExternalObjects = RuntimeFixture;

int finalized = 0;
void count_finalize(void *, void *) { ++finalized; }

std::string name_of(std::uintptr_t a)
{
  std::string s = "$ptr ";
  for (; a != 0; a >>= 4)
    s += static_cast<char>('A' + (a & 15));
  return s;
}

TEST_F(ExternalObjects, PutGetNamesAndUnlinking)
{
  const VR_term_ref mark = VR_new_term_refs(0);
  VR_external_object_type type = VR_register_external_object_type(count_finalize, nullptr, nullptr);
  ASSERT_NE(type, nullptr);
  int data = 0;
  VR_external_object_link *a = VR_register_external_object(&data, type);
  VR_external_object_link *b = VR_register_external_object(nullptr, type);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);

  const VR_term_ref t = VR_new_term_ref(), arg = VR_new_term_ref();
  ASSERT_TRUE(VR_put_external_object(t, a));
  VR_atom f;
  int arity;
  ASSERT_TRUE(VR_get_functor(t, &f, &arity));
  EXPECT_STREQ(VR_string_from_atom(f), "$external_object");
  EXPECT_EQ(arity, 1);
  ASSERT_TRUE(VR_get_arg(1, t, arg));
  VR_atom name;
  ASSERT_TRUE(VR_get_atom(arg, &name));
  EXPECT_EQ(VR_string_from_atom(name), name_of(reinterpret_cast<std::uintptr_t>(a)));

  VR_external_object_link *got = nullptr;
  ASSERT_TRUE(VR_get_external_object(t, &got));
  EXPECT_EQ(got, a);
  EXPECT_EQ(VR_get_external_object_data(got), &data);
  EXPECT_EQ(VR_get_external_object_type(got), type);

  // A letter beyond P, or a name that is no link's, finds nothing.
  for (const std::string &bad : {name_of(reinterpret_cast<std::uintptr_t>(a)) + "Q",
                                 name_of(reinterpret_cast<std::uintptr_t>(a) + 8), std::string("$ptr ")}) {
    const VR_term_ref u = VR_new_term_ref(), x = VR_new_term_ref();
    VR_put_atom(x, VR_atom_from_string(bad.c_str()));
    VR_cons_functor(u, VR_atom_from_string("$external_object"), 1, x);
    got = nullptr;
    EXPECT_FALSE(VR_get_external_object(u, &got)) << bad;
  }

  finalized = 0;
  VR_unlink_external_object(b, 0);
  EXPECT_EQ(finalized, 0) << "unlinked without finalizing";
  VR_free_external_object_link(b);
  VR_unlink_external_object(a, 1);
  EXPECT_EQ(finalized, 1);
  EXPECT_FALSE(VR_get_external_object(t, &got)) << "gone from the registry";
  VR_reset_term_refs(mark);
}

// Per-object finalizer calls: the data is the address of the object's
// counter.
void count_own(void *data, void *) { ++*static_cast<int *>(data); }

DISPATCH_TABLE_STRUCT_VOSTREL_H *api() { return VR_get_dispatch_40103(nullptr)->dispatch_API_VOSTREL_H; }

TEST_F(ExternalObjects, TheInterfaceSlotsAreTheRegistry)
{
  DISPATCH_TABLE_STRUCT_VOSTREL_H *t = api();
  EXPECT_EQ(t->pVR_put_external_object, &VR_put_external_object);
  EXPECT_EQ(t->pVR_get_external_object, &VR_get_external_object);
  EXPECT_EQ(t->pVR_external_object_default_putter_helper, &VR_external_object_default_putter_helper);
  EXPECT_EQ(t->pVR_put_external_object_link, &VR_put_external_object_link);
  EXPECT_EQ(t->pVR_put_weak_external_object_link, &VR_put_weak_external_object_link);
  EXPECT_EQ(t->pVR_register_external_object_type, &VR_register_external_object_type);
  EXPECT_EQ(t->pVR_register_external_object, &VR_register_external_object);
  EXPECT_EQ(t->pVR_unlink_external_object, &VR_unlink_external_object);
  EXPECT_EQ(t->pVR_get_external_object_data, &VR_get_external_object_data);
  EXPECT_EQ(t->pVR_get_external_object_type, &VR_get_external_object_type);
  EXPECT_EQ(t->pVR_finalize_external_object, &VR_finalize_external_object);
  EXPECT_EQ(t->pVR_garbage_collect_external_objects, &VR_garbage_collect_external_objects);
  EXPECT_STREQ(t->nVR_put_external_object, "VR_put_external_object");
  EXPECT_STREQ(t->nVR_garbage_collect_external_objects, "VR_garbage_collect_external_objects");
}

// Objects never named go; a referenced name keeps its object through an
// atom collection (dropped names: tests/prolog/foreign_objects.pl); other types are left alone unless
// every type is asked for; nothing is finalized twice.
TEST_F(ExternalObjects, CollectionFinalizesNamelessObjectsOnce)
{
  DISPATCH_TABLE_STRUCT_VOSTREL_H *t = api();
  VR_external_object_type mine = t->pVR_register_external_object_type(count_own, nullptr, nullptr);
  VR_external_object_type other = t->pVR_register_external_object_type(count_own, nullptr, nullptr);
  int a = 0, b = 0, kept = 0, theirs = 0;
  t->pVR_register_external_object(&a, mine);
  t->pVR_register_external_object(&b, mine);
  VR_external_object_link *o = t->pVR_register_external_object(&theirs, other);
  EXPECT_EQ(t->pVR_garbage_collect_external_objects(mine), 2);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(theirs, 0);
  EXPECT_EQ(t->pVR_garbage_collect_external_objects(mine), 0);

  const VR_term_ref mark = t->pVR_new_term_refs(0);
  const VR_term_ref held = t->pVR_new_term_ref();
  VR_external_object_link *k = t->pVR_register_external_object(&kept, mine);
  ASSERT_TRUE(t->pVR_put_external_object(held, k));
  t->pVR_unlink_external_object(o, 1);
  EXPECT_EQ(theirs, 1);
  prolog_garbage_collect_atoms(w);
  EXPECT_EQ(kept, 0);
  VR_external_object_link *got = nullptr;
  ASSERT_TRUE(t->pVR_get_external_object(held, &got));
  EXPECT_EQ(got, k);

  int found = -1;
  t->pVR_finalize_external_object(held, &found);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(kept, 1);
  t->pVR_finalize_external_object(held, &found);
  EXPECT_EQ(found, 0);
  t->pVR_unlink_external_object(k, 1);
  t->pVR_reset_term_refs(mark);
  prolog_garbage_collect_atoms(w);
  EXPECT_EQ(t->pVR_garbage_collect_external_objects(nullptr), 0);
  EXPECT_EQ(a + b + kept + theirs, 4);
}

// A finalizer that unlinks another doomed object, and one that collects
// again: each object still finalized once.
VR_external_object_link *partner = nullptr;
int partner_calls = 0, first_calls = 0;
void unlink_partner(void *data, void *)
{
  if (data == &first_calls) {
    ++first_calls;
    VR_unlink_external_object(partner, 1);
    VR_garbage_collect_external_objects(nullptr);
  } else {
    ++partner_calls;
  }
}

TEST_F(ExternalObjects, FinalizersMayUseTheRegistry)
{
  VR_external_object_type type = api()->pVR_register_external_object_type(unlink_partner, nullptr, nullptr);
  for (int order = 0; order < 2; ++order) {
    first_calls = partner_calls = 0;
    if (order == 0) {
      api()->pVR_register_external_object(&first_calls, type);
      partner = api()->pVR_register_external_object(&partner_calls, type);
    } else {
      partner = api()->pVR_register_external_object(&partner_calls, type);
      api()->pVR_register_external_object(&first_calls, type);
    }
    EXPECT_EQ(api()->pVR_garbage_collect_external_objects(type), 2) << order;
    EXPECT_EQ(first_calls, 1) << order;
    EXPECT_EQ(partner_calls, 1) << order;
  }
}

std::vector<int> walk(VR_external_object_type type)
{
  std::vector<int> seen;
  VR_map_external_objects(
      type,
      [](VR_external_object_link *l, void *d) {
        static_cast<std::vector<int> *>(d)->push_back(*static_cast<int *>(l->data));
        return 0;
      },
      &seen, 0);
  return seen;
}

// Newest first; a look-up moves its link to the front; mode 0 stops and
// moves the link found to the front, mode 1 stops and leaves it out, mode
// 2 leaves out every link found and goes on.
TEST_F(ExternalObjects, RegistryWalkModes)
{
  VR_external_object_type type = VR_register_external_object_type(nullptr, nullptr, nullptr);
  int v[5] = {0, 1, 2, 3, 4};
  VR_external_object_link *l[5];
  for (int i = 0; i < 5; ++i)
    l[i] = VR_register_external_object(&v[i], type);
  EXPECT_EQ(walk(type), (std::vector<int>{4, 3, 2, 1, 0}));

  const VR_term_ref mark = VR_new_term_refs(0);
  const VR_term_ref t = VR_new_term_ref();
  ASSERT_TRUE(VR_put_external_object(t, l[1]));
  VR_external_object_link *got = nullptr;
  ASSERT_TRUE(VR_get_external_object(t, &got));
  EXPECT_EQ(walk(type), (std::vector<int>{1, 4, 3, 2, 0}));
  VR_reset_term_refs(mark);

  auto is = [](VR_external_object_link *x, void *d) { return *static_cast<int *>(x->data) == *static_cast<int *>(d) ? 7 : 0; };
  int want = 2;
  EXPECT_EQ(VR_map_external_objects(type, is, &want, 0), 7);
  EXPECT_EQ(walk(type), (std::vector<int>{2, 1, 4, 3, 0}));
  want = 4;
  EXPECT_EQ(VR_map_external_objects(type, is, &want, 1), 7);
  EXPECT_EQ(walk(type), (std::vector<int>{2, 1, 3, 0}));
  VR_free_external_object_link(l[4]);
  auto odd = [](VR_external_object_link *x, void *) { return *static_cast<int *>(x->data) % 2; };
  EXPECT_EQ(VR_map_external_objects(type, odd, nullptr, 2), 0);
  EXPECT_EQ(walk(type), (std::vector<int>{2, 0}));
  VR_free_external_object_link(l[1]);
  VR_free_external_object_link(l[3]);
  VR_unlink_external_object(l[2], 1);
  VR_unlink_external_object(l[0], 1);
  EXPECT_TRUE(walk(type).empty());
}

} // namespace

} // namespace external_objects_test
