// The "vyxor" table's log lines with their call stacks, the stack dump through the print
// function, and templates read only from mounted images.
#include "bind_fixture.h"

#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <stdio.h>
#include <unistd.h>

using bindtest::BoundVM;

TEST_F(BoundVM, AssertfLogsTheMessageWithTheCallStack)
{
  ASSERT_TRUE(
    run("function check(v) { vyxor.assertf(v, \"value \" + v + \" refused\") }\ncheck(true)\ncheck(0)\ncheck(null)"));
  std::vector<std::string> lines = bindtest::logged(bindtest::BSRL);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("BS: value 0 refused\nCALLSTACK", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("BS: value null refused\nCALLSTACK", 0), 0u) << lines[1];
  EXPECT_NE(lines[0].find("check"), std::string::npos) << "the function that asserted: " << lines[0];
  EXPECT_LT(lines[0].size(), 1024 + 64) << "the dump is cut to its 1024-byte buffer";

  bindtest::out().clear();
  ASSERT_TRUE(run("function inner() { vyxor.debug_dump_stack() }\ninner()"));
  EXPECT_NE(bindtest::out().find("CALLSTACK"), std::string::npos) << bindtest::out();
  EXPECT_NE(bindtest::out().find("inner"), std::string::npos);
  EXPECT_FALSE(run("vyxor.debug_dump_stack(1)")) << "no parameters";
}

TEST_F(BoundVM, TemplatesComeFromMountedImagesOnly)
{
  static const char text[] = "Hello {name}\0after a zero byte";
  VromfsImage *img = vromfs_single_file_from_mem(default_allocator, text, int(sizeof(text) - 1), "tpl/greeting.tpl", true);
  add_vromfs(img);
  FILE *f = fopen("disk_only.tpl", "wb");
  fputs("on disk", f);
  fclose(f);

  BrinselObject t = eval("return load_template_text(\"tpl/greeting\")");
  ASSERT_EQ(t.getType(), OT_STRING);
  EXPECT_EQ(t.len(), BSInteger(sizeof(text) - 1)) << "the whole file, its zero byte included";
  EXPECT_STREQ(t.getStringValue(), "Hello {name}");
  EXPECT_EQ(eval("return load_template_text(\"tpl/gr..eet:ing\")").len(), BSInteger(sizeof(text) - 1))
    << "\"..\" and \":\" are taken out of the name";
  EXPECT_EQ(eval("return load_template_text(\"disk_only\")").len(), 0) << "a file only on disk";
  EXPECT_EQ(eval("return load_template_text(\"\")").len(), 0);

  remove_vromfs(img);
  free_vromfs_single_file(img);
  unlink("disk_only.tpl");
}

// Registering again, or into a "vyxor" table that is already there, keeps that table and its
// other slots and binds the functions anew.
TEST_F(BoundVM, RegistrationKeepsAnExistingVyxorTable)
{
  ASSERT_TRUE(run("vyxor.mine <- 5; ::kept_table <- vyxor"));
  register_vyxor_api_bindings();
  register_localization_bindings(v);
  BrinselObject r = eval("return (vyxor == ::kept_table) + \" \" + vyxor.mine + \" \" + typeof vyxor.debug + \" \" + "
                         "typeof vyxor.getLocText + \" \" + (\"getLocText\" in getroottable())");
  EXPECT_STREQ(r.getStringValue(), "true 5 function function false") << bindtest::out();
}
