// Result codes of the I/O services library: the public values, the names
// vrio_error_name gives, and the translation of operating-system errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "vostrel/vrio_errors.h"

namespace vrio_errors_test {

namespace {

// Each row sets the compiled enumerator beside a literal typed in by hand, so the check does not
// rely on the header agreeing with itself. The text serves twice: in failure messages, and as the
// name expected from vrio_error_name.
struct value_case {
  int value;     // as the enumerator says
  int expected;  // as published
  const char *enumerator;
};
// The # operator quotes the argument as written: CASE(VRIO_E_TIMEOUT, -10018) becomes
// {VRIO_E_TIMEOUT, -10018, "VRIO_E_TIMEOUT"}, so a row cannot pair a value with another
// enumerator's name.
#define CASE(name, v) {name, v, #name}
// Written out independently of the header's list, so that a wrong value or
// a lost name there shows up here.
const value_case all_values[] = {
  CASE(VRIO_S_NOERR, 0), CASE(VRIO_E_NOERR, 0), CASE(VRIO_S_FALSE, 0),
  CASE(VRIO_S_TRUE, 1), CASE(VRIO_S_OPERATION_FAILED, 1), CASE(VRIO_S_DEALLOCATED, 2),
  CASE(VRIO_S_NOT_SUPPORTED, 3), CASE(VRIO_S_DONE, 4), CASE(VRIO_S_SUPPRESSED_INTERRUPT, 5),
  CASE(VRIO_S_PRIVATE_ERROR_0, 30000), CASE(VRIO_S_PRIVATE_ERROR_1, 30001),
  CASE(VRIO_S_PRIVATE_ERROR_2, 30002), CASE(VRIO_S_PRIVATE_ERROR_3, 30003),
  CASE(VRIO_S_PRIVATE_ERROR_4, 30004), CASE(VRIO_S_PRIVATE_ERROR_5, 30005),
  CASE(VRIO_S_PRIVATE_ERROR_6, 30006), CASE(VRIO_E_END_OF_FILE, -1),
  CASE(VRIO_E_ERROR, -10001), CASE(VRIO_E_OUT_OF_MEMORY, -10003),
  CASE(VRIO_E_INSUFFICIENT_BUFFER, -10003), CASE(VRIO_E_PARAMETER_ERROR, -10004),
  CASE(VRIO_E_VERSION_ERROR, -10005), CASE(VRIO_E_NOT_IMPLEMENTED, -10006),
  CASE(VRIO_E_NOT_SUPPORTED, -10007), CASE(VRIO_E_NOT_FOUND, -10008),
  CASE(VRIO_E_FOUND, -10009), CASE(VRIO_E_NOT_READ, -10010), CASE(VRIO_E_NOT_WRITE, -10011),
  CASE(VRIO_E_NOT_OPEN_READ, -10012), CASE(VRIO_E_NOT_OPEN_WRITE, -10013),
  CASE(VRIO_E_INTERRUPTED, -10014), CASE(VRIO_E_IMPOSSIBLE_ERROR, -10015),
  CASE(VRIO_E_INTERNAL_ERROR, -10016), CASE(VRIO_E_OS_ERROR, -10017),
  CASE(VRIO_E_TIMEOUT, -10018), CASE(VRIO_E_WOULD_BLOCK, -10019),
  CASE(VRIO_E_TRY_AGAIN, -10019), CASE(VRIO_E_PERMISSION_ERROR, -10020),
  CASE(VRIO_E_NO_MORE_ENTRIES, -10021), CASE(VRIO_E_IO_ERROR, -10022),
  CASE(VRIO_E_INVALID_STATE, -10023), CASE(VRIO_E_SHUTDOWN, -10024),
  CASE(VRIO_E_LAYER_, -10100), CASE(VRIO_E_OPEN_ERROR, -10101), CASE(VRIO_E_READ_ERROR, -10102),
  CASE(VRIO_E_WRITE_ERROR, -10103), CASE(VRIO_E_SEEK_ERROR, -10104),
  CASE(VRIO_E_CLOSE_ERROR, -10105), CASE(VRIO_E_SYNC_ERROR, -10106),
  CASE(VRIO_E_PUSH_ERROR, -10107), CASE(VRIO_E_TOO_MANY_OPEN_FILES, -10108),
  CASE(VRIO_E_CHAR_CODER_, -10200), CASE(VRIO_E_GRANULARITY_ERROR, -10201),
  CASE(VRIO_E_NOT_ENOUGH_DATA, -10202), CASE(VRIO_E_SYNTAX_ERROR, -10203),
  CASE(VRIO_E_ENCODING_ERROR_, -10203), CASE(VRIO_E_ENCODING_UNMAPPABLE, -10204),
  CASE(VRIO_E_ENCODING_UNASSIGNED, -10204), CASE(VRIO_E_ENCODING_INVALID, -10205),
  CASE(VRIO_E_CHARSET_NOT_FOUND, -10206), CASE(VRIO_E_THREAD_, -10300),
  CASE(VRIO_E_THREAD_ERROR, -10301), CASE(VRIO_E_THREAD_RUNNING, -10302),
  CASE(VRIO_E_AIO_, -10400), CASE(VRIO_E_AIO_ERROR, -10401), CASE(VRIO_E_ASYNC_ERROR, -10401),
  CASE(VRIO_E_AIO_INPROGRESS, -10402), CASE(VRIO_E_ASYNC_INPROGRESS, -10402),
  CASE(VRIO_E_INPROGRESS, -10402), CASE(VRIO_E_CANCELED, -10403),
  CASE(VRIO_E_AIO_CANCELED, -10403), CASE(VRIO_E_AIO_EROFS, -10404),
  CASE(VRIO_E_AIO_EINVAL, -10405), CASE(VRIO_E_FILE_, -10500),
  CASE(VRIO_E_FILE_NOT_FOUND, -10501), CASE(VRIO_E_FILE_ACCESS, -10502),
  CASE(VRIO_E_NET_ACCESS, -10502), CASE(VRIO_E_FILE_IS_DIRECTORY, -10503),
  CASE(VRIO_E_FILE_NOT_DIRECTORY, -10504), CASE(VRIO_E_FILE_NOT_ABSOLUTE, -10505),
  CASE(VRIO_E_FILE_EXISTS, -10506), CASE(VRIO_E_DIR_NOT_EMPTY, -10507),
  CASE(VRIO_E_INVALID_NAME, -10508), CASE(VRIO_E_NOSPACE, -10509), CASE(VRIO_E_NET_, -10600),
  CASE(VRIO_E_NET_ERROR, -10600), CASE(VRIO_E_NET_CONNREFUSED, -10601),
  CASE(VRIO_E_NET_ADDRINUSE, -10602), CASE(VRIO_E_NET_CONNRESET, -10603),
  CASE(VRIO_E_NET_TIMEDOUT, -10604), CASE(VRIO_E_NET_HOST_NOT_FOUND, -10605),
  CASE(VRIO_E_MISC_ERROR_0, -20000), CASE(VRIO_E_MISC_ERROR_1, -20001),
  CASE(VRIO_E_MISC_ERROR_2, -20002), CASE(VRIO_E_MISC_ERROR_3, -20003),
  CASE(VRIO_E_MISC_ERROR_4, -20004), CASE(VRIO_E_MISC_ERROR_5, -20005),
  CASE(VRIO_E_MISC_ERROR_6, -20006), CASE(VRIO_E_PRIVATE_ERROR_0, -30000),
  CASE(VRIO_E_PRIVATE_ERROR_1, -30001), CASE(VRIO_E_PRIVATE_ERROR_2, -30002),
  CASE(VRIO_E_PRIVATE_ERROR_3, -30003), CASE(VRIO_E_PRIVATE_ERROR_4, -30004),
  CASE(VRIO_E_PRIVATE_ERROR_5, -30005), CASE(VRIO_E_LAST_ERROR_CODE, -30005),
  CASE(VRIO_E_PRIVATE_ERROR_6, -30006),
};
#undef CASE

// For each value, the one name vrio_error_name gives when several share it.
struct name_case {
  int value;
  const char *name;
};
// A value that has several rows in all_values needs one row here. Without it,
// NameOfEveryListedValue would expect each alias back: for -10402 it would ask the same call for
// VRIO_E_AIO_INPROGRESS, VRIO_E_ASYNC_INPROGRESS and VRIO_E_INPROGRESS, which no single answer can
// satisfy.
const name_case shared_value_names[] = {
  {0, "VRIO_S_NOERR"},            // not VRIO_E_NOERR or VRIO_S_FALSE
  {1, "VRIO_S_OPERATION_FAILED"}, // not VRIO_S_TRUE
  {-10003, "VRIO_E_OUT_OF_MEMORY"},
  {-10019, "VRIO_E_WOULD_BLOCK"},
  {-10203, "VRIO_E_SYNTAX_ERROR"},
  {-10204, "VRIO_E_ENCODING_UNMAPPABLE"},
  {-10401, "VRIO_E_AIO_ERROR"},
  {-10402, "VRIO_E_AIO_INPROGRESS"},
  {-10403, "VRIO_E_CANCELED"},
  {-10502, "VRIO_E_FILE_ACCESS"},
  {-10600, "VRIO_E_NET_ERROR"},   // not the group marker VRIO_E_NET_
  {-30005, "VRIO_E_PRIVATE_ERROR_5"},  // not VRIO_E_LAST_ERROR_CODE
};

} // namespace

TEST(VrioErrors, EveryNameHasItsPublishedValue)
{
  // Guards the table itself: a row deleted by accident would otherwise just shorten the loop below
  // and pass. Whoever adds or removes a row has to change this number too.
  EXPECT_EQ(std::size(all_values), 106u);
  for (const value_case &c : all_values)
    EXPECT_EQ(c.value, c.expected) << c.enumerator;
  EXPECT_EQ(sizeof(vrio_t_error_code), 4u);
}

TEST(VrioErrors, NameOfEveryListedValue)
{
  // Values settled by the first loop, kept so that the second can pass over them.
  std::set<int> shared;
  for (const name_case &c : shared_value_names) {
    EXPECT_STREQ(vrio_error_name(static_cast<vrio_t_error_code>(c.value)), c.name)
        << "value " << c.value;
    shared.insert(c.value);
  }
  // A value with one name gives that name.
  for (const value_case &c : all_values)
    if (shared.count(c.expected) == 0) {
      // VRIO_S_FALSE is skipped, since its value 0 is in the set and answers "VRIO_S_NOERR";
      // VRIO_E_TIMEOUT, -10018, is not in it and must give back its own name. Group markers with a
      // value of their own, such as VRIO_E_LAYER_ at -10100, are expected by name as well.
      EXPECT_STREQ(vrio_error_name(static_cast<vrio_t_error_code>(c.value)), c.enumerator)
          << "value " << c.expected;
    }
}

TEST(VrioErrors, UnlistedValuesAreUnknownErrorOrSuccessBySign)
{
  // Many of these sit on the edges of the listed ranges: -10025 follows -10024, -10099 precedes
  // the marker -10100, -10606 follows -10605, and -29999 falls one short of -30000. INT_MIN has no
  // positive counterpart in an int, so a lookup working on absolute values would be caught here.
  const int unknown_errors[] = {-10002 /* no such code */, -2, -10000, -10025, -10099, -10606,
                                -20007, -30007, -29999, INT_MIN};
  for (int v : unknown_errors)
    EXPECT_STREQ(vrio_error_name(static_cast<vrio_t_error_code>(v)), "(unknown VRIO error)")
        << "value " << v;
  // Neighbours of listed codes again: 6 follows 5, while 29999 and 30007 enclose the private codes
  // 30000 to 30006. Zero is absent because it has a name.
  const int unknown_successes[] = {6, 100, 29999, 30007, INT_MAX};
  for (int v : unknown_successes)
    EXPECT_STREQ(vrio_error_name(static_cast<vrio_t_error_code>(v)), "(unknown VRIO success)")
        << "value " << v;
}

TEST(VrioErrors, MapUnixErrorTable)
{
  // The errno values are Linux numbers, not the E macros, which ties the test to systems with that
  // numbering: 11 is EAGAIN, 104 ECONNRESET, 115 EINPROGRESS. Several numbers may lead to one
  // code, as 32, 104 and 107 do.
  const struct {
    int errno_value;
    vrio_t_error_code code;
  } table[] = {
    {1, VRIO_E_PERMISSION_ERROR},  {13, VRIO_E_PERMISSION_ERROR},
    {20, VRIO_E_PERMISSION_ERROR} /* ENOTDIR: not FILE_NOT_DIRECTORY */,
    {21, VRIO_E_PERMISSION_ERROR}, {22, VRIO_E_PERMISSION_ERROR}, {25, VRIO_E_PERMISSION_ERROR},
    {26, VRIO_E_PERMISSION_ERROR}, {30, VRIO_E_PERMISSION_ERROR}, {31, VRIO_E_PERMISSION_ERROR},
    {2, VRIO_E_FILE_NOT_FOUND},    {6, VRIO_E_FILE_NOT_FOUND},    {9, VRIO_E_FILE_NOT_FOUND},
    {4, VRIO_E_INTERNAL_ERROR} /* EINTR: not INTERRUPTED */,
    {5, VRIO_E_IO_ERROR},          {11, VRIO_E_WOULD_BLOCK},      {17, VRIO_E_FILE_EXISTS},
    {24, VRIO_E_TOO_MANY_OPEN_FILES}, {28, VRIO_E_NOSPACE},
    {32, VRIO_E_NET_CONNRESET},    {104, VRIO_E_NET_CONNRESET},   {107, VRIO_E_NET_CONNRESET},
    {36, VRIO_E_INVALID_NAME},     {40, VRIO_E_INVALID_NAME},     {39, VRIO_E_DIR_NOT_EMPTY},
    {98, VRIO_E_NET_ADDRINUSE},    {110, VRIO_E_NET_TIMEDOUT},    {111, VRIO_E_NET_CONNREFUSED},
    {115, VRIO_E_INPROGRESS},
  };
  std::set<int> listed;
  for (const auto &row : table) {
    // No row expects VRIO_E_OS_ERROR, so passing it as the default makes a missing translation
    // visible: an errno that falls through comes back as VRIO_E_OS_ERROR and differs from
    // row.code.
    EXPECT_EQ(vrio_map_unix_error(row.errno_value, VRIO_E_OS_ERROR), row.code)
        << "errno " << row.errno_value << " (" << std::strerror(row.errno_value) << ")";
    listed.insert(row.errno_value);
  }
  // Everything else, 0 and negative numbers included, gives the caller's
  // default unchanged, whichever default it is.
  for (int e = -5; e <= 200; ++e) {
    if (listed.count(e) != 0)
      continue;
    EXPECT_EQ(vrio_map_unix_error(e, VRIO_E_OS_ERROR), VRIO_E_OS_ERROR) << "errno " << e;
    // Asking again with another default rules out a fixed answer: errno 3 has to give
    // VRIO_E_OS_ERROR above and VRIO_E_READ_ERROR here.
    EXPECT_EQ(vrio_map_unix_error(e, VRIO_E_READ_ERROR), VRIO_E_READ_ERROR) << "errno " << e;
  }
  // The far end of the range, outside the sweep, where a table lookup without a lower bound would
  // go astray.
  EXPECT_EQ(vrio_map_unix_error(INT_MIN, VRIO_E_SYNC_ERROR), VRIO_E_SYNC_ERROR);
}

} // namespace vrio_errors_test
