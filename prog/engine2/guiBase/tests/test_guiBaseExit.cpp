// A program that ends with the GUI base's start-up procedure still registered: the process
// exit destroys the static objects of the GUI base and of the start-up registry in whatever
// order they were made, and none may reach into another that is already gone (the sanitizer
// build reports such a read and the program then fails).
#include <gui/vx_guiBaseStartup.h>

#include <startup/vx_restart.h>

#include <gtest/gtest.h>

TEST(GuiBaseExit, EndsWithTheProcedureStillRegistered)
{
  startup_gui_base("");
  EXPECT_EQ(get_restart_proc_count(), 1);
  EXPECT_EQ(gui_base_fonts_path(), nullptr);
  // Nothing is taken down here: the exit does it.
}
