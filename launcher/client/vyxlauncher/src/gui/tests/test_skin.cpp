// The skin load from the launcher's files: the test skin and style sheet, the localization
// safe mode, the failures that leave an empty scene with exit code 1, and repeated loads that
// share the file manager's rewound streams.
// test labels: tsan
#include "guiKit.h"
#include "internal/guiSkin.h"

#include <gui/launcherGui.h>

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
      // The reader counts the end of the text as a line of its own.
      "The launcher cannot use its file gui.blk, line 2, column 1:\nunexpected EOF"},
    {"a block without its end", "skin", "caption {\n  id:t=\"x\"\n  text { text:t=\"a\"\n}\n",
      "localization safe mode didn't help", "The launcher cannot use its file gui.blk, line 6, column 1:\nunexpected EOF"},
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
    std::string boxes;
    for (const CapturedLine &l : log->lines())
      if (l.text.find("message box") != std::string::npos)
        boxes += l.text + "\n";
    EXPECT_EQ(logged(std::string("caption=\"Launcher content error\" text=\"") + c.expectBox), 1) << c.what << "\n" << boxes;
    EXPECT_EQ(logged("Launcher content error: "), 1) << c.what;
    ASSERT_NE(scene(), nullptr) << c.what;
    EXPECT_TRUE(!scene()->root || scene()->root->children.empty()) << c.what;
    std::filesystem::remove_all(dir);
  }
}

// The fonts are checked before the GUI base reads them: a list that is missing or does not
// read, or a font file it names that is not there, is shown by name and place, and the start-up
// goes on to end with code 1.
TEST_F(Skin, MissingOrBrokenFontsAreShownByFileAndPlace)
{
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vyxl_gui_fonts_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string list = (dir / "fonts.blk").string(), ui = (dir / "ui").string(), mono = (dir / "mono").string();
  std::ofstream(ui + ".bin") << "font";
  struct Case
  {
    const char *what;
    std::string text; // the list's text; empty: no list at all
    std::string box;  // the start of the box's text; empty: no box
  } cases[] = {
    {"no list", "", "The launcher cannot use its file " + list + ":\nthe file is missing"},
    {"a list that does not read", "fontbins {\n  font:t=\"" + ui + "\n}\n",
      "The launcher cannot use its file " + list + ", line 2, column "},
    {"a font file missing", "fontbins {\n  font:t=\"" + ui + "\"\n  font:t=\"" + mono + "\"\n}\n",
      "The launcher cannot use its file " + list + ", line 3, column 3:\nits font file " + mono + ".bin is missing"},
    {"every file there", "fontbins {\n  font:t=\"" + ui + "\"\n}\nalias { default:t=\"normal\" }\n", ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    app_exit_code = LAUNCHER_EXIT_OK;
    log->clear();
    std::filesystem::remove(list);
    if (!c.text.empty())
      std::ofstream(list) << c.text;
    EXPECT_EQ(check_launcher_fonts(list.c_str()), c.box.empty());
    EXPECT_EQ(app_exit_code, c.box.empty() ? LAUNCHER_EXIT_OK : LAUNCHER_EXIT_FAILED);
    if (!c.box.empty())
      EXPECT_EQ(logged("caption=\"Launcher content error\" text=\"" + c.box), 1);
    else
      EXPECT_EQ(logged("Launcher content error"), 0);
  }
  std::filesystem::remove_all(dir);
}
