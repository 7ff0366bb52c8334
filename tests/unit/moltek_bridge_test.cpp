// The two words kept for the moltek bridge library, reached through the
// main dispatch table's slots as foreign code reaches them: stored and
// returned only for the bridge's version.
#include <gtest/gtest.h>

#include <cstring>

#include "fli.h"

namespace moltek_bridge_test {

TEST(MoltekBridge, SlotsAreFilledAndNamed)
{
  const DISPATCH_TABLE_STRUCT_VOSTREL_H &t = dispatch_table_VOSTREL_H;
  EXPECT_STREQ(t.nvr_set_moltek_magic, "vr_set_moltek_magic");
  EXPECT_STREQ(t.nvr_get_moltek_threadservermode, "vr_get_moltek_threadservermode");
  ASSERT_NE(t.pvr_set_moltek_magic, nullptr);
  ASSERT_NE(t.pvr_get_moltek_magic, nullptr);
  ASSERT_NE(t.pvr_set_moltek_threadservermode, nullptr);
  ASSERT_NE(t.pvr_get_moltek_threadservermode, nullptr);
}

TEST(MoltekBridge, OnlyTheBridgeVersionStoresAndReads)
{
  const DISPATCH_TABLE_STRUCT_VOSTREL_H &t = dispatch_table_VOSTREL_H;
  int cookie = 0;
  EXPECT_EQ(t.pvr_set_moltek_magic(&cookie, 40103), 1);
  EXPECT_EQ(t.pvr_get_moltek_magic(40103), &cookie);
  EXPECT_EQ(t.pvr_get_moltek_magic(40102), nullptr);       // another version sees nothing
  EXPECT_EQ(t.pvr_set_moltek_magic(nullptr, 40104), 0);    // and changes nothing
  EXPECT_EQ(t.pvr_get_moltek_magic(40103), &cookie);

  EXPECT_EQ(t.pvr_set_moltek_threadservermode(3, 40103), 1);
  int mode = -1;
  EXPECT_EQ(t.pvr_get_moltek_threadservermode(&mode, 40103), 1);
  EXPECT_EQ(mode, 3);
  mode = -1;
  EXPECT_EQ(t.pvr_get_moltek_threadservermode(&mode, 1), 0);
  EXPECT_EQ(mode, -1);                                     // not written for another version
  EXPECT_EQ(t.pvr_set_moltek_threadservermode(7, 0), 0);
  EXPECT_EQ(t.pvr_get_moltek_threadservermode(&mode, 40103), 1);
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(t.pvr_set_moltek_magic(nullptr, 40103), 1);
}

} // namespace moltek_bridge_test
