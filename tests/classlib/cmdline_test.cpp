// The toolbox's command line through the framework's parse.
#include <gtest/gtest.h>

#include <string>

#include "cmdline.h"

namespace {

struct PARSE_APP : CWinApp {};

struct CMDLINE_CASE {
  const char16_t *line;
  const char16_t *printer;
  const char16_t *function;
  BOOL sFlag;
};

TEST(PrinterCmdLine, SwitchesSelectTargetsForTheValuesThatFollow) {
  const CMDLINE_CASE cases[] = {
      {u"-p\"Card Printer 1\" -fClean", u"Card Printer 1", u"Clean", FALSE},
      {u"-p \"Card Printer 1\" -f Clean", u"Card Printer 1", u"Clean", FALSE},
      {u"/pA /fB", u"A", u"B", FALSE},
      {u"-pA -s B", u"B", u"", TRUE},         // -s keeps the target
      {u"-fClean -sXYZ", u"", u"XYZ", TRUE},  // and stores what follows it
      {u"-fClean -P x", u"", u"x", FALSE},    // a capital P selects nothing
      {u"x -P y", u"", u"", FALSE},           // no target before the first switch
      {u"-pA -pB extra", u"extra", u"", FALSE},
      {u"- -p", u"", u"", FALSE},
      {u"", u"", u"", FALSE},
  };
  for (const CMDLINE_CASE &c : cases) {
    PARSE_APP app;
    std::u16string line(c.line);
    app.m_lpCmdLine = line.data();
    CPrinterCmdLine info;
    app.ParseCommandLine(info);
    std::string shown(line.begin(), line.end());
    EXPECT_EQ(info.GetPrinterName(), c.printer) << shown;
    EXPECT_EQ(info.GetFunctionName(), c.function) << shown;
    EXPECT_EQ(info.GetSFlag(), c.sFlag) << shown;
    EXPECT_TRUE(info.m_strFileName.IsEmpty()) << shown;
  }
}

}  // namespace
