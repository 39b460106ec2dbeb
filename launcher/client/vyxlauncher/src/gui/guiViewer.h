#pragma once
// The launcher's one game scene: it acts and draws the GUI scene, forwards the input drivers'
// keyboard, mouse and joystick events to it, logs its errors, records the files it read, and
// turns its object events into the scripts' handler calls and the launcher's navigation rules
// for edit boxes and horizontal selectors. Main thread only.
#include <gui/guiHandlers.h>

#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneDamage.h>
#include <vxGUI/vxGuiSceneInput.h>
#include <workCycle/vx_workCycle.h>

#include <string>
#include <vector>

class GuiViewer : public VyxorGameScene,
                  public vxgui::SceneInputClient,
                  public vxgui::ObjScene::IFileNotify,
                  public DataBlock::IFileNotify,
                  public vxgui::ObjScene::IUserEventNotify,
                  public vxgui::ObjScene::IErrorHandler,
                  public vxgui::ObjScene::IInputCallback
{
public:
  GuiViewer(bool utf8, const char *skin_file);
  ~GuiViewer() override;
  GuiViewer(const GuiViewer &) = delete;
  GuiViewer &operator=(const GuiViewer &) = delete;

  // ---- the work cycle
  void actScene() override;
  void drawScene() override;
  void beforeDrawScene(unsigned realtime_elapsed_usec, float gametime_elapsed_sec) override;
  void sceneSelected(VyxorGameScene *prev_scene) override;
  void sceneDeselected(VyxorGameScene *) override {}
  virtual void drawBeforeGui() {}
  virtual void drawGui();

  // ---- input: the scene input client's events go to the launcher's scene (dropped while
  // there is none); each one counts as a change until the scene's next act takes it
  vxgui::ObjScene *inputScene() override;
  void inputArrived(Input) override { inputQueued = true; }

  // ---- the scene's callbacks
  void onFileLoaded(const char *path) override;
  void onUserEvent(int event, vxgui::Object *obj, void *param, int extra) override;
  void onCustomDataReleased(vxgui::Object *obj) override;
  void onError(const char *text, int kind) override;
  // Logs the report with its place ("[GUI/E] css.css:12:3: text"), counts errors and keeps
  // the first one.
  void onDiagnostic(const vxgui::Diagnostic &d) override;
  void onMouse(int, int, int, int, int) override {}
  // A keyboard event of the scene's input that no element took, in the order it came: the Tab
  // press steps the focus (Shift: backward), once per press.
  void onKeyboard(int type, int key, int modifiers, int character) override;
  void onJoystick(HumanInput::IGenJoystick *joy, int index, int kind, int button, const uint32_t *buttons,
    bool is_default) override;

  // The pad's focus steps of one act: buttons 9 (forward) and 8 (backward) from the first 32
  // button bits; once per press. (Tab steps as the scene delivers its key, see onKeyboard.)
  void stepFocus(uint32_t pad_buttons);

  const char *skinFile() const { return skin.empty() ? nullptr : skin.c_str(); }
  bool utf8Text() const { return utf8; }
  // Names of the files the last skin load read (empty names for unnamed ones).
  const std::vector<std::string> &loadedFiles() const { return loaded; }
  void clearLoadedFiles() { loaded.clear(); }
  // Scene reports of kind 2 and 3 (errors) received so far.
  int errorReports() const { return errors; }
  // The first error report received since clearFirstError (its place and text; empty file and
  // text when none came).
  struct Report
  {
    std::string file, text;
    int line = 0, column = 0;
  };
  const Report &firstError() const { return first; }
  void clearFirstError() { first = Report(); }
  // Whether the next draw would show something new: the skin loaded or the window resized,
  // else the scene's answer (ObjScene::nextUpdateDelay is 0: a visible change waits, or a
  // timed one is due). Each draw clears what it showed.
  bool hasNewFrame() const;
  // The redraw question: hasNewFrame, with the scene's marked changes applied first, so that
  // a change that shows nothing draws nothing. No render pass.
  bool wantsFrame();
  // Milliseconds until the scene's next timed change: 0 due now, -1 none.
  int nextUpdateMs() const;

  // Where the back buffer keeps the last frame, a frame whose changes the scene can bound
  // redraws only those boxes of it (each inside the driver's draw limit) and the rest stays; a new skin,
  // a new size, a picture that came late or a change no box bounds redraws it all.
  void redrawWhole() { damage.markWhole(); }

private:
  void focusElement(const char *id);
  void setNavigationActive(vxgui::Object *obj, bool active);

  std::vector<std::string> loaded;
  std::string skin;
  bool utf8;
  int errors = 0;
  Report first;
  bool newFrame = true;
  vxgui::SceneDamage damage;
  // The boxes the current frame redraws (kept for its storage).
  std::vector<vxgui::SceneDamage::Box> boxes;
  // The back buffer's size at the last frame.
  int drawnW = 0, drawnH = 0;
  // Frames drawn whole and in part (logged at the close).
  int wholeDrawn = 0, partDrawn = 0;
  // The scene into the current target: whole, or within the box only (cleared first).
  void drawInto(bool whole, const vxgui::SceneDamage::Box &box, int w, int h);
  // Input handed to the scene since its last act (queued there, not yet taken).
  bool inputQueued = false;
};

// The process-wide navigation state (the selectHorizontal flag outlives skin reloads).
bool gui_select_horizontal_active();
void reset_gui_navigation_state();
