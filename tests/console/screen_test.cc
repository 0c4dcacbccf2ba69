/*
 * Pins down how the screen model stores text and moves its cursor, on 80 columns and 25 rows
 * counted from 1. The tests start from a cleared screen, drive it through writes, line ends and
 * cursor moves, then read rows back as raw bytes beside the cursor fields. Wrapping and scrolling
 * meet at the bottom right cell, where one written byte causes both.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

namespace {

Screen Fresh() {
  Screen s;
  ScreenClear(&s);
  return s;
}

TEST(Screen, ClearBlanksEverythingAndHomesTheCursor) {
  Screen s = Fresh();
  ScreenWrite(&s, "abc");
  ScreenClear(&s);
  EXPECT_EQ(ScreenRowBytes(s, 1), std::string(80, ' '));
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 1);
}

TEST(Screen, TextWrapsPastColumn80) {
  Screen s = Fresh();
  // The b lands in column 80 and the c opens row 2, which leaves the cursor in column 2.
  ScreenWrite(&s, std::string(79, 'a') + "bc");
  EXPECT_EQ(ScreenRowBytes(s, 1), std::string(79, 'a') + "b");
  EXPECT_EQ(ScreenRowBytes(s, 2).substr(0, 2), "c ");
  EXPECT_EQ(s.column, 2);
  EXPECT_EQ(s.row, 2);
}

TEST(Screen, FillingARowMovesTheCursorToTheNextRow) {
  Screen s = Fresh();
  ScreenWrite(&s, std::string(80, 'x'));
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 2);
}

TEST(Screen, LineEndMovesDownWithoutErasing) {
  Screen s = Fresh();
  ScreenWrite(&s, "hello");
  // Puts the cursor back on the text, so a line end that blanked the rest of the row would show.
  ScreenMoveCursor(&s, 1, 1);
  ScreenLineEnd(&s);
  EXPECT_EQ(ScreenRowBytes(s, 1).substr(0, 5), "hello");
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 2);
}

TEST(Screen, LineEndOnTheBottomRowScrolls) {
  Screen s = Fresh();
  ScreenWrite(&s, "top");
  ScreenMoveCursor(&s, 5, 25);
  ScreenWrite(&s, "bottom");
  ScreenLineEnd(&s);
  EXPECT_EQ(ScreenRowBytes(s, 1), std::string(80, ' '));  // "top" scrolled off
  EXPECT_EQ(ScreenRowBytes(s, 24).substr(0, 10), "    bottom");
  EXPECT_EQ(ScreenRowBytes(s, 25), std::string(80, ' '));
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 25);
}

TEST(Screen, WritingTheBottomRightCellScrolls) {
  Screen s = Fresh();
  ScreenMoveCursor(&s, 80, 25);
  ScreenWrite(&s, "z");
  EXPECT_EQ(ScreenRowBytes(s, 24)[79], 'z');
  EXPECT_EQ(ScreenRowBytes(s, 25), std::string(80, ' '));
  EXPECT_EQ(s.column, 1);
  EXPECT_EQ(s.row, 25);
}

TEST(Screen, ControlBytesAreStoredAsCells) {
  Screen s = Fresh();
  // Acted on, these bytes would clear the screen or move the cursor; stored, the seven of them
  // leave it in column 8.
  ScreenWrite(&s, std::string("\x1b[2J\r\n\a", 7));
  EXPECT_EQ(ScreenRowBytes(s, 1).substr(0, 7), std::string("\x1b[2J\r\n\a", 7));
  EXPECT_EQ(s.column, 8);
  EXPECT_EQ(s.row, 1);
}

TEST(Screen, MoveCursorOffTheScreenDoesNotMove) {
  struct Case {
    int column, row;
  };
  // A move with one bad coordinate is dropped whole: 0,5 does not even take the valid row 5.
  for (Case c : {Case{0, 5}, Case{81, 5}, Case{5, 0}, Case{5, 26}, Case{-1, -1}}) {
    Screen s = Fresh();
    ScreenMoveCursor(&s, 7, 9);
    ScreenMoveCursor(&s, c.column, c.row);
    EXPECT_EQ(s.column, 7) << c.column << "," << c.row;
    EXPECT_EQ(s.row, 9) << c.column << "," << c.row;
  }
  Screen s = Fresh();
  ScreenMoveCursor(&s, 80, 25);
  EXPECT_EQ(s.column, 80);
  EXPECT_EQ(s.row, 25);
}

}  // namespace
