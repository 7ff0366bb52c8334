/* external_objects.h: native objects that Prolog terms refer to.
 *
 * A registry of links (the object's data and its type), newest first; a
 * look-up that finds a link moves it to the front.  A link is named by
 * the atom "$ptr " followed by its address in hexadecimal digits, least
 * significant first, spelled with the letters A to P; an object's type
 * decides the term it is put into (by default `$external_object(Name)`).
 * Types live for the whole process.  Engine thread only: nothing locks.
 *
 * An object is finalized (its type's finalizer called, the link freed)
 * when it is unlinked with finalizing, or when it is collected because
 * its name atom no longer exists: the atom collector collects after every
 * sweep.  A link out of the registry is never finalized again, whoever
 * still holds its address.
 *
 * The public functions are the interface's (slots 151-162 of the main
 * dispatch table); the process built-ins use them directly.
 */
#ifndef VOSTREL_EXTERNAL_OBJECTS_H
#define VOSTREL_EXTERNAL_OBJECTS_H

#include "vostrel/vostrel.h"

struct VR_external_object_info_ {
  VR_external_object_finalizer *finalizer;
  VR_external_object_putter *putter;
  void *type_data;
  VR_external_object_info_ *next;
};

struct VR_external_object_link_ {
  void *data;
  VR_external_object_type object_type;
  VR_external_object_link_ *next;
};

/* Null finalizer or putter: the defaults (nothing; `$external_object`). */
VR_external_object_type VR_register_external_object_type(VR_external_object_finalizer *finalizer,
                                                         VR_external_object_putter *putter,
                                                         void *type_data);
VR_external_object_link *VR_register_external_object(void *data, VR_external_object_type type);
/* The type's putter; 0 for a null link. */
int VR_put_external_object(VR_term_ref t, VR_external_object_link *link);
/* Name(LinkAtom). */
int VR_external_object_default_putter_helper(VR_term_ref t, VR_external_object_link *link,
                                             VR_atom name);
/* Puts the link's name atom into t, as every put function does (a new
   term reference holds [], with which no name unifies); 0 for a null
   link.  The weak form is the same. */
int VR_put_external_object_link(VR_term_ref t, VR_external_object_link *link);
int VR_put_weak_external_object_link(VR_term_ref t, VR_external_object_link *link);
/* The link named by the term's first argument: 1 and the link, else 0. */
int VR_get_external_object(VR_term_ref t, VR_external_object_link **plink);
void *VR_get_external_object_data(VR_external_object_link *link);
VR_external_object_type VR_get_external_object_type(VR_external_object_link *link);
/* Out of the registry; finalized (and freed) when found and finalize is
   set, else handed back to the caller, who frees it with
   VR_free_external_object_link.  A link not in the registry is left
   alone (its address is only compared). */
void VR_unlink_external_object(VR_external_object_link *link, int finalize);
void VR_free_external_object_link(VR_external_object_link *link);
/* The link named by the term, unlinked and finalized; *pfound tells
   whether there was one. */
void VR_finalize_external_object(VR_term_ref t, int *pfound);
/* Finalizes every object of the type (every object for a null type)
   whose name atom does not exist; how many. */
int VR_garbage_collect_external_objects(VR_external_object_type type);

/* The registry walk: fn(link, datum) for each link of the type (any link
   for a null type), the link out of the list during the call.  A zero
   result puts it back and goes on.  A non-zero result: mode 0 puts the
   link at the front and returns the result, mode 1 leaves it out and
   returns the result, mode 2 leaves it out and goes on.  0 at the end.
   fn must not change the registry. */
int VR_map_external_objects(VR_external_object_type type,
                            int (*fn)(VR_external_object_link *link, void *datum), void *datum,
                            int mode);

#endif
