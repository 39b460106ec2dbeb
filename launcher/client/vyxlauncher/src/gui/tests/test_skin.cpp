// The skin load from the launcher's files: the test skin and style sheet, the localization
// safe mode, the failures that leave an empty scene with exit code 1, and repeated loads that
// share the file manager's rewound streams.
#include "guiKit.h"
#include "internal/guiSkin.h"

#include <app/appLayer.h>
#include <native/fileManager.h>
#include <native/launcherState.h>

#include <ioSys/vx_memIo.h>
#include <util/vx_localization.h>

#include <filesystem>
#include <fstream>

using namespace vyxl_gui_test;

namespace
{
std::string fixture(const char *name) { return std::string(VYXL_GUI_FIXTURES) + "/" + name; }
} // namespace

struct Skin : LauncherGuiTest
{
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    app_exit_code = LAUNCHER_EXIT_OK;
    application_services().properties.localizationLoaded = false;
  }
  void TearDown() override
  {
    set_launcher_file_manager(nullptr);
    files.reset();
    application_services().properties.localizationLoaded = false;
    shutdown_localization();
    app_exit_code = LAUNCHER_EXIT_OK;
    LauncherGuiTest::TearDown();
  }
  void useFolder(const std::string &folder)
  {
    set_launcher_file_manager(nullptr);
    files.reset(new FileManager(folder.c_str()));
    set_launcher_file_manager(files.get());
  }
  void useLocalization(const char *csv_folder)
  {
    MemGeneralLoadCB *csv = files->loadFile("main.csv");
    ASSERT_NE(csv, nullptr) << csv_folder;
    ASSERT_TRUE(load_localization_csv(*csv, "English"));
    application_services().properties.localizationLoaded = true;
  }
  std::unique_ptr<FileManager> files;
};

TEST_F(Skin, TheTestSkinLoadsWithItsStyleSheet)
{
  useFolder(fixture("skin"));
  load_gui_skin(*viewer);
  ASSERT_NE(scene(), nullptr);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  vxgui::Object *window = find_gui_element("mainWindow");
  ASSERT_NE(window, nullptr);
  // The style sheet's rule and constant reached the tree.
  EXPECT_EQ(prop(window, "border-color"), "#FF777777");
  EXPECT_EQ(prop(window, "size"), "600, 400");
  EXPECT_EQ(scene()->userEventNotify, static_cast<vxgui::ObjScene::IUserEventNotify *>(viewer));
  EXPECT_EQ(scene()->errorHandler, static_cast<vxgui::ObjScene::IErrorHandler *>(viewer));
  EXPECT_EQ(scene()->mouseFocusableDefault, 0);
  EXPECT_NE(find_gui_element("newsSpinner"), nullptr);

  // Loaded again on the main thread: the same shared streams, rewound, give the same scene.
  MemGeneralLoadCB *skin = files->loadFile("gui.blk");
  char c;
  skin->read(&c, 1);
  load_gui_skin(*viewer);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  EXPECT_NE(find_gui_element("mainWindow"), nullptr);
  EXPECT_EQ(files->loadFile("gui.blk"), skin);
}

TEST_F(Skin, FolderNamesInCapitalsAndBackslashes)
{
  // A folder whose files are named in capitals, one two folders deep.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyxl_gui_skin_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir / "Sub" / "Deeper");
  std::filesystem::copy_file(fixture("skin/gui.blk"), dir / "GUI.BLK");
  std::filesystem::copy_file(fixture("skin/css.css"), dir / "Css.Css");
  std::ofstream(dir / "Sub" / "Deeper" / "Page.HTML") << "deep";
  useFolder(dir.string());
  load_gui_skin(*viewer);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  EXPECT_NE(find_gui_element("mainWindow"), nullptr);
  std::string page;
  EXPECT_TRUE(read_launcher_file_copy("sub\\deeper\\page.html", page));
  EXPECT_EQ(page, "deep");
  EXPECT_EQ(load_launcher_file("SUB/DEEPER/PAGE.HTML"), load_launcher_file("sub\\Deeper\\page.html"));
  std::filesystem::remove_all(dir);
}

TEST_F(Skin, ALocalizedQuoteLoadsOnTheSafeModeAttempt)
{
  useFolder(fixture("localized"));
  useLocalization("localized");
  load_gui_skin(*viewer);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  EXPECT_EQ(logged("Error: failed to create datablock from GUI skin file"), 1);
  vxgui::Object *caption = find_gui_element("caption");
  ASSERT_NE(caption, nullptr);
  // The quoted text shows its key; other markers still expand.
  EXPECT_EQ(prop(caption, "text"), "quoted_caption");
  EXPECT_EQ(prop(find_gui_element("plain"), "text"), "Welcome");
}

TEST_F(Skin, WithoutLocalizationTheMarkersStayAsWritten)
{
  useFolder(fixture("localized"));
  load_gui_skin(*viewer);
  EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
  EXPECT_EQ(prop(find_gui_element("caption"), "text"), "@loc:quoted_caption@");
}

TEST_F(Skin, FailuresLeaveAnEmptySceneAndExitCodeOne)
{
  struct Case
  {
    const char *what;
    const char *folder;
    const char *skinText; // replaces gui.blk when set
    const char *expectLog;
    const char *expectBox; // the start of the error box's text: the file and the place
  } cases[] = {
    {"missing skin", "nowhere", nullptr, "Error: GUI skin file not found: gui.blk",
      "The launcher cannot use its file gui.blk:\nthe file is missing"},
    {"rejected style sheet", "badcss", nullptr, "Error: failed to load CSS",
      "The launcher cannot use its file css.css, line 1, column 7:\n[CSS] block 'label'"},
    {"no BLK even in safe mode", "skin", "caption { id:t=\"x\"; ",
      "Error: failed to create datablock from GUI skin file, localization safe mode didn't help",
      "The launcher cannot use its file gui.blk, line 1, column 21:\nunexpected EOF"},
    {"a block without its end", "skin", "caption {\n  id:t=\"x\"\n  text { text:t=\"a\"\n}\n",
      "Error: failed to create datablock from GUI skin file", "The launcher cannot use its file gui.blk, line 5"},
    {"a sheet that lost a brace", "skin", nullptr, "Error: failed to load CSS",
      "The launcher cannot use its file css.css, line 3, column 1:\n[CSS] '{' inside block 'a'"},
  };
  for (const Case &c : cases)
  {
    app_exit_code = LAUNCHER_EXIT_OK;
    log->clear();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyxl_gui_fail_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    if (std::filesystem::exists(fixture(c.folder)))
      std::filesystem::copy(fixture(c.folder), dir);
    if (c.skinText)
      std::ofstream(dir / "gui.blk", std::ios::trunc) << c.skinText;
    if (std::string(c.what) == "a sheet that lost a brace")
      std::ofstream(dir / "css.css", std::ios::trunc) << "a { color: #FF000000;\n\nb { color: #FF000001; }\n";
    useFolder(dir.string());
    load_gui_skin(*viewer);
    EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_FAILED) << c.what;
    EXPECT_EQ(logged(c.expectLog), 1) << c.what;
    // Shown before the start-up goes on to its exit code, and logged with the file's name.
    EXPECT_EQ(logged(std::string("caption=\"Launcher content error\" text=\"") + c.expectBox), 1) << c.what;
    EXPECT_EQ(logged("Launcher content error: "), 1) << c.what;
    ASSERT_NE(scene(), nullptr) << c.what;
    EXPECT_TRUE(!scene()->root || scene()->root->children.empty()) << c.what;
    std::filesystem::remove_all(dir);
  }
}
