/* dsrt.h: the development system's support: the options the launcher
 * hands over, the table of development-system built-ins and its
 * installation in module prolog, and the start-up goals.
 *
 * Start-up calls setup_dsrt after the boot state is restored when its
 * option word asks for the development system (bit 12; bits 13 and 14
 * become setup_dsrt's options 1 and 2).  The programs of this project
 * start as a development system when the environment variable
 * TRELIX_DEVSYS is set (see runtime_boot.h).
 *
 * Engine thread only.
 */
#ifndef VOSTREL_DSRT_H
#define VOSTREL_DSRT_H

struct worker;

/* The launcher's record of development-system options (40 bytes).  Texts
   are in the internal encoding, or null. */
struct init_ds_arg {
  int sz;                      /* must be 40 */
  int fast_start;              /* skip the initialisation file */
  const char *flag_file_ienc;
  const char *restore_file_ienc;
  const char *flag_goal_ienc;
  const char *reserved__flag_language; /* not used */
  int nologo;
  int noinfo;
  const char *flag_tessik_ienc;
  const char *patch_file_ienc;
};
static_assert(sizeof(init_ds_arg) == 40, "init_ds_arg is the launcher's 40-byte record");

/* Results of vr_init_ds, setup_dsrt and call_string. */
constexpr int DS_GOAL_FAILED = -10001;   /* a goal failed, raised or could not be read */
constexpr int DS_NO_MEMORY = -10003;
constexpr int DS_BAD_RECORD = -10004;    /* a record whose size is not 40 */
constexpr int DS_QUERY_OTHER = -10015;
constexpr int DS_QUERY_FAILED = 30001;
constexpr int DS_QUERY_RAISED = 30002;

/* Options of setup_dsrt. */
constexpr unsigned DSRT_NO_GOALS = 0x1;  /* only initialise the support */
constexpr unsigned DSRT_ATTACH = 0x2;    /* attach the development environment */

/* Initialises the support (null: a record of size 40, everything else
   zero): 0, DS_BAD_RECORD (nothing installed) or DS_NO_MEMORY. */
int vr_init_ds(const init_ds_arg *arg);
/* vr_init_ds, then the start-up goals; 0, vr_init_ds's error, or
   DS_GOAL_FAILED. */
int setup_dsrt(const init_ds_arg *arg, unsigned options);
/* Reads text as a term and runs prolog:call/1 on it as a query: 0 success,
   DS_QUERY_FAILED, DS_QUERY_RAISED, DS_QUERY_OTHER, or DS_GOAL_FAILED
   when the text cannot be read.  values: the variable-name list for the
   reader (a 0-ended array of term references), or null. */
int call_string(const char *text, int *values);
/* Frees the options copy; the support counts as not initialised. */
void ds_options_free(void);
/* 1 once vr_init_ds has succeeded (until ds_options_free). */
int ds_initialized(void);

/* A row of the development-system built-in table. */
struct ds_pred_row {
  const char *name;
  int (*function)(worker *w);
  int arity;
};
/* The table, ended by a row with a null name. */
extern const ds_pred_row ds_pred_table[];

int prolog_reset_ctrlc_pending(worker *w);  /* $reset_ctrlc_pending/0 */
int prolog_command_option(worker *w);       /* $command_option/1 */
int prolog_init_file(worker *w);            /* $init_file/1 */
int prolog_flag_file(worker *w);            /* $flag_file/1 */
int prolog_flag_goal(worker *w);            /* $flag_goal/1 */
int prolog_flag_tessik(worker *w);          /* $flag_tessik/1 */
int prolog_restore_file(worker *w);         /* $restore_file/1 */
int prolog_patch_file(worker *w);           /* $patch_file/1 */
int prolog_dump_ds_pred_table(worker *w);   /* $dump_ds_pred_table/0 */

#endif
