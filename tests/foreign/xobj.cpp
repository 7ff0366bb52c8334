/* xobj.cpp: a foreign resource, loaded by the tests as a shared object
 * (tests/prolog/foreign_objects.pl), that keeps native objects as
 * external objects through its interface table only.  Every object's
 * data is a small tag; the type's finalizer counts the calls per tag, so
 * the tests see an object finalized once or not at all.  Tag 41's
 * finalizer unlinks (with finalizing) the object of tag 42, which may
 * already be on its way out.
 */
#include <cstdint>
#include <cstdlib>

#include "vostrel/vostrel_foreign.h"

namespace {

constexpr long TAGS = 100;
int finalized[TAGS];
VR_external_object_link *links[TAGS];
VR_external_object_link *handed_back[TAGS]; /* unlinked without finalizing */
VREnv *env = nullptr;
VR_external_object_type type = nullptr;

DISPATCH_TABLE_STRUCT_VOSTREL_H *api() { return env->dispatch_API_VOSTREL_H; }

long tag_of(void *data) { return static_cast<long>(reinterpret_cast<std::intptr_t>(data)); }

void count_finalizer(void *data, void *type_data)
{
  const long tag = tag_of(data);
  if (type_data != &finalized || tag < 0 || tag >= TAGS)
    return;
  finalized[tag]++;
  links[tag] = nullptr;
  if (tag == 41 && links[42] != nullptr)
    api()->pVR_unlink_external_object(links[42], 1);
}

VR_external_object_link *link_of(VR_term_ref t)
{
  VR_external_object_link *link = nullptr;
  return api()->pVR_get_external_object(t, &link) ? link : nullptr;
}

extern "C" {

/* A new object of the tag, put into Obj (by the type's putter). */
void xo_new(VREnv *, long tag, VR_term_ref obj)
{
  if (tag < 0 || tag >= TAGS) {
    api()->pVR_fail();
    return;
  }
  VR_external_object_link *link =
      api()->pVR_register_external_object(reinterpret_cast<void *>(static_cast<std::intptr_t>(tag)), type);
  links[tag] = link;
  if (link == nullptr || !api()->pVR_put_external_object(obj, link))
    api()->pVR_fail();
}
/* The tag of the object Obj names, -1 when it names none. */
long xo_tag(VREnv *, VR_term_ref obj)
{
  VR_external_object_link *link = link_of(obj);
  return link != nullptr && api()->pVR_get_external_object_type(link) == type
             ? tag_of(api()->pVR_get_external_object_data(link))
             : -1;
}
/* Unlinks (Finalize 1: and finalizes) the object Obj names: 1 when there
   was one.  A link unlinked without finalizing is handed back, this
   resource's to free: kept until the resource is unloaded (freed at once,
   its address could name the next object, and the test that asks for a
   new object's collection would meet a name atom still referenced). */
long xo_unlink(VREnv *, VR_term_ref obj, long finalize)
{
  VR_external_object_link *link = link_of(obj);
  if (link == nullptr)
    return 0;
  const long tag = tag_of(api()->pVR_get_external_object_data(link));
  if (!finalize)
    links[tag] = nullptr;
  api()->pVR_unlink_external_object(link, finalize != 0);
  if (!finalize) {
    std::free(handed_back[tag]);
    handed_back[tag] = link;
  }
  return 1;
}
long xo_finalize(VREnv *, VR_term_ref obj)
{
  int found = -1;
  api()->pVR_finalize_external_object(obj, &found);
  return found;
}
/* The name atom of the object Obj names, unified with Name. */
void xo_name(VREnv *, VR_term_ref obj, VR_term_ref name)
{
  VR_external_object_link *link = link_of(obj);
  if (link == nullptr || !api()->pVR_put_external_object_link(name, link))
    api()->pVR_fail();
}
long xo_finalized(VREnv *, long tag) { return tag >= 0 && tag < TAGS ? finalized[tag] : -1; }
long xo_collect(VREnv *) { return api()->pVR_garbage_collect_external_objects(type); }

void xo_init(VREnv *e, int)
{
  env = e;
  if (type == nullptr)
    type = e->dispatch_API_VOSTREL_H->pVR_register_external_object_type(count_finalizer, nullptr, &finalized);
}
void xo_deinit(VREnv *, int)
{
  for (VR_external_object_link *&l : handed_back) {
    std::free(l);
    l = nullptr;
  }
}

} // extern "C"

#define F(f) reinterpret_cast<VR_GlueFun>(&f)
VR_GlueFun funcs[] = {F(xo_new),  F(xo_tag),       F(xo_unlink), F(xo_finalize),
                      F(xo_name), F(xo_finalized), F(xo_collect), nullptr};
#undef F
const char *prednames[] = {"xo_new", "xo_tag", "xo_unlink", "xo_finalize", "xo_name", "xo_finalized", "xo_collect", nullptr};
const int arities[] = {2, 2, 3, 2, 2, 2, 1, 0};

} // namespace

extern "C" __attribute__((visibility("default"))) int vr_main_VRENV_xobj(VR_MAINFUN_PARAMS *p)
{
  if (const int rc = vr_mainfun_check(p))
    return rc;
  p->flags += VR_MAINFUN_LEADING_VRENV;
  p->funcs = funcs;
  p->prednames = prednames;
  p->arities = arities;
  p->init_fun = reinterpret_cast<VR_GlueFun>(&xo_init);
  p->deinit_fun = reinterpret_cast<VR_GlueFun>(&xo_deinit);
  return 0;
}
