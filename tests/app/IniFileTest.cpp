/*
 * Checks that TIniFile reads hand-edited INI files leniently and writes keys in their first order,
 * keeping each key's first spelling.
 */
#include "TestSupport.h"
#include "uIniFile.h"

#include <gtest/gtest.h>

using namespace korvane::test;

namespace {

TEST(IniFileTest, ReadsWhatOtherEditorsWrite) {
  const QString path = NewTempDir("ini") + "/a.ini";
  // Shows trimming around keys and values, that only the first "=" splits, "$1F" and "0x10" as
  // hexadecimal, a bad number falling back to its default, and that the first duplicate wins.
  WriteAll(path, "; comment\n[general]\n  Key = value with = sign  \nnum=$1F\nhex=0x10\nbad=12x\n"
                 "dup=first\ndup=second\n\n[Other]\nX=1\n");
  TIniFile ini(path);
  ini.Load();
  EXPECT_EQ(ini.ReadString("General", "key", "?"), "value with = sign");
  EXPECT_EQ(ini.ReadInteger("GENERAL", "num", 0), 31);
  EXPECT_EQ(ini.ReadInteger("General", "hex", 0), 16);
  EXPECT_EQ(ini.ReadInteger("General", "bad", 7), 7);
  EXPECT_EQ(ini.ReadString("General", "dup", "?"), "first");
  EXPECT_EQ(ini.ReadString("General", "missing", "def"), "def");
  // "1" reads as true.
  EXPECT_TRUE(ini.ReadBool("Other", "X", false));
}

TEST(IniFileTest, WritesInOrderAndRoundTripsUnicode) {
  const QString path = NewTempDir("ini") + "/b.ini";
  TIniFile ini(path);
  ini.WriteString("S", "Zeta", "Příliš žluťoučký kůň");
  ini.WriteString("S", "Alpha", "line1\r\nline2");
  ini.WriteInteger("S", "Zeta2", -5);
  // A key differing only in case replaces Zeta's value but keeps Zeta's spelling and position.
  ini.WriteString("S", "zeta", "úpěl ďábelské ódy");  // same key, other case
  ini.UpdateFile();
  TIniFile back(path);
  back.Load();
  EXPECT_EQ(back.SectionKeys("S"), (QStringList{"Zeta", "Alpha", "Zeta2"}));
  EXPECT_EQ(back.ReadString("S", "ZETA", ""), "úpěl ďábelské ódy");
  // CR and LF each become a space, so "\r\n" leaves two spaces.
  EXPECT_EQ(back.ReadString("S", "Alpha", ""), "line1  line2") << "a value stays on one line";
  EXPECT_EQ(back.ReadInteger("S", "Zeta2", 0), -5);
  // Section names also match without regard to case.
  back.EraseSection("s");
  EXPECT_TRUE(back.SectionKeys("S").isEmpty());
}

}  // namespace
