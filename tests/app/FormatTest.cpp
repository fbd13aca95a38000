/*
 * Checks Format on printf-like strings with a list of typed arguments: what each placeholder
 * gives, and which mismatches raise EFormatError.
 */
#include "uErrors.h"
#include "uFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(FormatTest, FormatsTheUsedPlaceholders) {
  struct TCase {
    QString fmt;
    std::initializer_list<TFmtArg> args;
    QString expected;
  };
  // 2.25 rounds to "2.3", %x gives upper case, a bare %f gives two decimals, "%1:s" picks by
  // index, %*d takes width 4 from the first argument, and extra arguments are ignored.
  const TCase cases[] = {
      {"%d stránka", {3}, "3 stránka"},
      {"%s + %d další", {"a.pdf", 2}, "a.pdf + 2 další"},
      {"%.1f MB", {2.25}, "2.3 MB"},
      {"%.1f MB", {0.04}, "0.0 MB"},
      {"100%%", {}, "100%"},
      {"%5d|%-5d|", {42, 7}, "   42|7    |"},
      {"%.3d", {7}, "007"},
      {"%x", {255}, "FF"},
      {"%f", {1.5}, "1.50"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      {"%*d", {4, 9}, "   9"},
      {"%s", {"Příliš"}, "Příliš"},
      {"%d", {-12}, "-12"},
      {"surplus %s", {"a", 1, 2.0}, "surplus a"},
  };
  for (const TCase &c : cases) EXPECT_EQ(Format(c.fmt, c.args), c.expected) << c.fmt.toStdString();
}

TEST(FormatTest, MismatchesRaise) {
  struct TCase {
    QString fmt;
    std::initializer_list<TFmtArg> args;
  };
  // A wrong argument type, too few arguments, a lone "%", an unknown letter and a width with no
  // type letter all raise.
  const TCase cases[] = {
      {"%d", {"text"}}, {"%s", {5}},  {"%f", {5}},   {"%d %d", {1}}, {"%", {1}},
      {"%q", {1}},      {"%.1f", {}}, {"%d", {1.5}}, {"%5", {1}},
  };
  for (const TCase &c : cases) EXPECT_THROW(Format(c.fmt, c.args), EFormatError) << c.fmt.toStdString();
}

}  // namespace
